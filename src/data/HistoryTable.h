#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;
class QTextStream;
class EDatabaseError;
class TCheckOutTable;
class TDatabaseConnection;

// Which returns the history shows; every part that is set must match.
struct THistoryFilter
{
    // The window's filter box: a whole number is a gage id, or a serial number
    // of digits only; other text is looked for in the serial number and in
    // the operator's and the worker's names, ignoring case.
    QString text;
    // Any part of the serial number, or of the operator's or the worker's
    // name, ignoring case, as quenby-admin takes them.
    std::optional<qint64> gage_id;
    QString serial;
    QString user;
    // Checked in at or after since, and before until; an invalid time is no limit.
    QDateTime since;
    QDateTime until;
};

// One return: the log row, with the gage's description and type where the
// gage still exists. Dates and the gage id are as the store gives them.
struct THistoryRecord
{
    QVariant id;
    QVariant check_in_time;
    QVariant gage_id;
    QString serial;
    QString user;    // the operator who checked it in
    QString held_by; // the worker who had it, where the log says
    QVariant checked_out_date;
    QString description;
    QString type;
};

// The check-in log (Brenmoor) as the history shows it, newest first, over
// connections of its own: the program's connections and their transactions
// are left alone. Rows are read a page at a time as they are asked for, so a
// log of any length opens at once; the description and type come from
// GageMaster in a second query per page, which works whatever stores hold the
// two tables.
class THistoryTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colCheckInTime,
        colGageID,
        colSerialNumber,
        colDescription,
        colType,
        colOperator,
        colWorker,
        colCheckedOutDate,
        ColumnCount
    };
    static constexpr int page_size = 128;
    // A cell's whole text, dates in the files' form (file_date).
    static constexpr int StoredTextRole = Qt::UserRole;

    explicit THistoryTable(QObject *owner = nullptr);
    ~THistoryTable() override;

    // Opens both databases (one connection where they are one store) and
    // checks the tables. Throws EDatabaseError; nothing stays open then.
    void Open(const QString &gages_database, const QString &checked_database);
    void Close();
    bool Active() const { return m_active; }
    // The (gages, checked-out) databases it was opened on.
    std::pair<QString, QString> Databases() const { return m_databases; }

    // Shows the returns that pass, newest first. Only the first page is read:
    // when it is full, the table holds its rows until CountRows has counted
    // the others, which the window asks for once the first rows are painted.
    // Throws EDatabaseError, and shows nothing then.
    void SetFilter(const THistoryFilter &filter);
    const THistoryFilter &Filter() const { return m_filter; }
    // Returns of a check-in whose log rows could not be written when the
    // table was last opened or read (TOutbox::FinishForReader); empty when none wait.
    QString PendingNotice() const { return m_pending_notice; }
    // Reads again with the same filter.
    void Refresh() { SetFilter(m_filter); }
    // How many returns pass; -1 until counted.
    qint64 Count() const { return m_count; }
    // Counts the returns that pass, once per filter, and makes room for them
    // all. Throws EDatabaseError.
    void CountRows();
    // Pages read from the database since the filter was set.
    int PagesRead() const { return m_pages_read; }

    // Every return that passes, in the given order of check-in time. Read in
    // chunks, each by a statement of its own, so that other stations can
    // write in between. Throws EDatabaseError.
    void ForEachRow(const THistoryFilter &filter, Qt::SortOrder order,
                    const std::function<void(const THistoryRecord &)> &each) const;
    // The same as CSV with a header line, dates as file_date writes them;
    // returns the number of rows written.
    qint64 WriteCsv(const THistoryFilter &filter, Qt::SortOrder order, QTextStream &out) const;
    static QStringList csv_header();
    static QStringList csv_fields(const THistoryRecord &record);

    static QString column_title(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void CountChanged(qint64 count);
    // A read for rows being shown failed; they stay empty until the next
    // SetFilter or Refresh. foreseen: the text is the program's own words.
    void ReadFailed(const QString &title, const QString &text, bool foreseen);

private:
    struct TWhere
    {
        QStringList terms;
        QVariantList values;
    };
    using TDescriptions = QHash<qint64, std::pair<QString, QString>>;

    TWhere where(const THistoryFilter &filter) const;
    QString select_sql() const;
    QSqlQuery run(const QString &sql, const QVariantList &values) const;
    std::vector<THistoryRecord> read_rows(QSqlQuery &query) const;
    void describe(std::vector<THistoryRecord> &rows, TDescriptions &known) const;
    std::vector<THistoryRecord> read_page(qint64 page) const;
    const THistoryRecord *record(int row) const;
    void report(const EDatabaseError &error) const;
    QVariant stored(const QDateTime &time) const;
    void finish_pending();

    std::unique_ptr<TDatabaseConnection> m_log;
    std::unique_ptr<TDatabaseConnection> m_gages; // null: the log's store holds GageMaster too
    std::unique_ptr<TCheckOutTable> m_log_table;
    std::pair<QString, QString> m_databases;
    bool m_active = false;
    QString m_pending_notice;

    THistoryFilter m_filter;
    int m_rows = 0;
    qint64 m_count = -1;
    mutable std::map<qint64, std::vector<THistoryRecord>> m_pages;
    mutable TDescriptions m_descriptions;
    mutable int m_pages_read = 0;
};
