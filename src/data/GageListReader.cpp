#include "GageListReader.h"

#include "DatabaseConnection.h"
#include "Libpq.h"
#include "StoreStatement.h"
#include "common/VectorState.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <charconv>
#include <utility>

#include <sqlite3.h>

namespace {

// What a reader appends to: hands over the first rows when asked to.
class TRowSink
{
public:
    TRowSink(TFirstRows *first, TGageRows room) : m_rows(std::move(room)), m_first(first)
    {
        // The first rows take the rest after them (TGageRows::append).
        m_rows.share_texts(first == nullptr);
        // The read is about to run without Qt: the registers' state that Qt
        // leaves would slow every row.
        clear_vector_upper_halves();
    }
    void append(std::optional<qint64> gage_id, const QByteArrayView (&fields)[gage_field_count])
    {
        m_rows.append(gage_id, fields);
        if (m_first && m_rows.size() == m_first->count) {
            hand_over();
            std::exchange(m_first, nullptr)->go_on.wait();
        }
    }
    // The rows not handed over.
    TGageRows finish()
    {
        if (m_first) {
            hand_over();
            m_first = nullptr;
        }
        m_rows.drop_spare();
        return std::move(m_rows);
    }

private:
    void hand_over()
    {
        m_rows.drop_spare();
        m_first->rows.set_value(std::move(m_rows));
        m_first->handed_over = true;
        m_rows = {};
    }

    TGageRows m_rows;
    TFirstRows *m_first;
};

std::optional<int> pragma_value(sqlite3 *db, const char *pragma)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    const TSqliteStatement owned(statement);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int(statement, 0);
}

// The page cache while the list is read. A list larger than the cache gains
// nothing from the pages it leaves there: the next read, in the same order,
// misses every one of them again, as the least recently used go first. So
// once a read has missed more pages than the cache holds, it goes on in a
// small cache (the list's own memory need not come on top of a full one),
// and the connection's size comes back at its end. A list that fits keeps
// its pages for the next refresh as before, except at start-up (below).
class TListReadCache
{
public:
    // small: the whole read in a small cache.
    TListReadCache(sqlite3 *db, bool small) : m_db(db)
    {
        const std::optional<int> size = pragma_value(db, "PRAGMA cache_size");
        const std::optional<int> page = pragma_value(db, "PRAGMA page_size");
        if (!size || !page || *page <= 0)
            return;
        m_size = *size;
        m_pages = *size >= 0 ? *size : -qint64(*size) * 1024 / *page;
        m_misses_before = misses();
        if (small && m_pages > small_pages)
            m_lowered = set_size(-small_kib);
    }
    ~TListReadCache()
    {
        if (m_lowered)
            set_size(m_size);
    }
    TListReadCache(const TListReadCache &) = delete;
    TListReadCache &operator=(const TListReadCache &) = delete;

    // Asked now and then as the read goes on.
    void watch()
    {
        if (m_lowered || m_pages <= small_pages || misses() - m_misses_before <= m_pages)
            return;
        m_lowered = set_size(-small_kib);
    }

private:
    // Room for the paths from the roots down and a little more.
    static constexpr int small_kib = 64;
    static constexpr qint64 small_pages = 16;

