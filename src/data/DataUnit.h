#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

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

    // Fills the program identity and opens everything (Open); what stops the
    // opening is told to the user with the plain message dialog.
    void DataModuleCreate();
    // Shows the first screenful of the rows DataModuleCreate started to read,
    // while the rest are still being read (ShowFirstRows), or all of them
    // (TakeInList); a failed read is told like a failed opening, and leaves
    // everything closed.
    void ShowFirstRows();
    void TakeInList();
    void set_filter();

    // Finds both databases from the settings file and opens everything; the
    // list's rows are read in the background until GageMasterTable->TakeIn(),
    // or not at all without read_list (check-ins need no list).
    // Throws EDatabaseError; what was opened before the error stays open.
    void Open(bool read_list = true);
    // Closes both tables and connections.
    void Close();
    // Closes and opens again as the last Open did (a server that restarted
    // leaves connections that fail at their next statement).
    void Reopen();
    // Everything open and the list read: nothing to reopen.
    bool Ready() const;
    // Re-reads the list; first reopens what is closed or failed, from the
    // paths the settings file holds now. A failed reopening leaves everything
    // closed and the list empty, and throws.
    void RefreshList();
    // Mends what changed under open connections, before a refresh or a
    // check-in: database files that went away (a share unmounted, a folder
    // removed) close everything and throw FolderGone, until they are back;
    // files opened while they were read-only are opened again once they may
    // be written. True when it opened everything again.
    bool Revive();
    // What stopped the opening at start-up, as told to the user; empty when
    // nothing did.
    QString OpenProblem() const { return m_open_problem; }

    // Whether a release and its log row are written in one transaction of
    // the gages connection (the checked-out database is attached to it, or is
    // the same store).
    bool OneUnitOfWork() const { return m_one_unit; }
    // The (gages, checked-out) paths the last opening was asked to open.
    std::pair<QString, QString> Paths() const { return m_paths; }
    // What the last opening warns of: SQLite files on a network file system
    // (one line); empty when nothing.
    QString StoreWarning() const { return m_store_warning; }
    // Returns whose log rows could not be written at the last opening or
    // re-read (see TOutbox::FinishForReader); empty when none wait.
    QString PendingNotice() const { return m_pending_notice; }

    TDatabaseConnection *GagesConnection;
    TDatabaseConnection *CheckOutConnection;
    TGageTable *GageMasterTable;
    TCheckOutTable *CheckOutTable;

private:
    void take_in(const std::function<void()> &step);
    void join_log_to_gages();
    void finish_pending();

    bool m_one_unit = false;
    bool m_read_list = true;
    // Every database file and its folder could be written at the last opening.
    bool m_writable = true;
    // The folder of database files that went away; empty while none did.
    QString m_gone_folder;
    QString m_open_problem;
    std::pair<QString, QString> m_paths;
    QString m_store_warning;
    QString m_pending_notice;
};

extern TDataModule1 *DataModule1;
