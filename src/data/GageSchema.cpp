/*
 * Creates the two SQLite files the gage list works on and fills the gages file with demo rows.
 * Each file is made through a short-lived connection of its own, registered under a fresh name and
 * removed when done. Each schema's statements run in order: first the table, then the indexes on
 * it. create_gage_databases makes the checked-out file first and the gages file second.
 * fill_demo_gages then writes GageMaster in one transaction, using a generator seeded from the
 * options, so the same seed gives the same gages apart from dates, which are counted back from the
 * current time.
 */
#include "GageSchema.h"

#include "DatabaseConnection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <random>

namespace {

// create_database runs these in order, so the table exists before the partial index on it is made.
const char *const gages_schema[] = {
    "CREATE TABLE GageMaster ("
    " Gage_ID INTEGER PRIMARY KEY,"
    " GageSN TEXT NOT NULL DEFAULT '',"
    " GageUser TEXT NOT NULL DEFAULT '',"
    " GageDescription TEXT NOT NULL DEFAULT '',"
    " GageType TEXT NOT NULL DEFAULT '',"
    " CheckedOutDate TEXT,"
    " CheckedOut INTEGER NOT NULL DEFAULT 0,"
    " Active INTEGER NOT NULL DEFAULT 1)",
    // Serves the list on its own: it holds only the checked-out gages, in
    // Gage_ID order, with every column the list shows, so a refresh reads
    // neither the gages in the crib nor the table's pages.
    "CREATE INDEX GageMaster_List ON GageMaster (Gage_ID, CheckedOut, Active, GageSN, GageUser,"
    " GageDescription, GageType, CheckedOutDate) WHERE CheckedOut = 1",
};

// Brenmoor keeps one row per return; with AUTOINCREMENT, SQLite never gives a new row the ID of a
// deleted one.
const char *const checked_schema[] = {
    "CREATE TABLE Brenmoor ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " GageID INTEGER NOT NULL,"
    " CheckInTime TEXT NOT NULL,"
    " GageUser TEXT NOT NULL DEFAULT '',"
    " SerialNumber TEXT NOT NULL DEFAULT '',"
    " HeldBy TEXT,"
    " CheckedOutDate TEXT)",
    // The history: one gage's returns newest first, all returns newest first,
    // and a serial number typed as a gage id, each read from an index.
    "CREATE INDEX Brenmoor_GageTime ON Brenmoor (GageID, CheckInTime)",
    "CREATE INDEX Brenmoor_CheckInTime ON Brenmoor (CheckInTime)",
    "CREATE INDEX Brenmoor_SerialNumber ON Brenmoor (SerialNumber)",
};

// A short-lived SQLite connection of its own, closed on every path.
class TScratchConnection
{
public:
    // The name is a fresh UUID, so this connection never replaces another one registered with Qt,
    // the application's own included. A file that cannot be opened throws with the driver's text
    // and the path.
    explicit TScratchConnection(const QString &path)
        : m_name(QStringLiteral("scratch-") + QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw EDatabaseError(db.lastError().text() + QStringLiteral(": ") + path);
    }
    ~TScratchConnection()
    {
        // The handle from database(m_name, false) is a temporary that dies at the end of this
        // statement, so no handle is still held when the name is removed on the next line. The
        // false keeps a closed connection from being opened just to be closed.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Not copyable: two copies would each close and remove the same name.
    TScratchConnection(const TScratchConnection &) = delete;
    TScratchConnection &operator=(const TScratchConnection &) = delete;

    // Looked up by name on each call and never opened here; usable only while this object lives.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs one statement and throws the driver's error text if it fails.
    void exec(const QString &sql) const
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            throw EDatabaseError(query.lastError().text());
    }

private:
    QString m_name;
};

// Each file must be new: an existing path throws before any connection opens, since opening a
// missing SQLite file creates it. A failing statement throws, and the statements after it do not
// run.
template <size_t N> void create_database(const QString &path, const char *const (&schema)[N])
{
    if (QFileInfo::exists(path))
        throw EDatabaseError(QStringLiteral("Will not overwrite existing file ") + path);
    const TScratchConnection connection(path);
    for (const char *statement : schema)
        connection.exec(QLatin1String(statement));
}

// A gage type, the prefix of its serial numbers, and exactly four descriptions, of which
// fill_demo_gages picks one with random() % 4.
struct TGageKind
{
    const char *type;
    const char *prefix;
    const char *descriptions[4];
};

const TGageKind gage_kinds[] = {
    {"Caliper",
     "CAL",
     {"Digital caliper 0-150 mm", "Digital caliper 0-300 mm", "Dial caliper 0-6 in",
      "Vernier caliper 0-200 mm"}},
    {"Micrometer",
     "MIC",
     {"Outside micrometer 0-25 mm", "Outside micrometer 25-50 mm", "Depth micrometer 0-100 mm",
      "Inside micrometer 5-30 mm"}},
    {"Thread plug",
     "TPG",
     {"Thread plug gage M6x1.0 6H", "Thread plug gage M8x1.25 6H", "Thread plug gage 1/4-20 UNC 2B",
      "Thread plug gage M12x1.75 6H"}},
    {"Thread ring",
     "TRG",
     {"Thread ring gage M10x1.5 6g", "Thread ring gage 3/8-16 UNC 2A",
      "Thread ring gage M16x2.0 6g", "Thread ring gage M5x0.8 6g"}},
    {"Pin gage",
     "PIN",
     {"Pin gage set 0.5-5.0 mm", "Plus pin gage 6.350 mm", "Minus pin gage 9.525 mm",
      "Pin gage set 1-10 mm"}},
    {"Height gage",
     "HGT",
     {"Height gage 0-300 mm", "Height gage 0-600 mm", "Digital height gage 0-12 in",
      "Height master 0-450 mm"}},
    {"Bore gage",
     "BOR",
     {"Dial bore gage 18-35 mm", "Dial bore gage 35-60 mm", "Three-point bore gage 12-20 mm",
      "Bore gage 50-160 mm"}},
    {"Indicator",
     "IND",
     {"Dial indicator 0-10 mm", "Test indicator 0.01 mm", "Digital indicator 0-25 mm",
      "Dial indicator 0-1 in"}},
    {"Gage block",
     "GBK",
     {"Gage block set 47 pcs grade 0", "Gage block set 81 pcs grade 1", "Gage block 100 mm",
      "Gage block set 36 pcs"}},
    {"Feeler gage",
     "FLR",
     {"Feeler gage 0.05-1.00 mm", "Feeler gage 0.0015-0.025 in", "Long feeler gage 300 mm",
      "Feeler gage set 32 blades"}},
};

const char *const workers[] = {
    "A. Kowalski",  "B. Nguyen", "C. Okafor", "D. Schmidt", "E. Rossi",   "F. Haddad",
    "G. Lindqvist", "H. Tanaka", "I. Moreau", "J. Alvarez", "K. Brennan", "L. Petrov",
};

} // namespace

