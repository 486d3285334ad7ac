#include "CheckInOpsUI.h"

#include "GageGrid.h"
#include "MainUnit.h"
#include "SettingsUnit.h"
#include "Style.h"
#include "common/MymessageFMX.h"
#include "data/CheckInOps.h"
#include "messaging/MailslotTerminal.h"
#include "messaging/RefreshRequest.h"

#include <QCheckBox>

#include <utility>

void load_column_states(bool keep_sort)
{
    if (MainForm)
        MainForm->TMSFMXGrid1->SetColumnStates(read_column_states(), keep_sort);
}

void save_column_states()
{
    if (MainForm)
        write_column_states(MainForm->TMSFMXGrid1->ColumnStates());
}

TMailslotTerminal *RefreshTerminal = nullptr;

void start_auto_refresh()
{
    if (!MainForm || !SettingsForm || !SettingsForm->RefreshCheckBox->isChecked() ||
        RefreshTerminal)
        return;
    RefreshTerminal = new TMailslotTerminal(MainForm);
    RefreshTerminal->SetOnNewMessage(MainForm, &TMainForm::MailslotTerminal1NewMessage);
    QObject::connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, MainForm,
                     &TMainForm::ShowLinkStatus);
    MainForm->ShowLinkStatus(RefreshTerminal->LinkStatus());
    // A counter that took the mailslot over, or hears through a new owner,
    // may have missed requests while nobody owned it: it reads its list once.
    QObject::connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, MainForm,
                     [through = false](const TLinkStatus &status) mutable {
                         const bool was =
                             std::exchange(through, status.State == TLinkState::ThroughOwner);
                         if (was && status.State != TLinkState::Error)
                             MainForm->refresh_list();
                     });
    // Broadcasts go to "CheckOut" on every machine of the workgroup. Where
    // another counter of this computer owns it, this one hears through it.
    try {
        RefreshTerminal->SetMailslotName(refresh_mailslot);
    } catch (const EMailslotServerError &) {
        // The status line says why this station hears nothing; it still sends.
    }
    RefreshTerminal->SetInterval(2500);
}

void stop_auto_refresh()
{
    if (!RefreshTerminal)
        return;
    delete RefreshTerminal;
    RefreshTerminal = nullptr;
    if (MainForm)
        MainForm->ShowLinkStatus(TLinkStatus());
}

void send_refresh()
{
    if (!RefreshTerminal)
        return;
    RefreshTerminal->SetMailslotName(refresh_mailslot);
    RefreshTerminal->WriteMessage(refresh_after_check_in.constData(),
                                  quint16(refresh_after_check_in.size()));
}

QString link_status_text(const TLinkStatus &status)
{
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
    box.setMyStylebook(quenby_style_sheet());
    box.setTextColor(0xFFFFFFFF);
    box.setTitleCaption(QStringLiteral("Brenmoor"));
    return box.Mess(title, body, message_type);
}

void show_write_refused(const EIniWriteError &error)
{
    show_msg(QString::fromStdString(error.what()), error.cause(), 0);
}
