#include "GageTable.h"

#include "DatabaseConnection.h"
#include "DateText.h"
#include "Libpq.h"
#include "StoreStatement.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <ranges>
#include <utility>

#include <sqlite3.h>

namespace {

const char *const field_names[TGageTable::ColumnCount] = {
    "GageSN", "GageUser", "GageDescription", "GageType", "CheckedOutDate", "Gage_ID",
};

// Filters the program sets, in the store's SQL. Access stores yes as -1, hence "<> 0".
struct TKnownFilter
{
    const char *expression;
    const char *sql;
};
const TKnownFilter known_filters[] = {
    {"(CheckedOut=1) and (Active=True)", "CheckedOut = 1 AND Active <> 0"},
};

// The rows shown before the first paint: a screenful on any screen.
constexpr size_t first_rows = 256;

// Lengths and numbers in a row's record take seven bits a byte, the high bit
// telling that more follow.
char *put_number(char *to, quint64 number)
{
    while (number >= 0x80) {
        *to++ = char(number | 0x80);
        number >>= 7;
    }
    *to++ = char(number);
    return to;
}

const char *get_number(const char *from, quint64 &number)
{
    number = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*from++);
        number |= quint64(byte & 0x7f) << shift;
        if (byte < 0x80)
            return from;
    }
}

constexpr size_t max_number_bytes = 10;

} // namespace

TGageTable::TGageTable(TDatabaseConnection *connection, QObject *owner)
    : QAbstractTableModel(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("GageMasterTable"));
}

QString TGageTable::field_name(int column)
{
    return QLatin1String(field_names[column]);
}

TGageTable::~TGageTable()
{
    stop_reading();
}

QString TGageTable::filter_sql() const
{
    if (!Filtered || Filter.isEmpty())
        return {};
    for (const auto &known : known_filters) {
        if (Filter.compare(QLatin1String(known.expression), Qt::CaseInsensitive) == 0)
            return QLatin1String(known.sql);
    }
    throw EDatabaseError(QStringLiteral("Unsupported filter: ") + Filter);
}

QString TGageTable::select_sql() const
{
    QStringList columns;
    for (int c = 0; c < ColumnCount; ++c)
        columns << field_name(c);
    const QString filter = filter_sql();
    return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
           TableName + (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter) +
           QStringLiteral(" ORDER BY ") + IndexFieldNames;
}

void TGageTable::TRows::append(std::optional<qint64> gage_id,
                               const QByteArrayView (&fields)[ColumnCount])
{
    // Large enough that a block holds hundreds of rows, small enough to come
    // from the heap rather than a mapping of its own.
    constexpr size_t block_size = size_t(64) * 1024;
    size_t most = 1 + max_number_bytes;
    for (const QByteArrayView &field : fields)
        most += max_number_bytes + size_t(field.size());
    if (most > m_room) {
        m_room = std::max(block_size, most);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_room));
        m_free = m_blocks.back().get();
    }
    char *to = m_free;
    m_rows.push_back(to);
    *to++ = char(gage_id.has_value());
    if (gage_id) // negative ids in few bytes too: the sign goes to the lowest bit
        to = put_number(to, (quint64(*gage_id) << 1) ^ quint64(*gage_id >> 63));
    for (int c = 0; c < ColumnCount; ++c) {
        if (c == colGage_ID && gage_id)
            continue;
        to = put_number(to, quint64(fields[c].size()));
        to = std::copy(fields[c].begin(), fields[c].end(), to);
    }
    m_room -= size_t(to - m_free);
    m_free = to;
}

void TGageTable::TRows::append(TRows &&more)
{
    // The shorter index moves: the first screenful goes before the rest.
    if (m_rows.size() < more.m_rows.size()) {
        more.m_rows.insert(more.m_rows.begin(), m_rows.begin(), m_rows.end());
        m_rows = std::move(more.m_rows);
    } else {
        m_rows.insert(m_rows.end(), more.m_rows.begin(), more.m_rows.end());
    }
    std::move(more.m_blocks.begin(), more.m_blocks.end(), std::back_inserter(m_blocks));
    more = {};
}

std::optional<qint64> TGageTable::TRows::gage_id(size_t row) const
{
    const char *from = m_rows[row];
    if (*from == 0)
        return std::nullopt;
    quint64 number = 0;
    get_number(from + 1, number);
    return qint64(number >> 1) ^ -qint64(number & 1);
}

