#include "HistoryTable.h"

#include "CheckInOutbox.h"
#include "CheckOutTable.h"
#include "DatabaseConnection.h"
#include "DateText.h"
#include "GageTable.h"
#include "common/CsvText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

// Rows per statement when every row is read: short enough that a station
// waiting to write is not kept waiting, long enough that the statements
// cost little.
constexpr int chunk_size = 2000;
// Ids per look-up in GageMaster. Qt's SQLite driver looks each value's mark up
// among all of them, so a look-up costs the square of its length.
constexpr int describe_batch = 100;
// Pages kept while the window scrolls.
constexpr size_t kept_pages = 64;

const QString gage_table = QStringLiteral("GageMaster");

// Newest first; a row without a time last, as SQLite orders them by itself.
const QString newest_first = QStringLiteral(" ORDER BY CheckInTime DESC NULLS LAST, ID DESC");

QString like_pattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("%"), QLatin1String("\\%"));
    escaped.replace(QLatin1String("_"), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Painting must not cost more for a longer text.
QString shown_text(const QString &text)
{
    if (text.size() <= TGageTable::display_limit)
        return text;
    QString shown = text.left(TGageTable::display_limit - 1);
    if (shown.back().isHighSurrogate())
        shown.chop(1);
    return shown + QChar(0x2026);
}

// A date as people read it; text that is no date as it is.
QString shown_date(const QVariant &stored)
{
    const QDateTime when = stored_date_time(stored);
    return when.isValid() ? display_date(when) : stored.toString();
}

// Text already in the stored form, as SQLite files hold dates.
bool in_stored_form(const QString &text)
{
    static const QString form = QLatin1String(stored_date_format);
    if (text.size() != form.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool digit = form[i].isLetter();
        if (digit ? !text[i].isDigit() : text[i] != form[i])
            return false;
    }
    return true;
}

QString file_text(const QVariant &stored)
{
    // An export of a long log writes two dates a row: reading them as dates
    // in the local time zone would cost more than all the rest.
    if (stored.typeId() == QMetaType::QString && in_stored_form(stored.toString()))
        return stored.toString();
    const QDateTime when = stored_date_time(stored);
    return when.isValid() ? file_date(when) : stored.toString();
}

QString connection_name(const char *role)
{
    static std::atomic<int> serial{0};
    return QStringLiteral("History%1%2").arg(QLatin1String(role)).arg(++serial);
}

} // namespace

THistoryTable::THistoryTable(QObject *owner) : QAbstractTableModel(owner)
{
    setObjectName(QStringLiteral("HistoryTable"));
}

// The members close the connections, the log table's first.
THistoryTable::~THistoryTable() = default;

void THistoryTable::Open(const QString &gages_database, const QString &checked_database)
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
        TDatabaseConnection *gages = m_log.get();
        if (!same_store(gages_database, checked_database)) {
            m_gages = std::make_unique<TDatabaseConnection>(connection_name("Gages"),
                                                            QStringLiteral("gages database"));
            m_gages->Database = gages_database;
            m_gages->Open();
            gages = m_gages.get();
        }
        gages->require_columns(gage_table, {"Gage_ID", "GageDescription", "GageType"});
        finish_pending();
    } catch (...) {
        Close();
        throw;
    }
    m_databases = {gages_database, checked_database};
    m_active = true;
}

void THistoryTable::Close()
{
    beginResetModel();
    m_pages.clear();
    m_descriptions.clear();
    m_rows = 0;
    m_count = -1;
    m_active = false;
    m_pending_notice.clear();
    m_log_table.reset();
    m_gages.reset();
    m_log.reset();
    m_databases = {};
    endResetModel();
}

// A reader gives the log first the rows a check-in left noted, so that the
// history shows every return whose gage is back.
void THistoryTable::finish_pending()
{
    m_pending_notice = TOutbox(m_gages ? *m_gages : *m_log, *m_log_table).FinishForReader();
}

QVariant THistoryTable::stored(const QDateTime &time) const
{
    return TCheckOutTable::stored_time(time, m_log->db().driverName());
}

