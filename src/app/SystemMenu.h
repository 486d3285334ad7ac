#pragma once

#include <QString>
#include <Qt>

#include <functional>

class QWidget;

// The main window's secondary commands, added to its window menu.
constexpr int system_menu_about = 1025;
constexpr int system_menu_settings = 1030;
constexpr int system_menu_history = 1040;
constexpr int system_menu_lend = 1050;
constexpr int system_menu_who_has_what = 1051;
constexpr int system_menu_overdue = 1052;
constexpr int system_menu_receipt = 1053;

// Adds to the window's menu the commands whose keyword ("lend", "history",
// "settings", "about", "reports") appears anywhere in the lower-cased options, after a
// separator, and stops the maximize command.
void build_system_menu(QWidget *window, const QString &options);

// The frame the main window is made with, as the window menu wants it (no
// maximize button where the menu cannot stop a maximize). Made so from the
// start: new flags on a styled window restyle every child.
Qt::WindowFlags system_menu_window_flags();

// Runs an added command through the handler the program's start-up sets:
// the Lend window, the history window, or the settings window or the
// About box, modally.
void system_menu_command(int command_id);
void set_system_menu_handler(std::function<void(int command_id)> handler);
