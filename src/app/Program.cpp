#include "Program.h"

#include "AboutUnit.h"
#include "HistoryUnit.h"
#include "MainUnit.h"
#include "SettingsUnit.h"
#include "common/CrashReporter.h"
#include "data/DataUnit.h"

#include <QCoreApplication>
#include <QScreen>

void create_program_objects()
{
    // Each reference is set before its object's creation step runs, so the
    // steps can reach the objects created before them. A failing step is
    // reported and start-up goes on.
    DataModule1 = new TDataModule1(QCoreApplication::instance());
    crash_reporter::guard([] { DataModule1->DataModuleCreate(); });
    MainForm = new TMainForm;
    crash_reporter::guard([] { MainForm->FormCreate(); });
    SettingsForm = new TSettingsForm(MainForm);
    crash_reporter::guard([] { SettingsForm->FormCreate(); });
    AboutBox = new TAboutBox(MainForm);
    crash_reporter::guard([] { AboutBox->FormCreate(); });
    // The list was read while the windows were built; the first paint shows it.
    crash_reporter::guard([] { DataModule1->TakeInList(); });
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
    delete AboutBox;
    AboutBox = nullptr;
    delete SettingsForm;
    SettingsForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
    delete DataModule1;
    DataModule1 = nullptr;
}
