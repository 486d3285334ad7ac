#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;
class QTextStream;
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
    QString lent_by; // the operator whose lend set checked_out_date, where the lend log says
    // When the gage is due for calibration, where GageMaster says.
    QDate calibration_due;
};

// Description, type and calibration date of the gages looked up so far, by
// Gage_ID; empty for a gage that is gone.
struct THistoryGage
{
    QString description, type;
    QDate calibration_due;
};
using THistoryDescriptions = QHash<qint64, THistoryGage>;

// The check-in log (Brenmoor) read for the history, over connections of its
// own: the program's connections and their transactions are left alone. The
// description and type come from GageMaster in a second query per batch of
// rows, which works whatever stores hold the two tables.
class THistoryQuery
{
public:
    THistoryQuery();
    ~THistoryQuery();
    THistoryQuery(const THistoryQuery &) = delete;
    THistoryQuery &operator=(const THistoryQuery &) = delete;

    // Opens both databases (one connection where they are one store), checks
    // the tables and finishes what a check-in left noted (FinishPending).
    // Throws EDatabaseError; nothing stays open then.
    void Open(const QString &gages_database, const QString &checked_database);
    void Close();
    bool Active() const { return m_log != nullptr; }

    // Gives the log the rows a check-in left noted, so that the history shows
    // every return whose gage is back (TOutbox::FinishForReader).
    void FinishPending();
    // Returns whose log rows could not be written at the last FinishPending;
    // empty when none wait.
    QString PendingNotice() const { return m_pending_notice; }

    // The returns that pass, newest first: count of them from offset on,
    // described with the help of known. Throws EDatabaseError.
    std::vector<THistoryRecord> ReadPage(const THistoryFilter &filter, qint64 offset, int count,
                                         THistoryDescriptions &known) const;
    // How many returns pass. Throws EDatabaseError.
    qint64 Count(const THistoryFilter &filter) const;

    // Every return that passes, in the given order of check-in time. Read in
    // chunks, each by a statement of its own, so that other stations can
    // write in between. Throws EDatabaseError.
    void ForEachRow(const THistoryFilter &filter, Qt::SortOrder order,
                    const std::function<void(const THistoryRecord &)> &each) const;
    // The same as CSV with a header line, dates as file_date writes them;
    // returns the number of rows written.
    qint64 WriteCsv(const THistoryFilter &filter, Qt::SortOrder order, QTextStream &out) const;

private:
    static QStringList csv_header();
    static QStringList csv_fields(const THistoryRecord &record);
    struct TWhere
    {
        QStringList terms;
        QVariantList values;
        QString sql() const;
    };

    TWhere where(const THistoryFilter &filter) const;
    QString select_sql() const;
    std::vector<THistoryRecord> read_rows(QSqlQuery &query) const;
    void describe(std::vector<THistoryRecord> &rows, THistoryDescriptions &known) const;
    void find_lenders(std::vector<THistoryRecord> &rows) const;
    QVariant stored(const QDateTime &time) const;
    TDatabaseConnection &gages() const { return m_gages ? *m_gages : *m_log; }

    std::unique_ptr<TDatabaseConnection> m_log;
    std::unique_ptr<TDatabaseConnection> m_gages; // null: the log's store holds GageMaster too
    bool m_calibration = false;                   // GageMaster has CalibrationDue
    std::unique_ptr<TCheckOutTable> m_log_table;
    QString m_pending_notice;
};
