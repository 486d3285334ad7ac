/*
 * Connects the windows to the CheckIn.ini settings and to the auto-refresh terminal. The layout
 * helpers pass column states between the grid and the stored settings. TRefreshLink creates the
 * one global RefreshTerminal in start_auto_refresh, forwards its frames and status changes as its
 * own signals, and deletes it in stop_auto_refresh or its destructor. send_refresh does nothing
 * while RefreshTerminal is null. show_msg builds the styled box that show_write_refused also uses.
 */
#include "CheckInOpsUI.h"

#include "GageGrid.h"
#include "RefreshFailureText.h"
#include "Style.h"
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "messaging/MailslotTerminal.h"
#include "messaging/RefreshRequest.h"

#include <utility>

void load_column_states(TGageGrid &grid, bool keep_sort)
{
    grid.SetColumnStates(read_column_states(), keep_sort);
}

void save_column_states(const TGageGrid &grid)
{
    write_column_states(grid.ColumnStates());
}

TMailslotTerminal *RefreshTerminal = nullptr;
TRefreshLink *RefreshLink = nullptr;

TRefreshLink::TRefreshLink(QObject *owner) : QObject(owner) {}

TRefreshLink::~TRefreshLink()
{
    stop_auto_refresh();
}

void TRefreshLink::start_auto_refresh()
{
    // A second call while a terminal exists returns here, so it never makes a second terminal or
    // duplicate connections.
    if (!m_switch || RefreshTerminal)
        return;
    // The owner is held in a QPointer, which goes null when it is destroyed; the link itself is
    // the parent then.
    RefreshTerminal = new TMailslotTerminal(m_terminal_owner ? m_terminal_owner.data()
                                                             : static_cast<QObject *>(this));
    RefreshTerminal->SetOnNewMessage(
        [this](QObject *sender, quint32 id, quint16 size) { emit NewMessage(sender, id, size); });
    connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, this,
            &TRefreshLink::LinkStatusChanged);
    // Reports the current status at once, since the connection above reports only later changes.
    emit LinkStatusChanged(RefreshTerminal->LinkStatus());
    // A counter that took the mailslot over, or hears through a new owner,
    // may have missed requests while nobody owned it.
    connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, this,
            [this, through = false](const TLinkStatus &status) mutable {
                // through keeps the previous status in this lambda. ThroughOwner then On emits
                // MayHaveMissed, ThroughOwner then Error does not, and On then On does not.
                const bool was = std::exchange(through, status.State == TLinkState::ThroughOwner);
                if (was && status.State != TLinkState::Error)
                    emit MayHaveMissed();
            });
    // Where this station hears nothing, the status line says why; it still sends.
    join_refresh_mailslot(*RefreshTerminal);
}

void TRefreshLink::stop_auto_refresh()
{
    if (!RefreshTerminal)
        return;
    delete RefreshTerminal;
    RefreshTerminal = nullptr;
    emit LinkStatusChanged(TLinkStatus());
}

void TRefreshLink::send_refresh(bool lent)
{
    if (!RefreshTerminal)
        return;
    // Stops at the first request that fails: its text, if any, is shown and the remaining requests
    // are not sent.
    for (const QByteArray &request : refresh_requests(lent)) {
        if (const auto failure = send_refresh_request(*RefreshTerminal, request)) {
            if (const QString text = refresh_failure_text(failure->Kind); !text.isEmpty())
                show_plain_message(text);
            return;
        }
    }
}

QString link_status_text(const TLinkStatus &status)
{
    // Off, and any State not listed, fall through to the "off" text after the switch.
    switch (status.State) {
    case TLinkState::Off:
        break;
    case TLinkState::On:
        return QStringLiteral("Auto refresh: on");
    case TLinkState::ThisComputerOnly:
        return QStringLiteral("Auto refresh: on for this computer only (%1)").arg(status.Reason);
    case TLinkState::ThroughOwner: {
        const QString through = QStringLiteral("Auto refresh: on through the counter of process %1")
                                    .arg(status.OwnerProcess);
        // A Reason is added only when it is not empty.
        return status.Reason.isEmpty()
                   ? through
                   : through + QStringLiteral(", for this computer only (%1)").arg(status.Reason);
    }
    case TLinkState::Error:
        return QStringLiteral("Auto refresh: error (%1)").arg(status.Reason);
    }
    return QStringLiteral("Auto refresh: off");
}

int show_msg(const QString &title, const QString &body, int message_type)
{
    TMy box;
    box.setMyStylebook(use_quenby_style());
    box.setTextColor(0xFFFFFFFF);
    box.setTitleCaption(QStringLiteral("Brenmoor"));
    return box.Mess(title, body, message_type);
}

void show_write_refused(const EIniWriteError &error)
{
    // what() becomes the title and cause() the body; the modal result is ignored.
    show_msg(QString::fromStdString(error.what()), error.cause(), 0);
}
