#pragma once

#include "IniFile.h"

#include <QString>
#include <QStringList>

#include <utility>

class TMailslotTerminal;

// Settings file CheckIn.ini in the data folder. Every routine opens the file,
// does its one job and closes it again; nothing is cached, so stations that
// share the data folder see each other's changes. A write the system refuses
// raises EIniWriteError.

QString settings_file_path();

// (gages_path, checked_path), made absolute against the data folder.
std::pair<QString, QString> load_database_paths();
void save_database_paths(const QString &gages_text, const QString &checked_text);

QStringList load_users();
// Replaces the stored names with the given lines, in order: blank lines are
// skipped, names trimmed, a repeat (any case) written once.
void save_users(const QStringList &lines);
// False for a name an INI key cannot hold.
bool valid_user_name(const QString &name);
// The first of the texts that the settings file's encoding has no bytes for
// (a Windows-1252 file cannot hold "Łukasz"); empty when it holds them all.
QString settings_cannot_hold(const QStringList &texts);

bool load_auto_refresh();
void save_auto_refresh(bool on);

// The list grid's saved column layout, as stored text.
QString read_column_states();
void write_column_states(const QString &text);
// Hands the stored layout to the main window's list grid; a text the grid
// cannot read leaves its layout as it is.
void load_column_states();
// Stores the main window's list grid layout.
void save_column_states();

// The auto-refresh link to the check-out stations: the terminal on mailslot
// "CheckOut", owned by the main window; nil while the link is off.
extern TMailslotTerminal *RefreshTerminal;
// Starts the link when the settings window's "Auto Refresh" box is checked and
// it is not running yet. When another program on this machine owns "CheckOut",
// EMailslotServerError reaches the caller and the terminal stays: it sends but
// hears nothing.
void start_auto_refresh();
void stop_auto_refresh();
// Tells the check-out stations to re-read their lists; nothing while off.
void send_refresh();

// The program's message box with caption "Brenmoor", white text and the
// main window's style; returns the modal result.
int show_msg(const QString &title, const QString &body, int message_type);
