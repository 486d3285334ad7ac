#include "DataUnit.h"

#include "CheckInOps.h"
#include "CheckInOutbox.h"
#include "CheckOutTable.h"
#include "DataFolderCheck.h"
#include "DatabaseConnection.h"
#include "GageFilter.h"
#include "GageTable.h"
#include "ServerSetting.h"
#include "StoreDetection.h"
#include "StoreQuery.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

TDataModule1 *DataModule1 = nullptr;

namespace {

// The name the checked-out database has on the gages connection.
const QString log_schema = QStringLiteral("quenby_log");

// The folder a database file lies in, as the user knows it: the data folder
// when it lies there.
QString folder_of(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    return folder == ProgramInfo.DataFolder ? ProgramInfo.DataFolder : folder;
}

// The database files of the settings (a server has no folder to lose). Told
// by the setting alone: every refresh asks, and looking into the files would
// open each of them again.
QStringList database_files(const std::pair<QString, QString> &paths)
{
    QStringList files;
    for (const QString &path : {paths.first, paths.second}) {
        if (!is_postgresql_url(path))
            files << path;
    }
    return files;
}

bool may_write(const QString &path)
{
    return QFileInfo(path).isWritable() && QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

// Refuses a database that cannot be opened, before anything is opened.
void check_database(const TDatabaseConnection &connection, const QString &kind, const QString &path)
{
    switch (detect_store(path)) {
    case TStoreKind::Missing:
        // A folder that is not there is a share not mounted, not a setting to mend.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw EDatabaseError(QStringLiteral("The folder %1 of the %2 cannot be reached: is "
                                                "the network share mounted?")
                                     .arg(folder_of(path), connection.Role()),
                                 TDatabaseFault::FolderGone);
        throw EDatabaseError(QStringLiteral("Cannot find ") + kind +
                                 QStringLiteral(" database \r\n") + path +
                                 QStringLiteral("\r\nCheck Settings Window on System Menu"),
                             TDatabaseFault::Missing);
    case TStoreKind::NotAFile:
        throw database_error(TDatabaseFault::NotAFile, connection.Role(), path);
    case TStoreKind::Access:
        if (!access_driver_available())
            throw database_error(TDatabaseFault::NoDriver, connection.Role(), path);
        return;
    default:
        return;
    }
}

QString pragma(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    return query.exec(sql) && query.next() ? query.value(0).toString() : QString();
}

} // namespace

TDataModule1::TDataModule1(QObject *owner)
    : QObject(owner),
      GagesConnection(new TDatabaseConnection(QStringLiteral("GagesConnection"),
                                              QStringLiteral("gages database"), this)),
      CheckOutConnection(new TDatabaseConnection(QStringLiteral("CheckOutConnection"),
                                                 QStringLiteral("checked-out database"), this)),
      GageMasterTable(new TGageTable(GagesConnection, this)),
      CheckOutTable(new TCheckOutTable(CheckOutConnection, this))
{
    setObjectName(QStringLiteral("DataModule1"));
}

TDataModule1::~TDataModule1()
{
    Close();
}

void TDataModule1::DataModuleCreate()
{
    init_program_info();
    try {
        Open();
    } catch (const EDatabaseError &error) {
        if (!error.foreseen())
            throw;
        m_open_problem = error.text();
        show_plain_message(error.text());
    }
}

void TDataModule1::ShowFirstRows()
{
    take_in([this] { GageMasterTable->TakeInFirst(); });
}

void TDataModule1::TakeInList()
{
    take_in([this] { GageMasterTable->TakeIn(); });
}

void TDataModule1::take_in(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EDatabaseError &error) {
        Close();
        if (!error.foreseen())
            throw;
        show_plain_message(error.text());
    }
}

void TDataModule1::Open(bool read_list)
{
    m_read_list = read_list;
    if (const QString problem = data_folder_problem(); !problem.isEmpty())
        throw database_error(TDatabaseFault::NotSetUp, {}, {}, problem);
    m_paths = load_database_paths();
    const auto &[gages_path, checked_path] = m_paths;
    m_store_warning = network_share_warning({gages_path, checked_path});
    check_database(*GagesConnection, QStringLiteral("Gages"), gages_path);
    GagesConnection->Database = gages_path;
    check_database(*CheckOutConnection, QStringLiteral("Checked Out"), checked_path);
    CheckOutConnection->Database = checked_path;
    GagesConnection->Open();
    CheckOutConnection->Open();
    GageMasterTable->RequireColumns();
    CheckOutTable->Open();
    join_log_to_gages();
    finish_pending();
    // Filter before the first read, so that the whole gage table is never loaded.
    set_filter();
    if (read_list)
        GageMasterTable->OpenInBackground();
    const QStringList files = database_files(m_paths);
    m_writable = std::all_of(files.begin(), files.end(), may_write);
}

