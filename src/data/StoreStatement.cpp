/*
 * Runs one statement many times, either directly through SQLite's C interface on the handle the
 * connection exposes or, when there is no such handle, through a forward-only QSqlQuery. Each
 * method checks which of the two the constructor set up. SQLite failures become a QSqlError
 * through sqlite_error, then the named connection's error. Writes go bind then run. Reads go bind,
 * query, then next and value until next is false, then finish.
 */
#include "StoreStatement.h"

#include "DatabaseConnection.h"

#include <QSqlQuery>

#include <sqlite3.h>

QSqlError sqlite_error(sqlite3 *db, const QString &what)
{
    // The extended result code goes into the native-error-code slot as a number.
    return QSqlError(what, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(db)));
}

void TSqliteFinalize::operator()(sqlite3_stmt *statement) const noexcept
{
    sqlite3_finalize(statement);
}

TSqliteStatement sqlite_prepare(sqlite3 *db, const QByteArray &sql, const QString &what)
{
    sqlite3_stmt *statement = nullptr;
    const int result =
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    // The statement is wrapped before the check, so anything SQLite returned alongside an error is
    // still finalized when the throw unwinds.
    TSqliteStatement owned(statement);
    if (result != SQLITE_OK)
        throw sqlite_error(db, what);
    return owned;
}

TStoreStatement::TStoreStatement(const TDatabaseConnection &connection, const QString &sql,
                                 const TDatabaseConnection *named)
    : m_named(named ? *named : connection), m_handle(connection.sqlite_handle())
{
    if (!m_handle) {
        m_query = std::make_unique<QSqlQuery>(connection.db());
        m_query->setForwardOnly(true);
        if (!m_query->prepare(sql))
            throw m_named.error(m_query->lastError());
        return;
    }
    try {
        m_statement = sqlite_prepare(m_handle, sql.toUtf8(), QStringLiteral("Unable to prepare"));
    } catch (const QSqlError &error) {
        throw m_named.error(error);
    }
    // There is one text slot per placeholder, so bind expects an index from 0 to below this count.
    m_texts.resize(std::size_t(sqlite3_bind_parameter_count(m_statement.get())));
}

TStoreStatement::~TStoreStatement() = default;

EDatabaseError TStoreStatement::failure(const QString &what) const
{
    const QSqlError error = sqlite_error(m_handle, what);
    // The message is read first. The reset then leaves the statement ready to run again after the
    // error.
    sqlite3_reset(m_statement.get());
    return m_named.error(error);
}

void TStoreStatement::bind(int index, const QVariant &value)
{
    if (m_query) {
        m_query->bindValue(index, value);
        return;
    }
    sqlite3_stmt *statement = m_statement.get();
    // SQLite numbers parameters from 1, so index 0 binds ?1.
    const int at = index + 1;
    if (value.isNull()) {
        sqlite3_bind_null(statement, at);
        return;
    }
    switch (value.typeId()) {
    // Booleans bind as whole numbers: true gives 1, false gives 0.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        sqlite3_bind_int64(statement, at, value.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(statement, at, value.toDouble());
        return;
    default:
        break;
    }
    // As UTF-8, the database's own encoding: SQLite need not translate it.
    // The bytes stay in m_texts until the next bind of this index.
    QByteArray &text = m_texts[std::size_t(index)];
    text = value.toString().toUtf8();
    // With SQLITE_STATIC, SQLite keeps the pointer and copies nothing, which is why the bytes must
    // live in m_texts.
    sqlite3_bind_text(statement, at, text.constData(), int(text.size()), SQLITE_STATIC);
}

qint64 TStoreStatement::run()
{
    if (m_query) {
        if (!m_query->exec())
            throw m_named.error(m_query->lastError());
        return m_query->numRowsAffected();
    }
    const int result = sqlite3_step(m_statement.get());
    // SQLITE_ROW also counts as success: a statement that yields rows runs to its first row, and
    // the reset ends it.
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        throw failure(QStringLiteral("Unable to write"));
    sqlite3_reset(m_statement.get());
    // sqlite3_changes counts the rows changed by the latest insert, update or delete on the
    // handle, and it survives the reset.
    return sqlite3_changes(m_handle);
}

void TStoreStatement::query()
{
    if (m_query) {
        if (!m_query->exec())
            throw m_named.error(m_query->lastError());
        return;
    }
    // SQLite runs it at the first step.
    sqlite3_reset(m_statement.get());
    // next() steps the statement only while this is set.
    m_reading = true;
}

bool TStoreStatement::next()
{
    if (m_query)
        return m_query->next();
    // A step after the last row would run the query again.
    if (!m_reading)
        return false;
    const int result = sqlite3_step(m_statement.get());
    if (result == SQLITE_ROW)
        return true;
    // Cleared on every end, whether done or failed, so later calls return false without stepping.
    m_reading = false;
    if (result != SQLITE_DONE)
        throw failure(QStringLiteral("Unable to fetch row"));
    sqlite3_reset(m_statement.get());
    return false;
}

QVariant TStoreStatement::value(int column) const
{
    if (m_query)
        return m_query->value(column);
    sqlite3_stmt *statement = m_statement.get();
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        // Null comes back as a null QVariant of type QString, so isNull holds and toString gives
        // an empty string.
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    }
}

void TStoreStatement::finish()
{
    // Cleared so that a later next() returns false instead of stepping the reset statement, which
    // would run the query again.
    m_reading = false;
    if (m_query)
        m_query->finish();
    else
        sqlite3_reset(m_statement.get());
}
