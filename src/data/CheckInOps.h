#pragma once

#include "IniFile.h"

#include <QString>
#include <QStringList>

#include <utility>

// Settings file CheckIn.ini in the data folder. Every routine opens the file,
// does its one job and closes it again; nothing is cached, so stations that
// share the data folder see each other's changes. A write the system refuses
// raises EIniWriteError.

QString settings_file_path();

// (gages_path, checked_path), made absolute against the data folder.
std::pair<QString, QString> load_database_paths();
void save_database_paths(const QString &gages_text, const QString &checked_text);

// The stored operator names; names no operator may have (a control
// character, say) are left out, with a plain message naming them.
QStringList load_users();
// Replaces the stored names with the given lines, in order: blank lines are
// skipped, names trimmed, a repeat (any case) written once.
void save_users(const QStringList &lines);
// Stores the names as edited from `opened`, the names the file held when the
// editing began: names the edit took out go, and so do names another station
// took out meanwhile; names the file gained meanwhile stay, after the edited
// ones. Lines are read as save_users reads them.
void save_users(const QStringList &lines, const QStringList &opened);
// The log's GageUser column holds this many characters in an Access file.
constexpr int max_user_name_length = 255;
// False for a name an INI key or the log cannot hold.
bool valid_user_name(const QString &name);
// The first of the texts that the settings file's encoding has no bytes for
// (a Windows-1252 file cannot hold "Łukasz"); empty when it holds them all.
QString settings_cannot_hold(const QStringList &texts);

bool load_auto_refresh();
void save_auto_refresh(bool on);

// The days a gage may be out before the list marks it (OverdueDays):
// default_overdue_days when the key is missing or no whole number, 0 (no
// mark) for a number below 1.
int load_overdue_days();
void save_overdue_days(int days);

// The list grid's saved column layout, as stored text.
QString read_column_states();
void write_column_states(const QString &text);
