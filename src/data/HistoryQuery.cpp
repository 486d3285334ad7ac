/*
 * Reads the log of returns for the history view and for CSV export. Open connects to the
 * checked-out database and, where the gages database is another store, to that as well, checks the
 * needed columns and finishes pending outbox work. Each read builds one WHERE clause from a
 * filter. ReadPage fetches one page by offset, and ForEachRow walks every row in chunks, each
 * going on from the last row read. Every batch of rows then gets its gage descriptions from
 * GageMaster and its lender from the lend log before it is returned or passed on. Open must
 * succeed before any read; Close drops everything.
 */
#include "HistoryQuery.h"

#include "CalibrationDue.h"
#include "CheckInOutbox.h"
#include "CheckOutTable.h"
#include "DatabaseConnection.h"
#include "DateText.h"
#include "LendLog.h"
#include "StoreDetection.h"
#include "StoreQuery.h"
#include "common/CsvText.h"

#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <atomic>

namespace {

// Rows per statement when every row is read: short enough that a station
// waiting to write is not kept waiting, long enough that the statements
// cost little.
constexpr int chunk_size = 2000;
// Ids per look-up in GageMaster. Qt's SQLite driver looks each value's mark up
// among all of them, so a look-up costs the square of its length.
constexpr int describe_batch = 100;

// The table that describe reads descriptions, types and calibration dates from.
const QString gage_table = QStringLiteral("GageMaster");

// Calls each with the ids a batch at a time: their marks for an IN list
// ("?,?,?") and their values.
void each_batch(const std::vector<qint64> &ids,
                const std::function<void(const QString &, const QVariantList &)> &each)
{
    // For example, 250 ids give three batches: 100, 100 and 50 marks.
    for (size_t start = 0; start < ids.size(); start += describe_batch) {
        const size_t end = std::min(ids.size(), start + describe_batch);
        QStringList marks;
        QVariantList values;
        for (size_t i = start; i < end; ++i) {
            marks << QStringLiteral("?");
            values << ids[i];
        }
        each(marks.join(QLatin1Char(',')), values);
    }
}

// Newest first; a row without a time last, as SQLite orders them by itself.
const QString newest_first = QStringLiteral(" ORDER BY CheckInTime DESC NULLS LAST, ID DESC");

// Backslashes are escaped first, so the escapes added for % and _ are not doubled, and the result
// is wrapped in % so that it matches anywhere. For example, 5%_a becomes %5\%\_a%.
QString like_pattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("\\%"));
    escaped.replace(QLatin1String("_"), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Qt names database connections process-wide; the shared atomic counter gives every connection a
// unique name, such as HistoryLog1, HistoryGages2, even across instances and threads.
QString connection_name(const char *role)
{
    static std::atomic<int> serial{0};
    return QStringLiteral("History%1%2").arg(QLatin1String(role)).arg(++serial);
}

} // namespace

THistoryQuery::THistoryQuery() = default;

// The members close the connections, the log table's first.
THistoryQuery::~THistoryQuery() = default;

// Open closes first; on any failure it closes whatever was already made and rethrows, so the
// object is never left half open.
void THistoryQuery::Open(const QString &gages_database, const QString &checked_database)
{
    Close();
    try {
        m_log = std::make_unique<TDatabaseConnection>(connection_name("Log"),
                                                      QStringLiteral("checked-out database"));
        m_log->Database = checked_database;
        m_log->Open();
        m_log_table = std::make_unique<TCheckOutTable>(m_log.get());
        m_log_table->Open();
        // The rows are ordered, and read on, by their key.
        m_log->require_columns(m_log_table->TableName, {"ID"});
        // A second connection is made only where the gages database is a different store from the
        // log.
        if (!same_store(gages_database, checked_database)) {
            m_gages = std::make_unique<TDatabaseConnection>(connection_name("Gages"),
                                                            QStringLiteral("gages database"));
            m_gages->Database = gages_database;
            m_gages->Open();
        }
        gages().require_columns(gage_table, {"Gage_ID", "GageDescription", "GageType"});
        // Whether CalibrationDue exists is decided once per Open and used in every describe query.
        m_calibration = has_calibration_due(gages(), gage_table);
        FinishPending();
    } catch (...) {
        Close();
        throw;
    }
}

// The notice is cleared and the table is dropped before the connections, and the log's connection
// is dropped last because the table was built on it.
void THistoryQuery::Close()
{
    m_pending_notice.clear();
    m_log_table.reset();
    m_gages.reset();
    m_log.reset();
}

