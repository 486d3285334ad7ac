// The program's entry: creates the long-lived objects in order and runs the event loop.

#include "MainUnit.h"
#include "SettingsUnit.h"
#include "common/CrashReporter.h"
#include "data/DataUnit.h"

#include <QScreen>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));

    // Each reference is set before its object's creation step runs, so the
    // steps can reach the objects created before them.
    DataModule1 = new TDataModule1(&application);
    crash_reporter::guard([] { DataModule1->DataModuleCreate(); });
    MainForm = new TMainForm;
    crash_reporter::guard([] { MainForm->FormCreate(); });
    SettingsForm = new TSettingsForm(MainForm);
    crash_reporter::guard([] { SettingsForm->FormCreate(); });
    crash_reporter::prepare_fatal_report();

    // Without a window manager nothing maximizes; the screen's size stands in.
    MainForm->setGeometry(MainForm->screen()->availableGeometry());
    MainForm->showMaximized();
    const int result = TApplication::exec();
    delete SettingsForm;
    SettingsForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
    return result;
}
