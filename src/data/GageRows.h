#pragma once

#include "SharedTexts.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// The columns of the gage list, in the order the list shows them.
enum TGageColumn
{
    colGageSN,
    colGageUser,
    colGageDescription,
    colGageType,
    colCheckedOutDate,
    colGage_ID,
    // Whole days since CheckedOutDate, counted when shown.
    colDaysOut,
    ColumnCount
};
// The columns that show a field of GageMaster as it is stored.
inline constexpr int gage_stored_columns = colDaysOut;
// What a row holds: the stored columns, then CalibrationDue (empty where the
// table has no such column).
inline constexpr int gage_field_calibration_due = gage_stored_columns;
inline constexpr int gage_field_count = gage_stored_columns + 1;

// A field as a row holds it: its bytes in the row's record, or the text of a
// date rebuilt from the number it is kept as. Read it while it lives.
class TGageField
{
public:
    TGageField() = default;
    explicit TGageField(QByteArrayView stored) : m_stored(stored) {}
    // A date kept as numbers, in the form the row's flag byte tells.
    TGageField(const char *packed_date, int form);

    QByteArrayView bytes() const & { return m_size ? QByteArrayView(m_text, m_size) : m_stored; }
    QByteArrayView bytes() const && = delete;
    QString text() const { return QString::fromUtf8(bytes()); }

    // The longest text a date is rebuilt to: "yyyy-MM-dd hh:mm:ss".
    static constexpr qsizetype date_size = 19;

private:
    QByteArrayView m_stored;
    char m_text[date_size] = {};
    qsizetype m_size = 0;
};

// The rows of the gage list as read. Each row is one record in a text block:
// a flag byte (whether its Gage_ID is a whole number, in which form each date
// is kept), then the number, then each text's length and UTF-8 bytes (the
// id's too when it is not a number), lengths and numbers in as few bytes as
// they need. A date in the stored form ("yyyy-MM-dd hh:mm:ss" or
// "yyyy-MM-dd") is kept as its numbers in 5 or 3 bytes and rebuilt to the
// same text when read; any other date stays text. A row costs its texts and a
// few bytes more, and loads without an object per row or cell; cells become
// QStrings only when asked for. A holder, description or type that repeats is
// kept once (TSharedTexts), the row holding its number where its length and
// bytes would be: the length's lowest bit tells which.
class TGageRows
{
public:
    void append(std::optional<qint64> gage_id, const QByteArrayView (&fields)[gage_field_count]);
    // Moves the other's rows after these. Fast where at most one of the two
    // keeps shared texts; otherwise the other's rows are written again.
    void append(TGageRows &&more);
    // Whether the rows appended next keep repeated texts once (the default)
    // or each in its row: rows that another set of rows will follow keep
    // theirs inline, so that the two join without writing either again.
    void share_texts(bool share) { m_share = share; }
    // The rows that keep every text in themselves before repeated texts are
    // kept once: looking texts up pays in memory only in a long list, and
    // would cost a short list's refresh a tenth of its time.
    static constexpr size_t rows_before_sharing = 4096;
    // Forgets the rows and their shared texts, and keeps the memory for the
    // rows appended next (sharing texts): a refresh writes the new list where
    // the old one was, in memory already in use, and never holds both.
    void recycle();
    // Lets go of the blocks recycle kept that no row has taken.
    void drop_spare() { m_spare.clear(); }
    size_t size() const { return m_rows.size(); }
    std::optional<qint64> gage_id(size_t row) const;
    // A stored column's field, or gage_field_calibration_due.
    TGageField field(size_t row, int column) const;

private:
    // Rows and texts grow in blocks that never move: a read writes each
    // byte of fresh memory once, and fresh pages are most of what the
    // first read at start-up costs.
    struct TBlock
    {
        std::unique_ptr<char[]> bytes;
        size_t size;
    };
    // The columns whose repeated texts are kept once.
    static constexpr int first_shared = colGageUser;
    static constexpr int last_shared = colGageType;
    static bool shared_column(int column)
    {
        return column >= first_shared && column <= last_shared;
    }
    bool has_shared_texts() const;

    std::vector<TBlock> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_spare;
    std::array<TSharedTexts, last_shared - first_shared + 1> m_shared;
    bool m_share = true;
    std::deque<const char *> m_rows;
    char *m_free = nullptr;
    size_t m_room = 0;
};