QByteArrayView TGageTable::TRows::field(size_t row, int column) const
{
    const char *from = m_rows[row];
    const bool whole_id = *from++ != 0;
    quint64 number = 0;
    if (whole_id) {
        if (column == colGage_ID)
            return {};
        from = get_number(from, number);
    }
    for (int c = 0;; ++c) {
        from = get_number(from, number);
        if (c == column)
            return QByteArrayView(from, qsizetype(number));
        from += number;
    }
}

void TGageTable::TRowSink::append(std::optional<qint64> gage_id,
                                  const QByteArrayView (&fields)[ColumnCount])
{
    m_rows.append(gage_id, fields);
    if (m_first && m_rows.size() == m_first->count) {
        hand_over();
        std::exchange(m_first, nullptr)->go_on.wait();
    }
}

void TGageTable::TRowSink::hand_over()
{
    m_first->rows.set_value(std::move(m_rows));
    m_first->handed_over = true;
    m_rows = {};
}

TGageTable::TRows TGageTable::TRowSink::finish()
{
    if (m_first) {
        hand_over();
        m_first = nullptr;
    }
    return std::move(m_rows);
}

// SQLite straight through its own interface: the list is read at every
// refresh, and Qt's value-by-value copies would cost more than the query.
// Touches nothing of the table, so that it can run on a thread of its own.
TGageTable::TRows TGageTable::read_sqlite(void *handle, const QByteArray &sql, TFirstRows *first)
{
    auto *db = static_cast<sqlite3 *>(handle);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw sqlite_error(db, QStringLiteral("Unable to read the list"));
    TRowSink rows(first);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        // Asked before any column is read as text, which would convert it.
        std::optional<qint64> gage_id;
        if (sqlite3_column_type(statement, colGage_ID) == SQLITE_INTEGER)
            gage_id = sqlite3_column_int64(statement, colGage_ID);
        QByteArrayView fields[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            fields[c] = QByteArrayView(text, sqlite3_column_bytes(statement, c));
        }
        rows.append(gage_id, fields);
    }
    if (result != SQLITE_DONE) {
        const QSqlError error = sqlite_error(db, QStringLiteral("Unable to read the list"));
        sqlite3_finalize(statement);
        throw error;
    }
    sqlite3_finalize(statement);
    return rows.finish();
}

TGageTable::TRows TGageTable::read_sql() const
{
    TRows rows;
    QSqlQuery query(m_connection->db());
    query.setForwardOnly(true);
    if (!query.exec(select_sql()))
        throw query.lastError();
    while (query.next()) {
        std::optional<qint64> gage_id;
        const QVariant id = query.value(colGage_ID);
        if (id.typeId() == QMetaType::Int || id.typeId() == QMetaType::LongLong)
            gage_id = id.toLongLong();
        QByteArray texts[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            const QVariant value = query.value(c);
            texts[c] = value.typeId() == QMetaType::QDateTime
                           ? value.toDateTime().toString(Qt::ISODate).toUtf8()
                           : value.toString().toUtf8();
        }
        QByteArrayView fields[ColumnCount];
        std::copy(std::begin(texts), std::end(texts), std::begin(fields));
        rows.append(gage_id, fields);
    }
    return rows;
}

// PostgreSQL straight through libpq, for the same reason: the rows arrive as
// text and are copied into the text blocks as they are.
TGageTable::TRows TGageTable::read_postgresql(void *handle, const QByteArray &sql,
                                              TFirstRows *first)
{
    const TLibpq &pq = *libpq();
    auto *connection = static_cast<PGconn *>(handle);
    PGresult *result = pq.exec(connection, sql.constData());
    if (pq.resultStatus(result) != PGRES_TUPLES_OK) {
        const QSqlError error(QStringLiteral("Unable to read the list"),
                              QString::fromUtf8(pq.errorMessage(connection)),
                              QSqlError::StatementError,
                              QString::fromLatin1(pq.resultErrorField(result, PG_DIAG_SQLSTATE)));
        pq.clear(result);
        throw error;
    }
    TRowSink rows(first);
    const int count = pq.ntuples(result);
    for (int r = 0; r < count; ++r) {
        // A whole-number id is kept as a number, as SQLite's are.
        std::optional<qint64> gage_id;
        const char *id = pq.getvalue(result, r, colGage_ID);
        const char *id_end = id + pq.getlength(result, r, colGage_ID);
        qint64 value = 0;
        if (const auto [end, fault] = std::from_chars(id, id_end, value);
            id != id_end && end == id_end && fault == std::errc())
            gage_id = value;
        QByteArrayView fields[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            fields[c] = QByteArrayView(pq.getvalue(result, r, c), pq.getlength(result, r, c));
        }
        rows.append(gage_id, fields);
    }
    pq.clear(result);
    return rows.finish();
}

