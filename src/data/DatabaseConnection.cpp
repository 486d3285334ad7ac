#include "DatabaseConnection.h"

#include <QFile>
#include <QSqlError>
#include <QUrl>

namespace {

// SQLite waits this long for another station's write before it reports "database is locked".
constexpr int busy_timeout_ms = 5000;

bool is_postgresql_url(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}

} // namespace

TStoreKind detect_store(const QString &database)
{
    if (is_postgresql_url(database))
        return TStoreKind::PostgreSQL;
    QFile file(database);
    if (!file.exists())
        return TStoreKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return TStoreKind::Unknown;
    const QByteArray head = file.read(32);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return TStoreKind::SQLite;
    // Jet (.mdb) and ACE (.accdb) files name their engine at offset 4.
    const QByteArray engine = head.mid(4, 15);
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        return TStoreKind::Access;
    return TStoreKind::Unknown;
}

bool access_driver_available()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"));
}

TDatabaseConnection::TDatabaseConnection(const QString &connection_name, QObject *owner)
    : QObject(owner), m_connection_name(connection_name)
{
    setObjectName(connection_name);
}

TDatabaseConnection::~TDatabaseConnection()
{
    if (QSqlDatabase::contains(m_connection_name)) {
        QSqlDatabase::database(m_connection_name, false).close();
        QSqlDatabase::removeDatabase(m_connection_name);
    }
}

void TDatabaseConnection::Open()
{
    if (QSqlDatabase::contains(m_connection_name))
        QSqlDatabase::removeDatabase(m_connection_name);
    QSqlDatabase db;
    switch (detect_store(Database)) {
    case TStoreKind::SQLite:
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection_name);
        db.setDatabaseName(Database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busy_timeout_ms));
        break;
    case TStoreKind::Access:
        if (!access_driver_available())
            throw EDatabaseError(QStringLiteral("No ODBC driver for Microsoft Access files: ") +
                                 Database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connection_name);
        db.setDatabaseName(QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=") +
                           Database);
        break;
    case TStoreKind::PostgreSQL: {
        // The password comes from the user's ~/.pgpass, never from the shared settings file.
        const QUrl url(Database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection_name);
        db.setHostName(url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
        break;
    }
    case TStoreKind::Missing:
        throw EDatabaseError(QStringLiteral("Cannot find database ") + Database);
    case TStoreKind::Unknown:
        throw EDatabaseError(QStringLiteral("Not a database file: ") + Database);
    }
    if (!db.open()) {
        const QString text = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection_name);
        throw EDatabaseError(text + QStringLiteral(": ") + Database);
    }
}

bool TDatabaseConnection::Connected() const
{
    return QSqlDatabase::contains(m_connection_name) &&
           QSqlDatabase::database(m_connection_name, false).isOpen();
}

QSqlDatabase TDatabaseConnection::db() const
{
    return QSqlDatabase::database(m_connection_name, false);
}
