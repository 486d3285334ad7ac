#include "DataUnit.h"

#include "CheckInOps.h"
#include "CheckOutTable.h"
#include "DatabaseConnection.h"
#include "GageTable.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"

TDataModule1 *DataModule1 = nullptr;

namespace {

// Tells the user why a database cannot be used; true when it can.
bool check_database(const QString &kind, const QString &path)
{
    switch (detect_store(path)) {
    case TStoreKind::Missing:
        show_plain_message(QStringLiteral("Cannot find ") + kind +
                           QStringLiteral(" database \r\n") + path +
                           QStringLiteral("\r\nCheck Settings Window on System Menu"));
        return false;
    case TStoreKind::Access:
        if (!access_driver_available()) {
            show_plain_message(
                QStringLiteral("The ") + kind + QStringLiteral(" database \r\n") + path +
                QStringLiteral("\r\nis a Microsoft Access file, and this computer has no Access "
                               "database driver.\r\nExport its tables to an SQLite file (for "
                               "example with mdb-export and sqlite3) and choose that file in the "
                               "Settings Window on System Menu"));
            return false;
        }
        return true;
    default:
        return true;
    }
}

} // namespace

TDataModule1::TDataModule1(QObject *owner)
    : QObject(owner),
      GagesConnection(new TDatabaseConnection(QStringLiteral("GagesConnection"), this)),
      CheckOutConnection(new TDatabaseConnection(QStringLiteral("CheckOutConnection"), this)),
      GageMasterTable(new TGageTable(GagesConnection, this)),
      CheckOutTable(new TCheckOutTable(CheckOutConnection, this))
{
    setObjectName(QStringLiteral("DataModule1"));
}

TDataModule1::~TDataModule1()
{
    // The tables' prepared statements go before their connections do.
    CheckOutTable->Close();
    GageMasterTable->Close();
}

void TDataModule1::DataModuleCreate()
{
    init_program_info();
    const auto [gages_path, checked_path] = load_database_paths();
    if (!check_database(QStringLiteral("Gages"), gages_path))
        return;
    GagesConnection->Database = gages_path;
    if (!check_database(QStringLiteral("Checked Out"), checked_path))
        return;
    CheckOutConnection->Database = checked_path;
    GagesConnection->Open();
    CheckOutConnection->Open();
    // Filter before the first read, so that the whole gage table is never loaded.
    set_filter();
    GageMasterTable->OpenInBackground();
    CheckOutTable->Open();
}

void TDataModule1::set_filter()
{
    GageMasterTable->Filter = QStringLiteral("(CheckedOut=1) and (Active=True)");
    GageMasterTable->Filtered = true;
    GageMasterTable->Refresh();
}
