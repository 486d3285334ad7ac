#pragma once

// The program's long-lived objects, created and destroyed as the program does
// it, over a data folder the test has set up beforehand.

#include "Fixtures.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/SettingsUnit.h"
#include "data/DataUnit.h"

#include <QTest>

class TProgramFixture
{
public:
    explicit TProgramFixture(const TDataFolderFixture &)
    {
        create_program_objects();
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    }
    ~TProgramFixture() { destroy_program_objects(); }
    TProgramFixture(const TProgramFixture &) = delete;
    TProgramFixture &operator=(const TProgramFixture &) = delete;

    TDataModule1 &module() const { return *DataModule1; }
    TMainForm &main() const { return *MainForm; }
    // The settings window with its controls made, whether it was opened or not.
    TSettingsForm &settings() const
    {
        SettingsForm->ensure_built();
        return *SettingsForm;
    }

    // Clicks the first cell of the grid row (1: the first data row).
    static void click_row(int grid_row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TGageGrid &grid = *MainForm->TMSFMXGrid1;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers,
                          grid.visualRect(grid.model()->index(grid_row - 1, 0)).center());
    }
};
