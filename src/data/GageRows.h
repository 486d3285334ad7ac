#pragma once

#include <QByteArrayView>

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

// The rows of the gage list as read. Each row is one record in a text block:
// whether its Gage_ID is a whole number, then the number, then each text's
// length and UTF-8 bytes (the id's too when it is not a number), lengths and
// numbers in as few bytes as they need. A row costs its texts and a few bytes
// more, and loads without an object per row or cell; cells become QStrings
// only when asked for.
class TGageRows
{
public:
    void append(std::optional<qint64> gage_id, const QByteArrayView (&fields)[gage_field_count]);
    // Moves the other's rows after these.
    void append(TGageRows &&more);
    size_t size() const { return m_rows.size(); }
    std::optional<qint64> gage_id(size_t row) const;
    // A stored column's field, or gage_field_calibration_due.
    QByteArrayView field(size_t row, int column) const;

private:
    // Rows and texts grow in blocks that never move: a read writes each
    // byte of fresh memory once, and fresh pages are most of what the
    // first read at start-up costs.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::deque<const char *> m_rows;
    char *m_free = nullptr;
    size_t m_room = 0;
};