void TDataModule1::Close()
{
    // The tables' prepared statements go before their connections do.
    GageMasterTable->Close();
    CheckOutTable->Close();
    GagesConnection->Close();
    CheckOutConnection->Close();
    m_one_unit = false;
    m_gone_folder.clear();
    m_pending_notice.clear();
}

void TDataModule1::Reopen()
{
    Close();
    try {
        Open(m_read_list);
        GageMasterTable->TakeIn();
    } catch (...) {
        Close();
        throw;
    }
}

bool TDataModule1::Ready() const
{
    return GagesConnection->Connected() && CheckOutConnection->Connected() &&
           GageMasterTable->Active() && CheckOutTable->Active();
}

bool TDataModule1::Revive()
{
    const QStringList files = database_files(m_paths);
    const auto missing = std::find_if(files.begin(), files.end(),
                                      [](const QString &file) { return !QFileInfo::exists(file); });
    if (!m_gone_folder.isEmpty()) {
        if (missing != files.end())
            throw database_error(TDatabaseFault::FolderGone, {}, m_gone_folder);
        Reopen();
        return true;
    }
    if (!Ready())
        return false;
    if (missing != files.end()) {
        // The open files would still answer from a share that is gone: the
        // list is emptied rather than kept stale.
        const QString folder = folder_of(*missing);
        Close();
        m_gone_folder = folder;
        throw database_error(TDatabaseFault::FolderGone, {}, folder);
    }
    // SQLite opens a file it may not write read-only, and keeps it so.
    if (!m_writable && std::all_of(files.begin(), files.end(), may_write)) {
        Reopen();
        return true;
    }
    return false;
}

void TDataModule1::RefreshList()
{
    if (Revive())
        return;
    if (Ready()) {
        try {
            // The list read in the background is in before the connection is used.
            GageMasterTable->TakeIn();
            finish_pending();
            GageMasterTable->Refresh();
            return;
        } catch (const EDatabaseError &error) {
            // Waiting for the lock again would only double the wait. Anything
            // else may be mended by opening afresh (a server that restarted),
            // or is then told in plain words (a table that went away).
            if (error.fault() == TDatabaseFault::Busy)
                throw;
        }
    }
    m_read_list = true;
    Reopen();
}

void TDataModule1::join_log_to_gages()
{
    m_one_unit = false;
    CheckOutTable->WriteThrough(nullptr, {});
    if (same_store(GagesConnection->Database, CheckOutConnection->Database)) {
        CheckOutTable->WriteThrough(GagesConnection, {});
        m_one_unit = true;
        return;
    }
    const QSqlDatabase db = GagesConnection->db();
    if (db.driverName() != QLatin1String("QSQLITE") ||
        CheckOutConnection->db().driverName() != QLatin1String("QSQLITE"))
        return;
    // SQLite commits attached files as one, but only in its rollback-journal
    // modes: a file in WAL mode is written in a transaction of its own.
    QSqlQuery attach = prepare_query(
        *GagesConnection, QStringLiteral("ATTACH DATABASE ? AS ") + log_schema, CheckOutConnection);
    attach.addBindValue(CheckOutConnection->Database);
    run_query(*CheckOutConnection, attach);
    const auto wal = [&](const QString &schema) {
        return pragma(db, QStringLiteral("PRAGMA %1.journal_mode").arg(schema))
                   .compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    };
    if (wal(QStringLiteral("main")) || wal(log_schema)) {
        QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE ") + log_schema);
        return;
    }
    CheckOutTable->WriteThrough(GagesConnection, log_schema);
    m_one_unit = true;
}

// Every reader first gives the log the rows a check-in left noted, so that
// the list and the log agree; where it cannot, it says so.
void TDataModule1::finish_pending()
{
    m_pending_notice = TOutbox(*GagesConnection, *CheckOutTable).FinishForReader();
}

void TDataModule1::set_filter()
{
    GageMasterTable->Filter = checked_out_filter();
    GageMasterTable->Filtered = true;
}
