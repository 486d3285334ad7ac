#pragma once

#include "GageListReader.h"
#include "GageRelease.h"
#include "GageRows.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <future>
#include <optional>
#include <variant>
#include <vector>

class TDatabaseConnection;

// A listed gage: its Gage_ID as a 64-bit integer, or the cell's text where it
// holds no whole number (such a gage can be found and selected, but not
// checked in).
using TGageKey = std::variant<qint64, QString>;

// The gage table as the list shows it: the rows of GageMaster that pass the
// filter, read into memory when the table opens, in the order chosen by sort
// (ascending Gage_ID unless told otherwise; kept over every re-read).
class TGageTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Grid columns, in the order the list shows them.
    using TColumn = TGageColumn;
    using enum TGageColumn;
    // The columns that show a field of GageMaster as it is stored (not DaysOut).
    static constexpr int StoredColumnCount = gage_stored_columns;

    // The full text a cell holds; DisplayRole shows at most display_limit characters of it.
    static constexpr int StoredTextRole = Qt::UserRole;
    static constexpr int display_limit = 256;
    // A text as a cell shows it: at most display_limit characters, the last
    // of them an ellipsis where it is cut.
    static QString shown_text(QString text);
    // The row's TGageKey, in any column: a qint64, or a QString where the
    // Gage_ID cell holds no whole number.
    static constexpr int GageKeyRole = Qt::UserRole + 1;
    // On any cell: the date the gage is due for calibration (a QDate), null
    // when GageMaster has no CalibrationDue column or the gage no date.
    static constexpr int CalibrationDueRole = Qt::UserRole + 2;
    static TGageKey key_of(const QVariant &key_role_data);

    using TRelease = TGageRelease::TRelease;
    using TReleased = TGageRelease::TReleased;
    using TFound = TGageRelease::TFound;

    explicit TGageTable(TDatabaseConnection *connection, QObject *owner = nullptr);
    ~TGageTable() override;

    TDatabaseConnection &Connection() const { return *m_connection; }

    QString TableName = QStringLiteral("GageMaster");

    // The filter expression and whether it applies.
    QString Filter;
    bool Filtered = false;

    // Checks that the table and every column the program reads or writes
    // are there (EDatabaseError, fault Schema, or why it cannot be looked at).
    void RequireColumns() const;
    void Open();
    // Opens the table and reads its first rows, about a screenful, on a thread
    // of their own, so that the caller can go on meanwhile (the windows are
    // built while they are read); the rest waits for TakeIn. Until TakeIn the
    // table is open with no rows, and the reader has the connection to itself.
    // Reads as Open does where SQLite or PostgreSQL is not the store.
    void OpenInBackground();
    // Shows the first rows OpenInBackground reads. Shown in another order than
    // the one read in, the first rows could come from anywhere in the list:
    // then all are read and shown (TakeIn). Raises the read's error.
    void TakeInFirst();
    // Has the rest of the rows OpenInBackground started read, waits for them
    // and shows them all; raises the read's error. Refresh, Release,
    // RecordCount and FindRows take the rows in first.
    void TakeIn();
    void Close();
    bool Active() const { return m_active; }
    // Closes and reopens an open table; nothing while closed.
    void Refresh();
    int RecordCount()
    {
        TakeIn();
        return int(m_data.size());
    }
    // Gives the gage back to the crib (TGageRelease::Release): only a gage
    // that is listed in the database as it is now, on exactly one row, is released.
    TReleased Release(qint64 gage_id);
    // Takes the row locks of the gages a check-in will release (TGageRelease).
    void LockForRelease(const std::vector<qint64> &gage_ids);

    // Rows with equal cells keep ascending Gage_ID; texts compare as people
    // read them (no regard to case, digits as numbers), dates by time.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return m_sort_column; }
    Qt::SortOrder SortOrder() const { return m_sort_order; }
    // The rows that list the gages with these Gage_IDs, one per id; -1 for a
    // gage that is not listed.
    std::vector<int> FindRows(const std::vector<qint64> &gage_ids);
    // The same for keys, which also finds ids stored as text.
    std::vector<int> FindRows(const std::vector<TGageKey> &gages);
    // The Gage_ID of the gage on a row, where it is a whole number.
    std::optional<qint64> GageId(int row) const;
    // The gage whose serial number (any case) or Gage_ID the code is; empty
    // when there is none. Throws EDatabaseError.
    std::optional<TFound> FindGage(const QString &code);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Name of the field a grid column shows.
    static QString field_name(int column);

private:
    // Index into m_data of a shown row.
    size_t read_row(int row) const { return m_order.empty() ? size_t(row) : m_order[size_t(row)]; }
    bool in_read_order() const
    {
        return m_sort_column == colGage_ID && m_sort_order == Qt::AscendingOrder;
    }
    void apply_sort();
    // Shown row of each index into m_data; empty while they are the same.
    std::vector<int> shown_rows() const;
    std::optional<size_t> read_row_of(qint64 gage_id) const;
    QString cell_text(size_t read, int column) const;
    TGageKey key_of(size_t read) const;
    QString select_sql() const;
    // Whether GageMaster has the optional CalibrationDue column; asked once per opening.
    bool has_calibration() const;
    // Days out of a row; none without a date.
    std::optional<int> days_out_of(size_t read) const;
    QString filter_sql() const;
    void load();
    void go_on_reading();
    void stop_reading();
    // No rows, closed; inside a model reset.
    void forget();
    // The rows of a read; its error closes the table.
    TGageRows wait_for(std::future<TGageRows> &rows);

    TDatabaseConnection *m_connection;
    TGageRows m_data;
    // Shown row -> index into m_data; empty while the rows are shown in the
    // order they were read (ascending Gage_ID).
    std::vector<quint32> m_order;
    int m_sort_column = colGage_ID;
    Qt::SortOrder m_sort_order = Qt::AscendingOrder;
    // A read OpenInBackground started: its first rows, the word to read the
    // rest, and the rest.
    std::future<TGageRows> m_first;
    std::optional<std::promise<void>> m_go_on;
    std::future<TGageRows> m_reading;
    bool m_active = false;
    mutable std::optional<bool> m_has_calibration;
    TGageRelease m_release;
    TKeptListQuery m_list_query;
};
