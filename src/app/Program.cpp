#include "Program.h"

#include "AboutUnit.h"
#include "CheckInOpsUI.h"
#include "FontSetUp.h"
#include "GageGrid.h"
#include "HistoryUnit.h"
#include "LendUnit.h"
#include "MainUnit.h"
#include "ReportCommands.h"
#include "SettingsUnit.h"
#include "Style.h"
#include "SystemMenu.h"
#include "common/CrashReporter.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>

namespace {

// Takes in the rest of the list once the first picture is up: right after the
// list's first paint, or at the first key or click should that come sooner, so
// that whatever the operator does finds the whole list.
class TRestOfList : public QObject
{
public:
    explicit TRestOfList(QWidget *list) : QObject(list), m_list(list)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (operator_acts(event->type())) {
            take_in();
        } else if (watched == m_list && event->type() == QEvent::Paint && !m_posted) {
            m_posted = true;
            // Behind whatever else is waiting: the first picture comes first.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
        return false;
    }

protected:
    void customEvent(QEvent *) override { take_in(); }

private:
    // A key or a click; the pointer merely passing over the window is not.
    static bool operator_acts(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
        }
    }

    void take_in()
    {
        if (m_done)
            return;
        m_done = true;
        QCoreApplication::instance()->removeEventFilter(this);
        crash_reporter::guard([] { DataModule1->TakeInList(); });
        deleteLater();
    }

    QWidget *m_list;
    bool m_posted = false;
    bool m_done = false;
};

} // namespace

void create_program_objects(TFontSetUp *fonts)
{
    // Each reference is set before its object's creation step runs, so the
    // steps can reach the objects created before them. A failing step is
    // reported and start-up goes on. The look comes first, so that no window
    // is polished twice.
    use_quenby_style();
    DataModule1 = new TDataModule1(QCoreApplication::instance());
    crash_reporter::guard([] { DataModule1->DataModuleCreate(); });
    RefreshLink = new TRefreshLink(QCoreApplication::instance());
    set_system_menu_handler(run_system_menu_command);
    if (fonts)
        fonts->Wait();
    MainForm = new TMainForm(DataModule1, RefreshLink);
    RefreshLink->SetTerminalOwner(MainForm);
    crash_reporter::guard([] { MainForm->FormCreate(); });
    SettingsForm = new TSettingsForm(DataModule1, RefreshLink, MainForm);
    // The settings window fills the operator box and opens for more names.
    QObject::connect(SettingsForm, &TSettingsForm::OperatorsChanged, MainForm,
                     &TMainForm::SetOperators);
    QObject::connect(SettingsForm, &TSettingsForm::DatabasesChanged, MainForm,
                     &TMainForm::refresh_list);
    QObject::connect(MainForm, &TMainForm::OperatorsWanted, SettingsForm,
                     &TSettingsForm::ExecAtOperators);
    crash_reporter::guard([] { SettingsForm->FormCreate(); });
    QObject::connect(SettingsForm, &TSettingsForm::OverdueDaysSaved, MainForm,
                     &TMainForm::ShowOverdueDays);
    AboutBox = new TAboutBox(MainForm);
    crash_reporter::guard([] { AboutBox->FormCreate(); });
    // The Lend window, made when first asked for (start-up does not wait for
    // it), lends as the operator picked at the counter; after a lend the
    // counter's list and the other stations follow, and it follows every
    // re-read of the counter's list.
    make_lend_form = [] {
        auto *form = new TLendForm(
            DataModule1, [] { return MainForm->get_user(); }, MainForm);
        QObject::connect(form, &TLendForm::Lent, MainForm, [] {
            MainForm->refresh_list();
            RefreshLink->send_refresh(true);
        });
        QObject::connect(DataModule1->GageMasterTable, &QAbstractItemModel::modelReset, form,
                         [form] {
                             if (form->isVisible())
                                 form->RefreshList();
                         });
        return form;
    };
    // The list was read while the windows were built: the first paint shows
    // its first screenful, and the rest follow at once.
    crash_reporter::guard([] { DataModule1->ShowFirstRows(); });
    new TRestOfList(MainForm->TMSFMXGrid1->viewport());
    crash_reporter::prepare_fatal_report();

    // Without a window manager nothing maximizes; the screen's size stands in.
    MainForm->setGeometry(MainForm->screen()->availableGeometry());
    MainForm->showMaximized();
}

void destroy_program_objects()
{
    // The dialogs and the history window are children of the main window:
    // they go first, by name.
    delete HistoryForm;
    HistoryForm = nullptr;
    delete LendForm;
    LendForm = nullptr;
    make_lend_form = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete SettingsForm;
    SettingsForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
    delete RefreshLink;
    RefreshLink = nullptr;
    set_system_menu_handler(nullptr);
    delete DataModule1;
    DataModule1 = nullptr;
}

void show_history()
{
    if (!HistoryForm)
        HistoryForm = new THistoryForm(DataModule1, MainForm);
    if (!HistoryForm->OpenHistory())
        return;
    HistoryForm->show();
    HistoryForm->raise();
    HistoryForm->activateWindow();
}

void run_system_menu_command(int command_id)
{
    if (command_id == system_menu_lend)
        show_lend();
    else if (command_id == system_menu_history)
        show_history();
    else if (command_id == system_menu_who_has_what)
        print_who_has_what(DataModule1, MainForm);
    else if (command_id == system_menu_overdue)
        print_overdue(DataModule1, MainForm);
    else if (command_id == system_menu_receipt)
        print_receipt(MainForm ? MainForm->LastReceipt() : nullptr, MainForm);
    else if (command_id == system_menu_settings && SettingsForm)
        SettingsForm->exec();
    else if (command_id == system_menu_about && AboutBox)
        AboutBox->exec();
}
