#pragma once

#include <QString>

#include <stdexcept>

class QSqlError;

// What went wrong with a database, as far as the user can do something about it.
enum class TDatabaseFault
{
    Other, // nobody foresaw it: the crash reporter shows it
    Busy,
    ReadOnly,
    DiskFull,
    NotADatabase,
    Damaged, // a database file whose content is broken (truncated, overwritten)
    NotAFile,
    Missing,
    Schema,
    NoDriver,
    Unreachable,
    LoginRefused,
    IoError,
    BadSetting, // a setting the program refuses to use: a password in it, an unknown option
    // The connection was lost after COMMIT went out: whether the server
    // stored the transaction is not known.
    OutcomeUnknown,
    NotSetUp,   // the data folder is missing, not writable or holds no databases
    FolderGone, // the folder of open databases went away (a share unmounted)
};

// A database error. what() is the text to show: for a foreseen fault the cause
// and what to do, in the program's own words; otherwise the driver's own text.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &text, TDatabaseFault fault = TDatabaseFault::Other)
        : std::runtime_error(text.toStdString()), m_fault(fault)
    {
    }
    TDatabaseFault fault() const { return m_fault; }
    bool foreseen() const { return m_fault != TDatabaseFault::Other; }
    QString text() const { return QString::fromStdString(what()); }
    // A short title for the message box.
    QString title() const;

private:
    TDatabaseFault m_fault;
};

// The error for a fault with a database, in the program's words; role names
// it ("gages database"), detail adds the driver's text where there is one.
EDatabaseError database_error(TDatabaseFault fault, const QString &role, const QString &database,
                              const QString &detail = {});

// The fault a driver's error tells, for a store named by the setting database.
TDatabaseFault sql_fault(const QSqlError &error, const QString &database);