TGageTable::TNativeReader TGageTable::native_reader() const
{
    if (void *handle = m_connection->sqlite_handle())
        return {&TGageTable::read_sqlite, handle, sqlite3_threadsafe() != 0};
    const QSqlDatabase db = m_connection->db();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() == QLatin1String("QPSQL") && qstrcmp(handle.typeName(), "pg_conn*") == 0 &&
        libpq())
        return {&TGageTable::read_postgresql, *static_cast<PGconn *const *>(handle.constData()),
                libpq()->isthreadsafe() != 0};
    return {};
}

void TGageTable::load()
{
    const TNativeReader reader = native_reader();
    try {
        m_data =
            reader.read ? reader.read(reader.handle, select_sql().toUtf8(), nullptr) : read_sql();
    } catch (const QSqlError &error) {
        throw m_connection->error(error);
    }
    apply_sort();
}

QString TGageTable::cell_text(size_t read, int column) const
{
    if (column == colGage_ID) {
        if (const std::optional<qint64> gage_id = m_data.gage_id(read))
            return QString::number(*gage_id);
    }
    return QString::fromUtf8(m_data.field(read, column));
}

void TGageTable::RequireColumns() const
{
    m_connection->require_columns(TableName,
                                  {"Gage_ID", "GageSN", "GageUser", "GageDescription", "GageType",
                                   "CheckedOutDate", "CheckedOut", "Active"});
}

void TGageTable::Open()
{
    if (m_active)
        return;
    beginResetModel();
    try {
        load();
    } catch (...) {
        endResetModel();
        throw;
    }
    m_active = true;
    endResetModel();
}

void TGageTable::OpenInBackground()
{
    if (m_active)
        return;
    const TNativeReader reader = native_reader();
    // A library built without threads cannot share a connection with a reader.
    if (!reader.read || !reader.threads) {
        Open();
        return;
    }
    std::promise<TRows> first;
    m_first = first.get_future();
    m_go_on.emplace();
    m_reading = std::async(std::launch::async,
                           [reader, sql = select_sql().toUtf8(), first = std::move(first),
                            go_on = m_go_on->get_future()]() mutable {
                               TFirstRows hand_over{first_rows, std::move(first), std::move(go_on)};
                               try {
                                   return reader.read(reader.handle, sql, &hand_over);
                               } catch (...) {
                                   if (!hand_over.handed_over)
                                       hand_over.rows.set_exception(std::current_exception());
                                   throw;
                               }
                           });
    m_active = true;
}

void TGageTable::go_on_reading()
{
    if (m_go_on) {
        m_go_on->set_value();
        m_go_on.reset();
    }
}

void TGageTable::stop_reading()
{
    go_on_reading();
    m_first = {};
    // Waits for a read under way, which still uses the connection; its rows
    // and error go unused.
    m_reading = {};
}

TGageTable::TRows TGageTable::wait_for(std::future<TRows> &rows)
{
    const auto close = [this] {
        stop_reading();
        beginResetModel();
        forget();
        endResetModel();
    };
    try {
        return rows.get();
    } catch (const QSqlError &error) {
        close();
        throw m_connection->error(error);
    } catch (...) {
        close();
        throw;
    }
}

void TGageTable::TakeInFirst()
{
    if (!m_first.valid())
        return;
    if (!in_read_order()) {
        TakeIn();
        return;
    }
    TRows rows = wait_for(m_first);
    beginResetModel();
    m_data = std::move(rows);
    apply_sort();
    endResetModel();
}

