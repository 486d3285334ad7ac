#pragma once

#include <QString>

// The main window's two secondary commands, added to its window menu.
constexpr int system_menu_about = 1025;
constexpr int system_menu_settings = 1030;

// Adds the commands whose keyword ("settings", "about") appears anywhere in
// the lower-cased options, after a separator, and stops the maximize command.
void build_system_menu(const QString &options);

// Runs an added command: the settings window or the About box, modally.
void system_menu_command(int command_id);
