#pragma once

// Databases of their own for each test, on the PostgreSQL server the test
// command set up (QUENBY_PG_DIR names its socket folder), and a data folder
// whose settings file names them. Everything is read back through
// connections apart from the program's.

#include "Fixtures.h"
#include "data/CheckInOps.h"
#include "data/GageSchema.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>

inline QString server_folder()
{
    return qEnvironmentVariable("QUENBY_PG_DIR");
}

// A setting naming a database of the test server, through its socket folder.
inline QString server_setting(const QString &database, const QString &user = "quenby")
{
    return QStringLiteral("postgresql://") + user + QLatin1Char('@') +
           QString::fromUtf8(QUrl::toPercentEncoding(server_folder())) + QLatin1Char('/') +
           database;
}

// Stops, starts or restarts the test server (scripts/pg-server.sh).
inline bool server_command(const char *action)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(PG_SERVER_SCRIPT), QLatin1String(action), server_folder()});
    return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

// Runs one statement on a connection of its own to a store (a server setting
// or an SQLite file) and returns the first column of every row; the
// statement's error ends the test.
inline QVariantList store_exec(const QString &store, const QString &sql,
                               const QVariantList &values = {})
{
    if (!store.startsWith(QLatin1String("postgresql://")))
        return TDataFolderFixture::exec(store, sql, values);
    const QString name = QUuid::createUuid().toString();
    QVariantList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(server_folder());
        db.setUserName(QStringLiteral("quenby"));
        db.setDatabaseName(store.section(QLatin1Char('/'), -1));
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(store), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        // The server prepares no utility statement (CREATE DATABASE, VACUUM).
        bool done = false;
        if (values.isEmpty()) {
            done = query.exec(sql);
        } else {
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            done = query.exec();
        }
        if (!done)
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next())
            result.append(query.value(0));
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Empty databases on the test server, dropped at the end.
class TServerDatabases
{
public:
    explicit TServerDatabases(int count)
    {
        const QString stem =
            QStringLiteral("quenby_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        for (int i = 0; i < count; ++i) {
            m_names << stem + QString::number(i);
            store_exec(server_setting(QStringLiteral("postgres")),
                       QStringLiteral("CREATE DATABASE ") + m_names.last());
        }
    }
    ~TServerDatabases()
    {
        // Connections a test left (a killed process's) go with the database.
        for (const QString &name : m_names)
            store_exec(server_setting(QStringLiteral("postgres")),
                       QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    TServerDatabases(const TServerDatabases &) = delete;
    TServerDatabases &operator=(const TServerDatabases &) = delete;

    QString setting(int i) const { return server_setting(m_names[i]); }
    QString name(int i) const { return m_names[i]; }

private:
    QStringList m_names;
};

// Where the two tables live.
enum class TLayout
{
    OneDatabase,  // both on one server database: one transaction
    TwoDatabases, // two server databases: two transactions and the notes
    SQLiteGages,  // GageMaster in an SQLite file, Brenmoor on the server
    SQLiteLog,    // GageMaster on the server, Brenmoor in an SQLite file
};
Q_DECLARE_METATYPE(TLayout)

// A data folder whose settings name the stores of a layout, with both tables made.
class TStoreFixture
{
public:
    explicit TStoreFixture(TLayout layout = TLayout::OneDatabase, bool create = true)
    {
        switch (layout) {
        case TLayout::OneDatabase:
            gages = checked = m_databases.setting(0);
            break;
        case TLayout::TwoDatabases:
            gages = m_databases.setting(0);
            checked = m_databases.setting(1);
            break;
        case TLayout::SQLiteGages:
            gages = folder.gages_path();
            checked = m_databases.setting(1);
            break;
        case TLayout::SQLiteLog:
            gages = m_databases.setting(0);
            checked = folder.checked_path();
            break;
        }
        save_database_paths(gages, checked);
        if (create)
            create_gage_databases(gages, checked);
    }

    QVariantList on_gages(const QString &sql, const QVariantList &values = {}) const
    {
        return store_exec(gages, sql, values);
    }
    QVariantList on_log(const QString &sql, const QVariantList &values = {}) const
    {
        return store_exec(checked, sql, values);
    }

    void add_gage(qint64 id, const QString &user = QStringLiteral("G. Lindqvist"),
                  int checked_out = 1, int active = 1, const QString &description = {}) const
    {
        on_gages(QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, "
                                "GageDescription, GageType, CheckedOutDate, CheckedOut, Active)"
                                " VALUES (?, ?, ?, ?, 'Caliper', ?, ?, ?)"),
                 {id, QStringLiteral("SN-%1").arg(id), user.isNull() ? QStringLiteral("") : user,
                  description.isNull() ? QStringLiteral("Digital caliper 0-150 mm") : description,
                  gages.startsWith(QLatin1String("postgresql://"))
                      ? QVariant(QDateTime(QDate(2026, 11, 2), QTime(8, 15)))
                      : QVariant(QStringLiteral("2026-11-02 08:15:00")),
                  checked_out, active});
    }

    // Gage ids as a sorted list of numbers.
    static QList<qint64> ids(const QVariantList &values)
    {
        QList<qint64> result;
        for (const QVariant &value : values)
            result << value.toLongLong();
        std::sort(result.begin(), result.end());
        return result;
    }
    QList<qint64> out_ids() const
    {
        return ids(on_gages(QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 1")));
    }
    QList<qint64> released_ids() const
    {
        return ids(on_gages(QStringLiteral(
            "SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 0 AND GageUser = ''")));
    }
    // The log's gage ids in the order written; of one operator when named.
    QList<qint64> logged_ids(const QString &user = {}) const
    {
        QList<qint64> result;
        for (const QVariant &id :
             user.isNull()
                 ? on_log(QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID"))
                 : on_log(
                       QStringLiteral("SELECT GageID FROM Brenmoor WHERE GageUser = ? ORDER BY ID"),
                       {user}))
            result << id.toLongLong();
        return result;
    }

    // Waits until no session but the test's own is left on the server
    // databases (a killed process's session ends once its server sees it gone).
    void wait_for_other_sessions() const
    {
        QStringList names;
        for (const QString &setting : {gages, checked})
            if (setting.startsWith(QLatin1String("postgresql://")))
                names << QLatin1Char('\'') + setting.section(QLatin1Char('/'), -1) +
                             QLatin1Char('\'');
        const QString sessions =
            QStringLiteral("SELECT concat_ws(' ', pid, state, wait_event, left(query, 80)) FROM "
                           "pg_stat_activity WHERE datname IN (%1) AND pid <> pg_backend_pid()")
                .arg(names.join(QLatin1Char(',')));
        QVariantList left;
        for (int i = 0; i < 200; ++i) {
            left = store_exec(server_setting(QStringLiteral("postgres")), sessions);
            if (left.isEmpty())
                return;
            QTest::qWait(100);
        }
        QStringList shown;
        for (const QVariant &session : left)
            shown << session.toString();
        QFAIL(qPrintable(QStringLiteral("sessions left: ") + shown.join(QLatin1String("; "))));
    }

    TDataFolderFixture folder;
    QString gages;
    QString checked;

private:
    TServerDatabases m_databases{2};
};