void TGageTable::TakeIn()
{
    if (!m_reading.valid())
        return;
    const bool first_shown = !m_first.valid();
    TRows rows = first_shown ? TRows() : wait_for(m_first);
    go_on_reading();
    rows.append(wait_for(m_reading));
    if (first_shown && m_order.empty()) {
        // Below the rows shown: what is selected and where the list stands stay.
        if (rows.size() == 0)
            return;
        const int shown = int(m_data.size());
        beginInsertRows({}, shown, shown + int(rows.size()) - 1);
        m_data.append(std::move(rows));
        endInsertRows();
        return;
    }
    beginResetModel();
    m_data.append(std::move(rows));
    apply_sort();
    endResetModel();
}

void TGageTable::Close()
{
    stop_reading();
    // Prepared statements go before their connection does, open or not:
    // a check-in prepares them without reading the list.
    m_locate.reset();
    m_release.reset();
    m_lock.reset();
    if (!m_active)
        return;
    beginResetModel();
    forget();
    endResetModel();
}

void TGageTable::forget()
{
    m_data = {};
    m_order.clear();
    m_active = false;
    m_locate.reset();
    m_release.reset();
    m_lock.reset();
}

void TGageTable::Refresh()
{
    TakeIn();
    if (!m_active)
        return;
    beginResetModel();
    try {
        load();
    } catch (...) {
        forget();
        endResetModel();
        throw;
    }
    endResetModel();
}

bool TGageTable::row_locks() const
{
    return m_connection->db().driverName() == QLatin1String("QPSQL");
}

