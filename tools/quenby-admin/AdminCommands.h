#pragma once

#include <QStringList>
#include <QTextStream>

// One command of quenby-admin: its arguments after the command word, and the
// two output streams. Returns the process's exit status.
struct TAdminContext
{
    QStringList arguments;
    QTextStream &out;
    QTextStream &err;
};

// Exit statuses shared by every command.
enum TAdminStatus
{
    StatusOk = 0,
    StatusFailed = 1,
    StatusBadArguments = 2,
};

// A command's "--user NAME" and the arguments around it, in order.
struct TUserArguments
{
    QString user;
    QStringList rest;
};
TUserArguments split_user_argument(const QStringList &arguments);

// One line on stderr when the settings name SQLite files on a network file system.
void warn_of_network_share(TAdminContext &context);

class TGageTable;
// Opens the checked-out list on the table's connection, as Quenby reads it;
// false, with the cause told, when a database fails.
bool open_checked_out_list(TAdminContext &context, TGageTable &table);

int command_init(TAdminContext &context);
int command_demo(TAdminContext &context);
int command_list(TAdminContext &context);
// Exit status 0 when every gage was found, 1 when one was not or a database
// failed, 2 on bad arguments (then nothing is written).
int command_checkin(TAdminContext &context);