THistoryTable::TWhere THistoryTable::where(const THistoryFilter &filter) const
{
    TWhere where;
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

QString THistoryTable::select_sql() const
{
    return QStringLiteral("SELECT ID, CheckInTime, GageID, SerialNumber, GageUser, ") +
           (m_log_table->HasHeldBy() ? QStringLiteral("HeldBy") : QStringLiteral("NULL")) +
           QStringLiteral(", ") +
           (m_log_table->HasCheckedOutDate() ? QStringLiteral("CheckedOutDate")
                                             : QStringLiteral("NULL")) +
           QStringLiteral(" FROM ") + m_log_table->TableName;
}

QSqlQuery THistoryTable::run(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(m_log->db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw m_log->error(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw m_log->error(query.lastError());
    return query;
}

std::vector<THistoryRecord> THistoryTable::read_rows(QSqlQuery &query) const
{
    std::vector<THistoryRecord> rows;
    while (query.next()) {
        rows.push_back({query.value(0), query.value(1), query.value(2), query.value(3).toString(),
                        query.value(4).toString(), query.value(5).toString(), query.value(6),
                        QString(), QString()});
    }
    // A reader keeps SQLite's shared lock, and another station's commit waits for it.
    query.finish();
    return rows;
}

void THistoryTable::describe(std::vector<THistoryRecord> &rows, TDescriptions &known) const
{
    std::vector<qint64> wanted;
    for (const THistoryRecord &row : rows) {
        bool whole_number = false;
        const qint64 gage_id = row.gage_id.toLongLong(&whole_number);
        if (whole_number && !known.contains(gage_id) &&
            std::find(wanted.begin(), wanted.end(), gage_id) == wanted.end())
            wanted.push_back(gage_id);
    }
    TDatabaseConnection &gages = m_gages ? *m_gages : *m_log;
    for (size_t start = 0; start < wanted.size(); start += describe_batch) {
        const size_t end = std::min(wanted.size(), start + describe_batch);
        QStringList marks;
        for (size_t i = start; i < end; ++i) {
            marks << QStringLiteral("?");
            // A gage that is gone is known to have no description.
            known.insert(wanted[i], {});
        }
        QSqlQuery query(gages.db());
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT Gage_ID, GageDescription, GageType FROM ") +
                           gage_table + QStringLiteral(" WHERE Gage_ID IN (") +
                           marks.join(QLatin1Char(',')) + QLatin1Char(')')))
            throw gages.error(query.lastError());
        for (size_t i = start; i < end; ++i)
            query.addBindValue(wanted[i]);
        if (!query.exec())
            throw gages.error(query.lastError());
        while (query.next())
            known.insert(query.value(0).toLongLong(),
                         {query.value(1).toString(), query.value(2).toString()});
        query.finish();
    }
    for (THistoryRecord &row : rows) {
        bool whole_number = false;
        const qint64 gage_id = row.gage_id.toLongLong(&whole_number);
        if (!whole_number)
            continue;
        const auto found = known.constFind(gage_id);
        if (found != known.constEnd())
            std::tie(row.description, row.type) = *found;
    }
}

std::vector<THistoryRecord> THistoryTable::read_page(qint64 page) const
{
    const TWhere filter = where(m_filter);
    QVariantList values = filter.values;
    values << page_size << page * page_size;
    QSqlQuery query =
        run(select_sql() +
                (filter.terms.isEmpty()
                     ? QString()
                     : QStringLiteral(" WHERE ") + filter.terms.join(QStringLiteral(" AND "))) +
                newest_first + QStringLiteral(" LIMIT ? OFFSET ?"),
            values);
    std::vector<THistoryRecord> rows = read_rows(query);
    describe(rows, m_descriptions);
    ++m_pages_read;
    return rows;
}

void THistoryTable::SetFilter(const THistoryFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_pages.clear();
    m_descriptions.clear();
    m_pages_read = 0;
    m_rows = 0;
    m_count = -1;
    if (m_active) {
        try {
            finish_pending();
            m_pages[0] = read_page(0);
        } catch (...) {
            m_pages.clear();
            endResetModel();
            throw;
        }
        m_rows = int(m_pages[0].size());
        if (m_rows < page_size)
            m_count = m_rows;
    }
    endResetModel();
    if (m_count >= 0)
        emit CountChanged(m_count);
}

void THistoryTable::CountRows()
{
    if (!m_active || m_count >= 0)
        return;
    const TWhere filter = where(m_filter);
    QSqlQuery query =
        run(QStringLiteral("SELECT COUNT(*) FROM ") + m_log_table->TableName +
                (filter.terms.isEmpty()
                     ? QString()
                     : QStringLiteral(" WHERE ") + filter.terms.join(QStringLiteral(" AND "))),
            filter.values);
    const qint64 count = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    const int rows = int(std::min<qint64>(count, INT_MAX));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        // Rows went away since the first page was read.
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    m_count = count;
    emit CountChanged(m_count);
}

void THistoryTable::report(const EDatabaseError &error) const
{
    // Told from the event loop: a read may fail while the grid paints.
    auto *self = const_cast<THistoryTable *>(this);
    QMetaObject::invokeMethod(
        self,
        [self, title = error.title(), text = error.text(), foreseen = error.foreseen()] {
            emit self->ReadFailed(title, text, foreseen);
        },
        Qt::QueuedConnection);
}

const THistoryRecord *THistoryTable::record(int row) const
{
    const qint64 page = row / page_size;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        if (m_pages.size() >= kept_pages) {
            // The page farthest from the one wanted goes.
            const auto farthest = std::max_element(
                m_pages.begin(), m_pages.end(), [page](const auto &a, const auto &b) {
                    return std::abs(a.first - page) < std::abs(b.first - page);
                });
            m_pages.erase(farthest);
        }
        std::vector<THistoryRecord> rows;
        try {
            rows = read_page(page);
        } catch (const EDatabaseError &error) {
            // Kept empty: the grid asks again at every paint.
            report(error);
        }
        found = m_pages.emplace(page, std::move(rows)).first;
    }
    const size_t at = size_t(row % page_size);
    return at < found->second.size() ? &found->second[at] : nullptr;
}

