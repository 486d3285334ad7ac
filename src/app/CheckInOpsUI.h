#pragma once

#include <QString>

class EIniWriteError;
class TMailslotTerminal;
struct TLinkStatus;

// What the windows do with the settings of CheckIn.ini (data/CheckInOps.h):
// the list grid's column layout, the auto-refresh link and the program's
// message box.

// Hands the stored layout to the main window's list grid; a text the grid
// cannot read leaves its layout as it is. The list keeps the order it is
// shown in unless keep_sort is false (at start-up): then the stored sort applies.
void load_column_states(bool keep_sort = true);
// Stores the main window's list grid layout.
void save_column_states();

// The auto-refresh link to the check-out stations: the terminal on mailslot
// "CheckOut", owned by the main window; nil while the link is off.
extern TMailslotTerminal *RefreshTerminal;
// Starts the link when the settings window's "Auto Refresh" box is checked and
// it is not running yet. Where another counter on this computer owns
// "CheckOut", this one hears through it, and takes it over when that one
// ends. Where a program that hands nothing on owns it, the terminal stays and
// sends, and the status text says why it hears nothing. The main window's
// status text follows the link from here on.
void start_auto_refresh();
void stop_auto_refresh();
// Tells the check-out stations to re-read their lists; nothing while off.
void send_refresh();
// The link's state in words: "Auto refresh: off", "... on", "... on for this
// computer only (why)", "... on through the counter of process N", "... error (why)".
QString link_status_text(const TLinkStatus &status);

// A write of the settings file that the system refused, in the message box:
// "Unable to write to <path>", then the cause and what to do.
void show_write_refused(const EIniWriteError &error);

// The program's message box with caption "Brenmoor", white text and the
// main window's style; returns the modal result.
int show_msg(const QString &title, const QString &body, int message_type);
