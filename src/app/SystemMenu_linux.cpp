// The window menu on Linux: the window manager's own menu cannot take
// entries, so the commands sit in a context menu of the main window's top
// band, with keyboard shortcuts shown beside them, and behind the band's
// menu button.

#include "SystemMenu.h"
#include "SystemMenuPlatform.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWindowStateChangeEvent>

namespace {

QPointer<QMenu> system_menu;

// A restored window asked to maximize is put back. The program's own
// showMaximized before the window is first shown still applies, as does
// coming back from the task bar to a maximized state.
bool system_menu_proc(QWidget *window, QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange || !window->isVisible())
        return false;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
    const Qt::WindowStates sized = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((before & sized) || !(window->windowState() & Qt::WindowMaximized))
        return false;
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    return true;
}

class TWindowProc : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWidgetType() && system_menu_proc(static_cast<QWidget *>(watched), event))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// The menu button's tooltip names the entries and their shortcuts, as the
// menu has them now.
class TMenuTip : public QObject
{
public:
    TMenuTip(QMenu *menu, QToolButton *button) : QObject(menu), m_button(button)
    {
        menu->installEventFilter(this);
        update(menu);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged ||
            event->type() == QEvent::ActionRemoved)
            update(static_cast<QMenu *>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void update(const QMenu *menu)
    {
        if (!m_button)
            return;
        QStringList entries;
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QString keys = action->shortcut().toString(QKeySequence::NativeText);
            entries.append(keys.isEmpty() ? action->text()
                                          : QStringLiteral("%1 (%2)").arg(action->text(), keys));
        }
        m_button->setToolTip(QStringLiteral("Menu: ") + entries.join(QStringLiteral(", ")) +
                             QStringLiteral(". Also on a right click on this band."));
    }

    QPointer<QToolButton> m_button;
};

QKeySequence shortcut(int command_id)
{
    switch (command_id) {
    case system_menu_lend:
        return QKeySequence(Qt::CTRL | Qt::Key_L);
    case system_menu_history:
        return QKeySequence(Qt::CTRL | Qt::Key_H);
    case system_menu_settings:
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    case system_menu_who_has_what:
        return QKeySequence(Qt::CTRL | Qt::Key_P);
    case system_menu_about:
        return QKeySequence(Qt::Key_F1);
    default:
        return QKeySequence();
    }
}

} // namespace

namespace system_menu_platform {

Qt::WindowFlags window_flags()
{
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

void hook_window_proc(QWidget *window)
{
    // Nothing changes for a window made with these flags.
    window->setWindowFlags(window_flags());
    window->installEventFilter(new TWindowProc(window));
}

void get_system_menu(QWidget *window)
{
    QWidget *band = window->findChild<QWidget *>(QStringLiteral("TopBand"));
    if (!band)
        band = window;
    auto *menu = new QMenu(band);
    menu->setObjectName(QStringLiteral("SystemMenu"));
    band->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(band, &QWidget::customContextMenuRequested, menu,
                     [band, menu](const QPoint &pos) { menu->popup(band->mapToGlobal(pos)); });
    if (auto *button = window->findChild<QToolButton *>(QStringLiteral("MenuButton"))) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        new TMenuTip(menu, button);
    }
    system_menu = menu;
}

void append_separator()
{
    if (system_menu)
        system_menu->addSeparator();
}

void append_entry(QWidget *window, int command_id, const QString &caption)
{
    if (!system_menu)
        return;
    QAction *action = system_menu->addAction(caption);
    action->setObjectName(QStringLiteral("SystemMenuCommand%1").arg(command_id));
    action->setShortcut(shortcut(command_id));
    action->setShortcutVisibleInContextMenu(true);
    // The shortcuts work anywhere in the main window, not only in the open menu.
    window->addAction(action);
    QObject::connect(action, &QAction::triggered, action,
                     [command_id] { system_menu_command(command_id); });
}

} // namespace system_menu_platform
