#pragma once

#include "messaging/MailslotLinkStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>

class EIniWriteError;
class TGageGrid;
class TMailslotTerminal;

// What the windows do with the settings of CheckIn.ini (data/CheckInOps.h):
// the list grid's column layout, the auto-refresh link and the program's
// message box.

// Hands the stored layout to the list grid; a text the grid cannot read
// leaves its layout as it is. The list keeps the order it is shown in unless
// keep_sort is false (at start-up): then the stored sort applies.
void load_column_states(TGageGrid &grid, bool keep_sort = true);
// Stores the list grid's layout.
void save_column_states(const TGageGrid &grid);

// The auto-refresh link to the check-out stations: the settings window sets
// its switch, the main window shows its state and re-reads its list when it
// asks. Created and destroyed by the program's start-up.
class TRefreshLink : public QObject
{
    Q_OBJECT

public:
    explicit TRefreshLink(QObject *owner = nullptr);
    ~TRefreshLink() override;

    // The terminal's owner (the main window); the link itself while none is set.
    void SetTerminalOwner(QObject *owner) { m_terminal_owner = owner; }
    // The "Auto Refresh" switch as the settings window shows it now.
    bool Switch() const { return m_switch; }
    void SetSwitch(bool on) { m_switch = on; }

    // Starts the link when the switch is on and it is not running yet. Where
    // another counter on this computer owns "CheckOut", this one hears
    // through it, and takes it over when that one ends. Where a program that
    // hands nothing on owns it, the terminal stays and sends, and the status
    // text says why it hears nothing.
    void start_auto_refresh();
    void stop_auto_refresh();
    // Tells the check-out stations to re-read their lists after a check-in;
    // after a lend (lent), the counters and the check-out stations. Nothing
    // while off.
    void send_refresh(bool lent = false);

signals:
    void LinkStatusChanged(const TLinkStatus &status);
    // A frame arrived; RefreshTerminal holds it while the signal runs.
    void NewMessage(QObject *sender, quint32 sender_id, quint16 payload_size);
    // The link stopped hearing through another counter (it took the mailslot
    // over, or hears through a new owner): requests may have been missed.
    void MayHaveMissed();

private:
    bool m_switch = false;
    QPointer<QObject> m_terminal_owner;
};

// The terminal on mailslot "CheckOut", owned by the main window; nil while
// the link is off.
extern TMailslotTerminal *RefreshTerminal;
// The program's link, created by the start-up; the windows are handed it.
extern TRefreshLink *RefreshLink;
// The link's state in words: "Auto refresh: off", "... on", "... on for this
// computer only (why)", "... on through the counter of process N", "... error (why)".
QString link_status_text(const TLinkStatus &status);

// A write of the settings file that the system refused, in the message box:
// "Unable to write to <path>", then the cause and what to do.
void show_write_refused(const EIniWriteError &error);

// The program's message box with caption "Brenmoor", white text and the
// main window's style; returns the modal result.
int show_msg(const QString &title, const QString &body, int message_type);
