#pragma once

#include <QObject>

class TDatabaseConnection;
class TGageTable;
class TCheckOutTable;

// Owns the two database connections and the two tables the program works on.
class TDataModule1 : public QObject
{
    Q_OBJECT

public:
    explicit TDataModule1(QObject *owner = nullptr);
    ~TDataModule1() override;

    // Fills the program identity, finds both databases and opens everything;
    // the list's rows are read in the background until
    // GageMasterTable->TakeIn(). Missing files are told to the user; other
    // failures are thrown.
    void DataModuleCreate();
    void set_filter();

    TDatabaseConnection *GagesConnection;
    TDatabaseConnection *CheckOutConnection;
    TGageTable *GageMasterTable;
    TCheckOutTable *CheckOutTable;
};

extern TDataModule1 *DataModule1;