// SQLite compares a number with a text as different, whatever the text
// spells; a column without a type (or of type BLOB) keeps either as stored.
// An id is the same integer whatever its storage: it is looked for both ways
// there. A column of any other type converts one to the other, and is looked
// up once (a list of two values costs SQLite a temporary table per look-up).
bool TGageTable::ids_as_text_too() const
{
    if (m_connection->db().driverName() != QLatin1String("QSQLITE"))
        return false;
    QSqlQuery column(m_connection->db());
    column.setForwardOnly(true);
    column.prepare(
        QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE lower(name) = 'gage_id'"));
    column.addBindValue(TableName);
    if (!column.exec())
        throw m_connection->error(column.lastError());
    if (!column.next())
        return true;
    const QString type = column.value(0).toString().toUpper();
    for (const char *converting : {"INT", "CHAR", "CLOB", "TEXT"})
        if (type.contains(QLatin1String(converting)))
            return false;
    return type.isEmpty() || type.contains(QLatin1String("BLOB"));
}

void TGageTable::bind_id(QSqlQuery &query, int first, qint64 gage_id) const
{
    query.bindValue(first, gage_id);
    if (m_ids_as_text)
        query.bindValue(first + 1, QString::number(gage_id));
}

void TGageTable::prepare_release()
{
    const QSqlDatabase db = m_connection->db();
    const bool as_text_too = ids_as_text_too();
    const QString id_match = as_text_too ? QStringLiteral(" WHERE Gage_ID IN (?, ?)")
                                         : QStringLiteral(" WHERE Gage_ID = ?");
    auto locate = std::make_unique<QSqlQuery>(db);
    locate->setForwardOnly(true);
    // With row locks, what is read is what the update then changes: a
    // release under way at another station is waited for, and then seen.
    if (!locate->prepare(QStringLiteral("SELECT GageSN, GageUser, CheckedOutDate, CheckedOut, "
                                        "Active FROM ") +
                         TableName + id_match +
                         (row_locks() ? QStringLiteral(" FOR UPDATE") : QString())))
        throw m_connection->error(locate->lastError());
    const QString filter = filter_sql();
    auto release = std::make_unique<QSqlQuery>(db);
    if (!release->prepare(QStringLiteral("UPDATE ") + TableName +
                          QStringLiteral(" SET GageUser = ?, CheckedOut = 0") + id_match +
                          (filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter)))
        throw m_connection->error(release->lastError());
    m_locate = std::move(locate);
    m_release = std::move(release);
    m_ids_as_text = as_text_too;
}

void TGageTable::LockForRelease(const std::vector<qint64> &gage_ids)
{
    if (gage_ids.size() < 2 || !m_connection->Connected() || !row_locks())
        return;
    if (!m_lock) {
        auto lock = std::make_unique<QSqlQuery>(m_connection->db());
        lock->setForwardOnly(true);
        if (!lock->prepare(QStringLiteral("SELECT Gage_ID FROM ") + TableName +
                           QStringLiteral(" WHERE Gage_ID = ANY (CAST(? AS BIGINT[])) ORDER BY "
                                          "Gage_ID FOR UPDATE")))
            throw m_connection->error(lock->lastError());
        m_lock = std::move(lock);
    }
    QStringList ids;
    ids.reserve(qsizetype(gage_ids.size()));
    for (const qint64 gage_id : gage_ids)
        ids << QString::number(gage_id);
    m_lock->bindValue(0, QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
    if (!m_lock->exec())
        throw m_connection->error(m_lock->lastError());
    m_lock->finish();
}

TGageTable::TReleased TGageTable::Release(qint64 gage_id)
{
    TakeIn();
    if (!m_connection->Connected())
        return {TRelease::Gone, {}, {}, {}};
    if (!m_release)
        prepare_release();

    bind_id(*m_locate, 0, gage_id);
    if (!m_locate->exec())
        throw m_connection->error(m_locate->lastError());
    if (!m_locate->next()) {
        m_locate->finish();
        return {TRelease::Gone, {}, {}, {}};
    }
    TReleased found{TRelease::Released, m_locate->value(0).toString(),
                    m_locate->value(1).toString(), m_locate->value(2)};
    const QVariant checked_out = m_locate->value(3), active = m_locate->value(4);
    const bool duplicate = m_locate->next();
    m_locate->finish();
    if (duplicate)
        found.result = TRelease::Duplicate;
    else if (checked_out.isNull() || checked_out.toLongLong() != 1)
        found.result = TRelease::AlreadyIn;
    else if (active.isNull() || active.toLongLong() == 0)
        found.result = TRelease::OutOfService;
    if (found.result != TRelease::Released)
        return found;

    // Empty, not null: GageUser holds text.
    m_release->bindValue(0, QStringLiteral(""));
    bind_id(*m_release, 1, gage_id);
    if (!m_release->exec())
        throw m_connection->error(m_release->lastError());
    if (m_release->numRowsAffected() != 1)
        found.result = TRelease::AlreadyIn;
    return found;
}

void TGageTable::apply_sort()
{
    m_order.clear();
    // The rows are read in ascending Gage_ID.
    if (m_sort_column == colGage_ID && m_sort_order == Qt::AscendingOrder)
        return;
    m_order.resize(m_data.size());
    std::iota(m_order.begin(), m_order.end(), quint32(0));
    if (m_sort_column == colGage_ID) {
        std::reverse(m_order.begin(), m_order.end());
        return;
    }
    const bool descending = m_sort_order == Qt::DescendingOrder;
    const auto by = [descending](const auto &less) {
        return [&less, descending](quint32 a, quint32 b) {
            return descending ? less(b, a) : less(a, b);
        };
    };
    if (m_sort_column == colCheckedOutDate) {
        // Stored as ISO text: its bytes sort by time.
        const auto less = [this](quint32 a, quint32 b) {
            return m_data.field(a, colCheckedOutDate) < m_data.field(b, colCheckedOutDate);
        };
        std::stable_sort(m_order.begin(), m_order.end(), by(less));
        return;
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_data.size());
    for (size_t read = 0; read < m_data.size(); ++read)
        keys.push_back(collator.sortKey(cell_text(read, m_sort_column)));
    const auto less = [&keys](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; };
    std::stable_sort(m_order.begin(), m_order.end(), by(less));
}

void TGageTable::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || (column == m_sort_column && order == m_sort_order))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<quint32> before = std::move(m_order);
    m_sort_column = column;
    m_sort_order = order;
    apply_sort();
    // Selected and current rows follow their gages.
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        std::vector<int> shown(m_data.size());
        for (size_t r = 0; r < shown.size(); ++r)
            shown[m_order.empty() ? r : m_order[r]] = int(r);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            const size_t read = before.empty() ? size_t(index.row()) : before[size_t(index.row())];
            to.append(this->index(shown[read], index.column()));
        }
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> TGageTable::FindRows(const QStringList &gage_ids)
{
    TakeIn();
    std::vector<int> rows(size_t(gage_ids.size()), -1);
    std::vector<int> shown;
    if (!m_order.empty()) {
        shown.resize(m_order.size());
        for (size_t r = 0; r < m_order.size(); ++r)
            shown[m_order[r]] = int(r);
    }
    const auto shown_row = [&shown](size_t read) {
        return shown.empty() ? int(read) : shown[read];
    };
    // The rows are read in ascending Gage_ID, whole numbers first (SQLite puts
    // texts after numbers): a whole-number id is looked up by halving.
    QMultiHash<QByteArray, qsizetype> texts;
    for (qsizetype i = 0; i < gage_ids.size(); ++i) {
        bool whole = false;
        const qint64 number = gage_ids[i].toLongLong(&whole);
        if (!whole || QString::number(number) != gage_ids[i]) {
            texts.insert(gage_ids[i].toUtf8(), i);
            continue;
        }
        const size_t found = *std::ranges::partition_point(
            std::views::iota(size_t(0), m_data.size()), [this, number](size_t read) {
                const std::optional<qint64> gage_id = m_data.gage_id(read);
                return gage_id && *gage_id < number;
            });
        if (found < m_data.size() && m_data.gage_id(found) == number)
            rows[size_t(i)] = shown_row(found);
        else
            texts.insert(gage_ids[i].toUtf8(), i); // an id stored as text
    }
    if (texts.isEmpty())
        return rows;
    for (size_t read = 0; read < m_data.size(); ++read) {
        if (m_data.gage_id(read))
            continue;
        const auto [first, last] = texts.equal_range(m_data.field(read, colGage_ID).toByteArray());
        for (auto text = first; text != last; ++text)
            rows[size_t(*text)] = shown_row(read);
    }
    return rows;
}

int TGageTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_data.size());
}

int TGageTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TGageTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_data.size()))
        return {};
    const size_t read = read_row(index.row());
    const int column = index.column();
    switch (role) {
    case StoredTextRole:
        return cell_text(read, column);
    case Qt::ToolTipRole: {
        // Only a cut text needs its whole self in the tooltip.
        const QByteArrayView bytes = m_data.field(read, column);
        if (column == colGage_ID || bytes.size() <= display_limit)
            return {};
        const QString text = QString::fromUtf8(bytes);
        return text.size() > display_limit ? QVariant(text) : QVariant();
    }
    case Qt::DisplayRole:
    case Qt::EditRole:
        break;
    default:
        return {};
    }
    if (column != colCheckedOutDate) {
        if (column == colGage_ID && m_data.gage_id(read))
            return cell_text(read, column);
        // Painting cost must not follow the text's length: at most four bytes
        // per shown character are decoded.
        const QByteArrayView bytes = m_data.field(read, column);
        const qsizetype decoded = std::min(bytes.size(), qsizetype(display_limit) * 4);
        QString text = QString::fromUtf8(bytes.first(decoded));
        if (text.size() <= display_limit && decoded == bytes.size())
            return text;
        text.truncate(display_limit - 1);
        if (text.back().isHighSurrogate())
            text.chop(1);
        return text + QChar(0x2026);
    }
    const QString stored = cell_text(read, colCheckedOutDate);
    if (stored.isEmpty())
        return stored;
    const QDateTime when = stored_date_time(stored);
    if (!when.isValid())
        return stored.left(display_limit);
    return role == Qt::EditRole ? QVariant(when) : QVariant(display_date(when));
}

QVariant TGageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return field_name(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<TGageTable::TFound> TGageTable::FindGage(const QString &code)
{
    TakeIn();
    if (!m_connection->Connected())
        return std::nullopt;
    bool whole = false;
    const qint64 gage_id = code.toLongLong(&whole);
    QSqlQuery find(m_connection->db());
    find.setForwardOnly(true);
    if (!find.prepare(QStringLiteral("SELECT GageSN, CheckedOut, Active FROM ") + TableName +
                      QStringLiteral(" WHERE lower(GageSN) = lower(?)") +
                      (whole ? QStringLiteral(" OR Gage_ID = ?") : QString())))
        throw m_connection->error(find.lastError());
    find.addBindValue(code);
    if (whole)
        find.addBindValue(gage_id);
    if (!find.exec())
        throw m_connection->error(find.lastError());
    if (!find.next())
        return std::nullopt;
    const QString serial = find.value(0).toString().trimmed();
    // As the list's filter reads them: checked out is 1, active is not 0.
    return TFound{serial.isEmpty() ? code : serial,
                  !find.value(1).isNull() && find.value(1).toLongLong() == 1,
                  !find.value(2).isNull() && find.value(2).toLongLong() != 0};
}
