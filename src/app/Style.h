#pragma once

#include <QString>

// The program's style sheet, shared by the main window, the settings window
// and the message box.
QString quenby_style_sheet();