// Needs Open's table and connections; the notice finishing the outbox yields is kept for the
// reader.
void THistoryQuery::FinishPending()
{
    m_pending_notice = TOutbox(gages(), *m_log_table).FinishForReader();
}

// Converts a time to the form the log stores for this driver, so that the comparisons in WHERE
// match stored values.
QVariant THistoryQuery::stored(const QDateTime &time) const
{
    return TCheckOutTable::stored_time(time, m_log->db().driverName());
}

// No terms give an empty text, so callers can append the result to a query as it is.
QString THistoryQuery::TWhere::sql() const
{
    return terms.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The terms are ANDed together, and values lists the bound values in the order of the ? marks.
THistoryQuery::TWhere THistoryQuery::where(const THistoryFilter &filter) const
{
    TWhere where;
    // HeldBy is searched too, but only where the log has that column.
    const QStringList people =
        m_log_table->HasHeldBy() ? QStringList{QStringLiteral("GageUser"), QStringLiteral("HeldBy")}
                                 : QStringList{QStringLiteral("GageUser")};
    // Any part of the text in any of the columns, ignoring case. lower() on
    // both sides: SQLite's LIKE ignores case by itself, other stores' do not.
    const auto contains = [&where](const QStringList &columns, const QString &part) {
        QStringList any;
        for (const QString &column : columns) {
            any << QStringLiteral("lower(%1) LIKE lower(?) ESCAPE '\\'").arg(column);
            where.values << like_pattern(part);
        }
        where.terms << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    // A whole number matches the GageID or the whole serial exactly. For example, 42 finds GageID
    // 42 or serial "42" but not "A42"; any other text is matched as a part of serial or person.
    const QString text = filter.text.trimmed();
    if (!text.isEmpty()) {
        bool whole_number = false;
        const qint64 gage_id = text.toLongLong(&whole_number);
        if (whole_number) {
            where.terms << QStringLiteral("(GageID = ? OR SerialNumber = ?)");
            where.values << gage_id << text;
        } else {
            contains(QStringList{QStringLiteral("SerialNumber")} + people, text);
        }
    }
    if (filter.gage_id) {
        where.terms << QStringLiteral("GageID = ?");
        where.values << *filter.gage_id;
    }
    if (!filter.serial.isEmpty())
        contains({QStringLiteral("SerialNumber")}, filter.serial);
    if (!filter.user.isEmpty())
        contains(people, filter.user);
    // since is inclusive and until is exclusive, so adjacent ranges do not share rows.
    if (filter.since.isValid()) {
        where.terms << QStringLiteral("CheckInTime >= ?");
        where.values << stored(filter.since);
    }
    if (filter.until.isValid()) {
        where.terms << QStringLiteral("CheckInTime < ?");
        where.values << stored(filter.until);
    }
    return where;
}

// Missing optional columns are selected as NULL, so HeldBy and CheckedOutDate always stay at
// positions 5 and 6 for read_rows.
QString THistoryQuery::select_sql() const
{
    return QStringLiteral("SELECT ID, CheckInTime, GageID, SerialNumber, GageUser, ") +
           (m_log_table->HasHeldBy() ? QStringLiteral("HeldBy") : QStringLiteral("NULL")) +
           QStringLiteral(", ") +
           (m_log_table->HasCheckedOutDate() ? QStringLiteral("CheckedOutDate")
                                             : QStringLiteral("NULL")) +
           QStringLiteral(" FROM ") + m_log_table->TableName;
}

std::vector<THistoryRecord> THistoryQuery::read_rows(QSqlQuery &query) const
{
    std::vector<THistoryRecord> rows;
    while (query.next()) {
        // Description, type, lender and calibration date are left empty here; describe and
        // find_lenders fill them.
        rows.push_back({query.value(0), query.value(1), query.value(2), query.value(3).toString(),
                        query.value(4).toString(), query.value(5).toString(), query.value(6),
                        QString(), QString(), QString(), QDate()});
    }
    // A reader keeps SQLite's shared lock, and another station's commit waits for it.
    query.finish();
    return rows;
}

// known persists between calls when the caller keeps it (ReadPage), so ids already looked up,
// found or not, are not queried again. Ids that are not whole numbers are skipped.
void THistoryQuery::describe(std::vector<THistoryRecord> &rows, THistoryDescriptions &known) const
{
    std::vector<qint64> wanted;
    for (const THistoryRecord &row : rows) {
        bool whole_number = false;
        const qint64 gage_id = row.gage_id.toLongLong(&whole_number);
        if (whole_number && !known.contains(gage_id) &&
            std::find(wanted.begin(), wanted.end(), gage_id) == wanted.end())
            wanted.push_back(gage_id);
    }
    // A gage that is gone is known to have no description.
    for (const qint64 gage_id : wanted)
        known.insert(gage_id, {});
    each_batch(wanted, [&](const QString &marks, const QVariantList &ids) {
        // CalibrationDue is selected only where the table has it; otherwise NULL keeps position 3.
        QSqlQuery query = run_query(
            gages(),
            QStringLiteral("SELECT Gage_ID, GageDescription, GageType, ") +
                (m_calibration ? QLatin1String(calibration_due_column) : QLatin1String("NULL")) +
                QStringLiteral(" FROM ") + gage_table + QStringLiteral(" WHERE Gage_ID IN (") +
                marks + QLatin1Char(')'),
            ids);
        while (query.next())
            known.insert(query.value(0).toLongLong(),
                         {query.value(1).toString(), query.value(2).toString(),
                          stored_due_date(query.value(3))});
        query.finish();
    });
    // Rows whose gage was looked up get its description, which is left empty for a gage that is
    // gone.
    for (THistoryRecord &row : rows) {
        bool whole_number = false;
        const qint64 gage_id = row.gage_id.toLongLong(&whole_number);
        if (!whole_number)
            continue;
        const auto found = known.constFind(gage_id);
        if (found != known.constEnd()) {
            row.description = found->description;
            row.type = found->type;
            row.calibration_due = found->calibration_due;
        }
    }
}

// A return's lend is the one whose time is the CheckedOutDate the return
// found: a lend sets both from one clock reading.
void THistoryQuery::find_lenders(std::vector<THistoryRecord> &rows) const
{
    // A log without the dates, or without lends yet (the first lend makes
    // their table), has no lender to show.
    if (!m_log_table->HasCheckedOutDate() || !m_log->TableSeen(lend_log_table))
        return;
    // Only returns that recorded a CheckedOutDate can be matched to a lend.
    std::vector<qint64> wanted;
    for (const THistoryRecord &row : rows) {
        bool whole_number = false;
        const qint64 gage_id = row.gage_id.toLongLong(&whole_number);
        if (whole_number && !row.checked_out_date.isNull() &&
            std::find(wanted.begin(), wanted.end(), gage_id) == wanted.end())
            wanted.push_back(gage_id);
    }
    // Keyed by gage and lend time in milliseconds, so a match needs the exact instant, not just
    // the same second.
    QHash<std::pair<qint64, qint64>, QString> lenders;
    each_batch(wanted, [&](const QString &marks, const QVariantList &ids) {
        QSqlQuery query =
            run_query(*m_log,
                      QStringLiteral("SELECT GageID, LendTime, Operator FROM ") + lend_log_table +
                          QStringLiteral(" WHERE GageID IN (") + marks + QLatin1Char(')'),
                      ids);
        while (query.next())
            lenders.insert(
                {query.value(0).toLongLong(), stored_date_time(query.value(1)).toMSecsSinceEpoch()},
                query.value(2).toString());
        query.finish();
    });
    // With no lends found, rows keep an empty lent_by.
    if (lenders.isEmpty())
        return;
    for (THistoryRecord &row : rows) {
        const QDateTime since = stored_date_time(row.checked_out_date);
        if (since.isValid())
            row.lent_by = lenders.value({row.gage_id.toLongLong(), since.toMSecsSinceEpoch()});
    }
}

// Chunks go on from the last row read rather than from an offset. For example, newest first, after
// a row with time T and ID 500 the next chunk asks for CheckInTime <= T AND (CheckInTime < T OR ID
// < 500).
void THistoryQuery::ForEachRow(const THistoryFilter &filter, Qt::SortOrder order,
                               const std::function<void(const THistoryRecord &)> &each) const
{
    const TWhere base = where(filter);
    const bool newest = order == Qt::DescendingOrder;
    const QString less = newest ? QStringLiteral("<") : QStringLiteral(">");
    const QString direction = newest ? QStringLiteral(" DESC") : QString();
    // The null order named is the one the page order's index is read in,
    // forwards or backwards, on every store.
    const QString time_order = newest ? QStringLiteral("CheckInTime DESC NULLS LAST, ")
                                      : QStringLiteral("CheckInTime NULLS FIRST, ");
    // Rows with a time, then those without (newest first), or the other way
    // round; each part goes on from the last row read, not from an offset.
    const bool timed_parts[2] = {newest, !newest};
    // Newest first walks the timed rows and then the untimed ones; oldest first walks them the
    // other way round, matching where NULLS LAST and NULLS FIRST put them.
    for (const bool timed : timed_parts) {
        std::optional<THistoryRecord> last;
        for (;;) {
            TWhere part = base;
            part.terms << (timed ? QStringLiteral("CheckInTime IS NOT NULL")
                                 : QStringLiteral("CheckInTime IS NULL"));
            if (last && timed) {
                part.terms << QStringLiteral("CheckInTime %1= ? AND (CheckInTime %1 ? OR ID %1 ?)")
                                  .arg(less);
                part.values << last->check_in_time << last->check_in_time << last->id;
            } else if (last) {
                part.terms << QStringLiteral("ID %1 ?").arg(less);
                part.values << last->id;
            }
            // The chunk size is the last bound value, for LIMIT.
            part.values << chunk_size;
            QSqlQuery query =
                run_query(*m_log,
                          select_sql() + QStringLiteral(" WHERE ") +
                              part.terms.join(QStringLiteral(" AND ")) +
                              QStringLiteral(" ORDER BY ") + (timed ? time_order : QString()) +
                              QStringLiteral("ID") + direction + QStringLiteral(" LIMIT ?"),
                          part.values);
            std::vector<THistoryRecord> rows = read_rows(query);
            // A fresh cache per chunk keeps memory flat over a long export, but an id seen in
            // several chunks is looked up once per chunk.
            THistoryDescriptions known;
            describe(rows, known);
            find_lenders(rows);
            for (const THistoryRecord &row : rows)
                each(row);
            // A short chunk is the last one; a full chunk is followed by one more query, which may
            // return nothing.
            if (rows.size() < size_t(chunk_size))
                break;
            last = rows.back();
        }
    }
}

// The order must match csv_fields field for field.
QStringList THistoryQuery::csv_header()
{
    return {QStringLiteral("CheckInTime"),  QStringLiteral("GageID"),
            QStringLiteral("SerialNumber"), QStringLiteral("GageDescription"),
            QStringLiteral("GageType"),     QStringLiteral("Operator"),
            QStringLiteral("Worker"),       QStringLiteral("CheckedOutDate"),
            QStringLiteral("LentBy")};
}

QStringList THistoryQuery::csv_fields(const THistoryRecord &record)
{
    return {file_text(record.check_in_time),
            record.gage_id.toString(),
            record.serial,
            record.description,
            record.type,
            record.user,
            record.held_by,
            file_text(record.checked_out_date),
            record.lent_by};
}

// Returns the number of data records written, without the header; the stream is flushed before
// returning.
qint64 THistoryQuery::WriteCsv(const THistoryFilter &filter, Qt::SortOrder order,
                               QTextStream &out) const
{
    qint64 rows = 0;
    out << csv_record(csv_header()) << '\n';
    ForEachRow(filter, order, [&](const THistoryRecord &record) {
        out << csv_record(csv_fields(record)) << '\n';
        ++rows;
    });
    out.flush();
    return rows;
}

// Pages are newest first by offset, so rows written meanwhile can shift a page. known is the
// caller's cache, kept across pages.
std::vector<THistoryRecord> THistoryQuery::ReadPage(const THistoryFilter &filter, qint64 offset,
                                                    int count, THistoryDescriptions &known) const
{
    const TWhere passing = where(filter);
    QVariantList values = passing.values;
    values << count << offset;
    QSqlQuery query = run_query(
        *m_log, select_sql() + passing.sql() + newest_first + QStringLiteral(" LIMIT ? OFFSET ?"),
        values);
    std::vector<THistoryRecord> rows = read_rows(query);
    describe(rows, known);
    find_lenders(rows);
    return rows;
}

// Uses the same WHERE clause as the reads; a query that returns no row counts as 0.
qint64 THistoryQuery::Count(const THistoryFilter &filter) const
{
    const TWhere passing = where(filter);
    QSqlQuery query = run_query(
        *m_log, QStringLiteral("SELECT COUNT(*) FROM ") + m_log_table->TableName + passing.sql(),
        passing.values);
    const qint64 count = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return count;
}