void THistoryTable::ForEachRow(const THistoryFilter &filter, Qt::SortOrder order,
                               const std::function<void(const THistoryRecord &)> &each) const
{
    if (!m_active)
        return;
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
            part.values << chunk_size;
            QSqlQuery query =
                run(select_sql() + QStringLiteral(" WHERE ") +
                        part.terms.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ") +
                        (timed ? time_order : QString()) + QStringLiteral("ID") + direction +
                        QStringLiteral(" LIMIT ?"),
                    part.values);
            std::vector<THistoryRecord> rows = read_rows(query);
            TDescriptions known;
            describe(rows, known);
            for (const THistoryRecord &row : rows)
                each(row);
            if (rows.size() < size_t(chunk_size))
                break;
            last = rows.back();
        }
    }
}

QStringList THistoryTable::csv_header()
{
    return {QStringLiteral("CheckInTime"),  QStringLiteral("GageID"),
            QStringLiteral("SerialNumber"), QStringLiteral("GageDescription"),
            QStringLiteral("GageType"),     QStringLiteral("Operator"),
            QStringLiteral("Worker"),       QStringLiteral("CheckedOutDate")};
}

QStringList THistoryTable::csv_fields(const THistoryRecord &record)
{
    return {file_text(record.check_in_time),
            record.gage_id.toString(),
            record.serial,
            record.description,
            record.type,
            record.user,
            record.held_by,
            file_text(record.checked_out_date)};
}

qint64 THistoryTable::WriteCsv(const THistoryFilter &filter, Qt::SortOrder order,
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

QString THistoryTable::column_title(int column)
{
    static const char *const titles[ColumnCount] = {
        "Checked In", "Gage ID",  "Serial Number", "Description",
        "Type",       "Operator", "Worker",        "Checked Out",
    };
    return QLatin1String(titles[column]);
}

int THistoryTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int THistoryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant THistoryTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != StoredTextRole))
        return {};
    const THistoryRecord *row = record(index.row());
    if (!row)
        return {};
    QString text;
    switch (index.column()) {
    case colCheckInTime:
    case colCheckedOutDate: {
        const QVariant &date =
            index.column() == colCheckInTime ? row->check_in_time : row->checked_out_date;
        if (role == StoredTextRole)
            return file_text(date);
        text = shown_date(date);
        break;
    }
    case colGageID:
        text = row->gage_id.toString();
        break;
    case colSerialNumber:
        text = row->serial;
        break;
    case colDescription:
        text = row->description;
        break;
    case colType:
        text = row->type;
        break;
    case colOperator:
        text = row->user;
        break;
    case colWorker:
        text = row->held_by;
        break;
    default:
        return {};
    }
    if (role == StoredTextRole)
        return text;
    if (role == Qt::ToolTipRole)
        return text.size() > TGageTable::display_limit ? QVariant(text) : QVariant();
    return shown_text(text);
}

QVariant THistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return column_title(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
