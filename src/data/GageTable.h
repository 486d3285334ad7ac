#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QSqlQuery;

class TDatabaseConnection;

// The gage table as the list shows it: the rows of GageMaster that pass the
// filter, read into memory when the table opens, in the order chosen by sort
// (ascending Gage_ID unless told otherwise; kept over every re-read).
class TGageTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Grid columns, in the order the list shows them.
    enum TColumn
    {
        colGageSN,
        colGageUser,
        colGageDescription,
        colGageType,
        colCheckedOutDate,
        colGage_ID,
        ColumnCount
    };

    // The full text a cell holds; DisplayRole shows at most display_limit characters of it.
    static constexpr int StoredTextRole = Qt::UserRole;
    static constexpr int display_limit = 256;

    // What a release found in the database as it is now.
    enum class TRelease
    {
        Released,
        AlreadyIn,    // in the crib: checked in elsewhere meanwhile
        Gone,         // no such gage any more
        OutOfService, // not active: never listed, left alone
        Duplicate,    // more than one row has the id: which one is meant is unknown
    };
    struct TReleased
    {
        TRelease result;
        QString serial;
        // Who had the gage and since when, as they were just before the release.
        QString holder;
        QVariant checked_out_date;
    };

    explicit TGageTable(TDatabaseConnection *connection, QObject *owner = nullptr);
    ~TGageTable() override;

    QString TableName = QStringLiteral("GageMaster");
    QString IndexFieldNames = QStringLiteral("Gage_ID");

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
    // Gives the gage back to the crib: no holder, no longer checked out. Only a
    // gage that is listed in the database as it is now, on exactly one row, is
    // released. Runs in the caller's transaction; needs the connection, not the rows.
    TReleased Release(qint64 gage_id);
    // Where the store locks rows (PostgreSQL), takes the locks of the gages a
    // check-in will release, in Gage_ID order, so that stations releasing
    // overlapping gages wait for each other rather than deadlock. Runs in the
    // caller's transaction.
    void LockForRelease(const std::vector<qint64> &gage_ids);

    // Rows with equal cells keep ascending Gage_ID; texts compare as people
    // read them (no regard to case, digits as numbers), dates by time.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return m_sort_column; }
    Qt::SortOrder SortOrder() const { return m_sort_order; }
    // The rows that list the gages with these Gage_ID texts, one per text;
    // -1 for a gage that is not listed.
    std::vector<int> FindRows(const QStringList &gage_ids);
    // A gage in the table, listed or not, as FindGage finds it.
    struct TFound
    {
        QString serial; // the code itself where the gage has none
        bool checked_out;
        bool active;
    };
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
    // Each row is one record in a text block: whether its Gage_ID is a whole
    // number, then the number, then each text's length and UTF-8 bytes (the
    // id's too when it is not a number), lengths and numbers in as few bytes
    // as they need. A row costs its texts and a few bytes more, and loads
    // without an object per row or cell; cells become QStrings only when
    // asked for.
    class TRows
    {
    public:
        void append(std::optional<qint64> gage_id, const QByteArrayView (&fields)[ColumnCount]);
        // Moves the other's rows after these.
        void append(TRows &&more);
        size_t size() const { return m_rows.size(); }
        std::optional<qint64> gage_id(size_t row) const;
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
    // Where a read hands over its first rows, and what it waits for before
    // it goes on with the rest: the first rows are shown before the rest is
    // read, which would take the processor from the window meanwhile.
    struct TFirstRows
    {
        size_t count;
        std::promise<TRows> rows;
        std::future<void> go_on;
        bool handed_over = false;
    };
    // What a reader appends to: hands over the first rows when asked to.
    class TRowSink
    {
    public:
        explicit TRowSink(TFirstRows *first) : m_first(first) {}
        void append(std::optional<qint64> gage_id, const QByteArrayView (&fields)[ColumnCount]);
        // The rows not handed over.
        TRows finish();

    private:
        void hand_over();
        TRows m_rows;
        TFirstRows *m_first;
    };

    // Index into m_data of a shown row.
    size_t read_row(int row) const { return m_order.empty() ? size_t(row) : m_order[size_t(row)]; }
    bool in_read_order() const
    {
        return m_sort_column == colGage_ID && m_sort_order == Qt::AscendingOrder;
    }
    void apply_sort();
    QString cell_text(size_t read, int column) const;
    void prepare_release();
    bool ids_as_text_too() const;
    void bind_id(QSqlQuery &query, int first, qint64 gage_id) const;
    static TRows read_sqlite(void *handle, const QByteArray &sql, TFirstRows *first);
    static TRows read_postgresql(void *handle, const QByteArray &sql, TFirstRows *first);
    TRows read_sql() const;
    // A store's own interface for reading the list, where the program has one:
    // the reader and the connection's handle; none elsewhere.
    struct TNativeReader
    {
        TRows (*read)(void *handle, const QByteArray &sql, TFirstRows *first) = nullptr;
        void *handle = nullptr;
        bool threads = false; // may read on a thread of its own
    };
    TNativeReader native_reader() const;
    QString select_sql() const;
    QString filter_sql() const;
    void load();
    void go_on_reading();
    void stop_reading();
    // No rows, closed; inside a model reset.
    void forget();
    // The rows of a read; its error closes the table.
    TRows wait_for(std::future<TRows> &rows);

    TDatabaseConnection *m_connection;
    TRows m_data;
    // Shown row -> index into m_data; empty while the rows are shown in the
    // order they were read (ascending Gage_ID).
    std::vector<quint32> m_order;
    int m_sort_column = colGage_ID;
    Qt::SortOrder m_sort_order = Qt::AscendingOrder;
    // A read OpenInBackground started: its first rows, the word to read the
    // rest, and the rest.
    std::future<TRows> m_first;
    std::optional<std::promise<void>> m_go_on;
    std::future<TRows> m_reading;
    bool m_active = false;
    // Prepared once, used for every gage.
    std::unique_ptr<QSqlQuery> m_locate;
    std::unique_ptr<QSqlQuery> m_release;
    bool m_ids_as_text = false;        // how m_locate and m_release match an id
    std::unique_ptr<QSqlQuery> m_lock; // row locks, where the store has them
    bool row_locks() const;
};
