/*
 * Adds the main window's secondary commands to its window menu and routes chosen ones to one
 * handler. build_system_menu asks the platform layer to hook the window and ready its menu, then
 * appends a separator and each wanted entry, recording which were added. system_menu_command
 * passes a command on only if its entry was added and a handler has been set with
 * set_system_menu_handler.
 */
#include "SystemMenu.h"

#include "SystemMenuPlatform.h"

#include <utility>

namespace {

struct TEntry
{
    const char *keyword;
    int command_id;
    const char *caption;
    // Set by the latest build_system_menu call; system_menu_command refuses commands whose entry
    // is false.
    bool added;
};

// Appended in this order.
TEntry entries[] = {
    {"lend", system_menu_lend, "Lend...", false},
    {"history", system_menu_history, "History...", false},
    {"reports", system_menu_who_has_what, "Who Has What...", false},
    {"reports", system_menu_overdue, "Overdue Gages...", false},
    {"reports", system_menu_receipt, "Return Receipt...", false},
    {"settings", system_menu_settings, "Settings", false},
    {"about", system_menu_about, "About...", false},
};

// Empty until set_system_menu_handler runs; commands arriving earlier are dropped.
std::function<void(int)> command_handler;

// An id that matches no entry counts as not added.
bool added(int command_id)
{
    for (const TEntry &entry : entries) {
        if (entry.command_id == command_id)
            return entry.added;
    }
    return false;
}

} // namespace

void build_system_menu(QWidget *window, const QString &options)
{
    system_menu_platform::hook_window_proc(window);
    system_menu_platform::get_system_menu(window);
    system_menu_platform::append_separator();
    const QString wanted = options.toLower();
    for (TEntry &entry : entries) {
        // Every entry is reassigned on each call, so a second build with other options forgets
        // earlier choices. Options "Lend, Reports" lower-case to "lend, reports" and add Lend plus
        // all three report entries.
        entry.added = wanted.contains(QLatin1String(entry.keyword));
        if (entry.added)
            system_menu_platform::append_entry(window, entry.command_id,
                                               QString::fromLatin1(entry.caption));
    }
}

Qt::WindowFlags system_menu_window_flags()
{
    return system_menu_platform::window_flags();
}

void system_menu_command(int command_id)
{
    if (added(command_id) && command_handler)
        command_handler(command_id);
}

void set_system_menu_handler(std::function<void(int command_id)> handler)
{
    command_handler = std::move(handler);
}