    int misses() const
    {
        int current = 0, highest = 0;
        sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
        return current;
    }
    bool set_size(int size) const
    {
        const QByteArray pragma = "PRAGMA cache_size = " + QByteArray::number(size);
        return sqlite3_exec(m_db, pragma.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    sqlite3 *m_db;
    int m_size = 0;
    qint64 m_pages = 0;
    int m_misses_before = 0;
    bool m_lowered = false;
};

// SQLite straight through its own interface: the list is read at every
// refresh, and Qt's value-by-value copies would cost more than the query.
TGageRows read_sqlite(void *handle, const QByteArray &sql, TFirstRows *first, TGageRows room,
                      TKeptListQuery *kept)
{
    auto *db = static_cast<sqlite3 *>(handle);
    TSqliteStatement prepared;
    const bool reuse = kept && kept->statement && kept->handle == handle && kept->sql == sql;
    if (!reuse) {
        prepared = sqlite_prepare(db, sql, QStringLiteral("Unable to read the list"));
        if (kept) {
            kept->clear();
            kept->statement = std::move(prepared);
            kept->handle = handle;
            kept->sql = sql;
        }
    }
    sqlite3_stmt *const statement = kept ? kept->statement.get() : prepared.get();
    // A kept statement is left at its start whatever happens: one stopped
    // between rows would hold its read of the file.
    const auto rewind = qScopeGuard([statement] { sqlite3_reset(statement); });
    // The read that hands over its first rows is the start-up's, while the
    // windows are built and the program's memory is at its height; the pages
    // it would leave help only the first refresh, which reads them from the
    // system's file cache instead.
    TListReadCache cache(db, first != nullptr);
    TRowSink rows(first, std::move(room));
    // A table without CalibrationDue gives one field fewer: it stays empty.
    const int selected = std::min(sqlite3_column_count(statement), int(gage_field_count));
    int result;
    for (size_t row = 0; (result = sqlite3_step(statement)) == SQLITE_ROW; ++row) {
        if (row % 256 == 0)
            cache.watch();
        // Each value is looked up once and its type, text and length read
        // from it, which the column functions would look up each. Such a
        // value may be read only while nothing else uses the connection:
        // the reader has it to itself.
        std::optional<qint64> gage_id;
        sqlite3_value *id = sqlite3_column_value(statement, colGage_ID);
        // Asked before the id is read as text, which would convert it.
        if (sqlite3_value_type(id) == SQLITE_INTEGER)
            gage_id = sqlite3_value_int64(id);
        QByteArrayView fields[gage_field_count];
        for (int c = 0; c < selected; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            sqlite3_value *value = c == colGage_ID ? id : sqlite3_column_value(statement, c);
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
            fields[c] = QByteArrayView(text, sqlite3_value_bytes(value));
        }
        rows.append(gage_id, fields);
    }
    if (result != SQLITE_DONE)
        throw sqlite_error(db, QStringLiteral("Unable to read the list"));
    return rows.finish();
}

// PostgreSQL straight through libpq, for the same reason: the rows arrive as
// text and are copied into the text blocks as they are.
TGageRows read_postgresql(void *handle, const QByteArray &sql, TFirstRows *first, TGageRows room,
                          TKeptListQuery *)
{
    const TLibpq &pq = *libpq();
    auto *connection = static_cast<PGconn *>(handle);
    const TPgResult result(pq.exec(connection, sql.constData()));
    if (pq.resultStatus(result.get()) != PGRES_TUPLES_OK)
        throw QSqlError(QStringLiteral("Unable to read the list"),
                        QString::fromUtf8(pq.errorMessage(connection)), QSqlError::StatementError,
                        QString::fromLatin1(pq.resultErrorField(result.get(), PG_DIAG_SQLSTATE)));
    TRowSink rows(first, std::move(room));
    const int count = pq.ntuples(result.get());
    const int selected = std::min(pq.nfields(result.get()), int(gage_field_count));
    for (int r = 0; r < count; ++r) {
        // A whole-number id is kept as a number, as SQLite's are.
        std::optional<qint64> gage_id;
        const char *id = pq.getvalue(result.get(), r, colGage_ID);
        const char *id_end = id + pq.getlength(result.get(), r, colGage_ID);
        qint64 value = 0;
        if (const auto [end, fault] = std::from_chars(id, id_end, value);
            id != id_end && end == id_end && fault == std::errc())
            gage_id = value;
        QByteArrayView fields[gage_field_count];
        for (int c = 0; c < selected; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            fields[c] =
                QByteArrayView(pq.getvalue(result.get(), r, c), pq.getlength(result.get(), r, c));
        }
        rows.append(gage_id, fields);
    }
    return rows.finish();
}

} // namespace

TGageListReader native_list_reader(const TDatabaseConnection &connection)
{
    if (void *handle = connection.sqlite_handle())
        return {&read_sqlite, handle, sqlite3_threadsafe() != 0};
    const QSqlDatabase db = connection.db();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() == QLatin1String("QPSQL") && qstrcmp(handle.typeName(), "pg_conn*") == 0 &&
        libpq())
        return {&read_postgresql, *static_cast<PGconn *const *>(handle.constData()),
                libpq()->isthreadsafe() != 0};
    return {};
}

TGageRows read_list_through_qt(const QSqlDatabase &db, const QString &sql, TGageRows room)
{
    TGageRows rows = std::move(room);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw query.lastError();
    const int selected = std::min(query.record().count(), int(gage_field_count));
    while (query.next()) {
        std::optional<qint64> gage_id;
        const QVariant id = query.value(colGage_ID);
        if (id.typeId() == QMetaType::Int || id.typeId() == QMetaType::LongLong)
            gage_id = id.toLongLong();
        QByteArray texts[gage_field_count];
        for (int c = 0; c < selected; ++c) {
            if (c == colGage_ID && gage_id)
                continue;
            const QVariant value = query.value(c);
            texts[c] = value.typeId() == QMetaType::QDateTime
                           ? value.toDateTime().toString(Qt::ISODate).toUtf8()
                           : value.toString().toUtf8();
        }
        QByteArrayView fields[gage_field_count];
        std::copy(std::begin(texts), std::end(texts), std::begin(fields));
        rows.append(gage_id, fields);
    }
    rows.drop_spare();
    return rows;
}