// The gages path is checked here too, before the checked-out file is made. An existing gages file
// therefore throws while neither file has been created, instead of after the checked-out file
// already exists.
void create_gage_databases(const QString &gages_path, const QString &checked_path)
{
    if (QFileInfo::exists(gages_path))
        throw EDatabaseError(QStringLiteral("Will not overwrite existing file ") + gages_path);
    create_database(checked_path, checked_schema);
    create_database(gages_path, gages_schema);
}

void fill_demo_gages(const QString &gages_path, const TDemoOptions &options)
{
    const TScratchConnection connection(gages_path);
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const QDateTime now = QDateTime::currentDateTime();

    connection.exec(QStringLiteral("BEGIN"));
    QSqlQuery insert(connection.db());
    insert.prepare(QStringLiteral(
        "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, GageDescription, GageType,"
        " CheckedOutDate, CheckedOut, Active) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Ids run from 1 to gage_count. If a row with one of these ids already exists, the insert
    // fails, the rollback undoes every row this call wrote, and the error is thrown.
    for (int i = 1; i <= options.gage_count; ++i) {
        // The draws come in a fixed order for each gage: kind, active, out, holder (only if out),
        // description, date (only if out). That order makes the whole sequence, and with it the
        // gages, follow from the seed.
        const TGageKind &kind = gage_kinds[random() % std::size(gage_kinds)];
        const bool active = share(random) >= options.inactive_share;
        const bool out = share(random) < options.checked_out_share;
        insert.addBindValue(i);
        // The serial number is the prefix and the id padded to six digits; for example, kind "MIC"
        // and i = 42 give "MIC-000042".
        insert.addBindValue(QStringLiteral("%1-%2")
                                .arg(QLatin1String(kind.prefix))
                                .arg(i, 6, 10, QLatin1Char('0')));
        insert.addBindValue(out ? QString::fromUtf8(workers[random() % std::size(workers)])
                                : QStringLiteral(""));
        insert.addBindValue(QLatin1String(kind.descriptions[random() % 4]));
        insert.addBindValue(QLatin1String(kind.type));
        // A checked-out gage gets a date up to 60 days back (60 * 24 * 3600 = 5,184,000 seconds)
        // in the "yyyy-MM-dd HH:mm:ss" form. A gage in the crib gets a NULL date and an empty
        // holder.
        insert.addBindValue(out ? QVariant(now.addSecs(-qint64(random() % (60 * 24 * 3600)))
                                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                : QVariant());
        insert.addBindValue(out ? 1 : 0);
        insert.addBindValue(active ? 1 : 0);
        if (!insert.exec()) {
            const QString text = insert.lastError().text();
            connection.exec(QStringLiteral("ROLLBACK"));
            throw EDatabaseError(text);
        }
    }
    connection.exec(QStringLiteral("COMMIT"));
}
