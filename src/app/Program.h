#pragma once

// The program's long-lived objects: the data module, the auto-refresh link,
// the main window, the settings window and the About box, created in that
// order, each reached through its process-wide pointer, and wired together
// here: no window reaches into another. fonts, when given, is waited for
// before the first window is made.
class TFontSetUp;
void create_program_objects(TFontSetUp *fonts = nullptr);
void destroy_program_objects();

// The window menu's command: creates the history window when first needed,
// opens it on the current databases and brings it to the front.
void show_history();

// What the window menu's commands run: the Lend window, the history window,
// or the settings window or the About box modally where it exists.
void run_system_menu_command(int command_id);
