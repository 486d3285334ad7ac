#pragma once

// A data folder of its own for each test: real SQLite files in a temporary
// folder, written and read back through connections apart from the program's.

#include "common/MyAppData.h"
#include "data/GageSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

class TDataFolderFixture
{
public:
    TDataFolderFixture()
    {
        set_data_folder_lookups(lookups_for_folder(folder()));
        ProgramInfo.DataFolder = folder();
    }
    ~TDataFolderFixture() { set_data_folder_lookups(system_lookups()); }
    TDataFolderFixture(const TDataFolderFixture &) = delete;
    TDataFolderFixture &operator=(const TDataFolderFixture &) = delete;

    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    QString gages_path() const { return folder() + QStringLiteral("gages.mdb"); }
    QString checked_path() const { return folder() + QStringLiteral("checkedout.mdb"); }

    void create_databases() const { create_gage_databases(gages_path(), checked_path()); }

    struct TGage
    {
        qint64 id;
        QString serial;
        QString user;
        int checked_out = 1;
        int active = 1;
        QString checked_out_date = QStringLiteral("2026-11-02 08:15:00");
        QString description = QStringLiteral("Digital caliper 0-150 mm");
        QString type = QStringLiteral("Caliper");
    };

    void add_gage(const TGage &gage) const
    {
        exec(gages_path(),
             QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, GageDescription,"
                            " GageType, CheckedOutDate, CheckedOut, Active)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {gage.id, gage.serial, gage.user, gage.description, gage.type, gage.checked_out_date,
              gage.checked_out, gage.active});
    }

    // A gage table whose key column takes any value, as an imported one may.
    void make_gage_ids_untyped() const { retype_gage_ids({}); }

    // GageMaster made again, empty, with Gage_ID of the declared type.
    void retype_gage_ids(const QString &declared) const
    {
        exec(gages_path(), QStringLiteral("DROP TABLE GageMaster"));
        exec(gages_path(),
             QStringLiteral("CREATE TABLE GageMaster (Gage_ID %1, GageSN TEXT, GageUser TEXT,"
                            " GageDescription TEXT, GageType TEXT, CheckedOutDate TEXT,"
                            " CheckedOut INTEGER, Active INTEGER)")
                 .arg(declared));
    }

    // Runs one statement on a connection of its own and returns the first
    // column of every row.
    static QVariantList exec(const QString &path, const QString &sql,
                             const QVariantList &values = {})
    {
        const QString name = QUuid::createUuid().toString();
        QVariantList result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (!db.open())
                qFatal("cannot open %s", qPrintable(path));
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!query.exec())
                qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            while (query.next())
                result.append(query.value(0));
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

private:
    QTemporaryDir m_dir;
};

inline QList<int> ints(const QVariantList &values)
{
    QList<int> result;
    for (const QVariant &value : values)
        result << value.toInt();
    return result;
}

// The log's gage ids in the order written, read through a connection of its own.
inline QList<int> logged_ids(const TDataFolderFixture &fixture)
{
    return ints(TDataFolderFixture::exec(
        fixture.checked_path(), QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")));
}
