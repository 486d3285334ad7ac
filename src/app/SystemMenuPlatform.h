#pragma once

#include <QString>
#include <Qt>

class QWidget;

// What the window menu asks of the windowing system. Implemented once per
// platform.
namespace system_menu_platform {

// The main window's frame.
Qt::WindowFlags window_flags();
// Takes over the main window's events: the maximize command of a restored
// window is ignored, and the window offers no maximize button.
void hook_window_proc(QWidget *window);
// Makes the main window's menu ready for the entries.
void get_system_menu(QWidget *window);
void append_separator();
// The entry runs system_menu_command(command_id) when chosen.
void append_entry(QWidget *window, int command_id, const QString &caption);

} // namespace system_menu_platform
