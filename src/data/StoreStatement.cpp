#include "StoreStatement.h"

#include "DatabaseConnection.h"

#include <QSqlQuery>

#include <sqlite3.h>

QSqlError sqlite_error(sqlite3 *db, const QString &what)
{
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
    TSqliteStatement owned(statement);
    if (result != SQLITE_OK)
        throw sqlite_error(db, what);
    return owned;
}

TStoreStatement::TStoreStatement(const TDatabaseConnection &connection, const QString &sql)
    : m_connection(connection), m_handle(connection.sqlite_handle())
{
    if (!m_handle) {
        m_query = std::make_unique<QSqlQuery>(connection.db());
        if (!m_query->prepare(sql))
            throw connection.error(m_query->lastError());
        return;
    }
    try {
        m_statement = sqlite_prepare(m_handle, sql.toUtf8(), QStringLiteral("Unable to prepare"));
    } catch (const QSqlError &error) {
        throw connection.error(error);
    }
    m_texts.resize(std::size_t(sqlite3_bind_parameter_count(m_statement.get())));
}

TStoreStatement::~TStoreStatement() = default;

void TStoreStatement::bind(int index, const QVariant &value)
{
    if (m_query) {
        m_query->bindValue(index, value);
        return;
    }
    sqlite3_stmt *statement = m_statement.get();
    const int at = index + 1;
    if (value.isNull()) {
        sqlite3_bind_null(statement, at);
        return;
    }
    switch (value.typeId()) {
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
    sqlite3_bind_text(statement, at, text.constData(), int(text.size()), SQLITE_STATIC);
}

qint64 TStoreStatement::run()
{
    if (m_query) {
        if (!m_query->exec())
            throw m_connection.error(m_query->lastError());
        return m_query->numRowsAffected();
    }
    sqlite3_stmt *statement = m_statement.get();
    const int result = sqlite3_step(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        const QSqlError failure = sqlite_error(m_handle, QStringLiteral("Unable to write"));
        sqlite3_reset(statement);
        throw m_connection.error(failure);
    }
    sqlite3_reset(statement);
    return sqlite3_changes(m_handle);
}
