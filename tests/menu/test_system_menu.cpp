/*
 * Exercises the main window's system menu and its window-state rules through Qt Test. The TWindows
 * fixture creates the program's global MainForm and SettingsForm over a private data folder and
 * installs run_system_menu_command as the menu handler, so menu entries, shortcuts and
 * system_menu_command all reach the real commands. Helpers find the menu by its object name and
 * read its entries. modal_opened_by drives a modal window from a timer so that a blocking command
 * can return. Each test builds its own TWindows or TMainForm and tears it down before it returns.
 */
#include "EventMarker.h"
#include "Fixtures.h"
#include "TestMain.h"
#include "app/AboutUnit.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/SettingsUnit.h"
#include "app/SystemMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// The main window and the settings window only, over a data folder of the
// test's own: the menu needs no data module, the About box must be able to be
// missing, and the window must not be shown maximized yet.
class TWindows
{
public:
    // m_fixture is constructed before this body runs, so the data folder is in place before either
    // FormCreate. The handler is set before the forms exist, so any command they raise goes
    // through run_system_menu_command.
    TWindows()
    {
        set_system_menu_handler(run_system_menu_command);
        MainForm = new TMainForm;
        MainForm->FormCreate();
        SettingsForm = new TSettingsForm(nullptr, nullptr, MainForm);
        SettingsForm->FormCreate();
    }
    // Runs before m_fixture is destroyed, so the program objects go while their data folder still
    // exists.
    ~TWindows() { destroy_program_objects(); }
    TWindows(const TWindows &) = delete;
    TWindows &operator=(const TWindows &) = delete;

    TMainForm &main() const { return *MainForm; }

    // A fixed restored geometry gives the maximize tests a known rectangle to compare against. If
    // the wait fails, QVERIFY returns only from this helper.
    void show_normal() const
    {
        MainForm->setGeometry(100, 100, 800, 500);
        MainForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    }

private:
    TDataFolderFixture m_fixture;
};

// Returns null when the form has no child named SystemMenu.
QMenu *system_menu(const TMainForm &form)
{
    return form.findChild<QMenu *>(QStringLiteral("SystemMenu"));
}

// Separators read as "-", so a menu of one separator followed by Settings gives {"-", "Settings"}.
QStringList entry_captions(const QMenu *menu)
{
    QStringList captions;
    for (const QAction *action : menu->actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

// Returns the first action whose text matches exactly, or null if there is none. The menu itself
// must exist.
QAction *entry(const TMainForm &form, const QString &caption)
{
    for (QAction *action : system_menu(form)->actions()) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

// Runs `open`, which should show a modal window; records which window became
// the active modal one and closes it with Escape.
QWidget *modal_opened_by(const std::function<void()> &open)
{
    // A QPointer, so a window deleted when it closes reads back as null rather than dangling.
    QPointer<QWidget> seen;
    QTimer timer;
    timer.setInterval(10);
    // open() is expected to block in the modal window's own event loop, where this timer fires.
    // Escape then closes the window so that open() can return. If open() shows nothing modal and
    // returns at once, no event loop runs between start and return, the timer never fires, and the
    // result is null.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer.stop();
            seen = modal;
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    timer.start();
    open();
    return seen;
}

} // namespace

class TestSystemMenu : public QObject
{
    Q_OBJECT

private slots:
    void keywords_data();
    void keywords();
    void entries_after_a_separator_with_shortcuts();
    void top_band_opens_the_menu();
    void settings_opens_the_settings_window_modally_data();
    void settings_opens_the_settings_window_modally();
    void about_opens_the_about_box_when_it_exists();
    void no_maximize_button();
    void maximize_request_ignored_while_restored_data();
    void maximize_request_ignored_while_restored();
    void opens_maximized_at_start();
    void minimize_restore_and_close_work();
};

void TestSystemMenu::keywords_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("entries");
    // Expected entries follow the menu's own order: Lend, History, the three reports, Settings,
    // About. The order in which the option list names them does not matter.
    const QStringList both{QStringLiteral("Settings"), QStringLiteral("About...")};

    const QStringList reports{QStringLiteral("Who Has What..."), QStringLiteral("Overdue Gages..."),
                              QStringLiteral("Return Receipt...")};
    QTest::newRow("program's list")
        << "about,history,lend,reports,settings"
        << (QStringList{QStringLiteral("Lend..."), QStringLiteral("History...")} + reports + both);
    QTest::newRow("without reports")
        << "about,history,settings" << (QStringList{QStringLiteral("History...")} + both);
    QTest::newRow("without history") << "about,settings" << both;
    QTest::newRow("table order, not list order") << "settings,about" << both;
    QTest::newRow("upper case") << "ABOUT" << QStringList{QStringLiteral("About...")};
    QTest::newRow("mixed case") << "Settings" << QStringList{QStringLiteral("Settings")};
    // Keywords are found as case-insensitive substrings anywhere in the text: "whereabouts"
    // contains "about", and "mysettingsfile" contains "settings".
    QTest::newRow("inside other text") << "mysettingsfile;whereabouts" << both;
    QTest::newRow("no separator needed") << "aboutsettings" << both;
    QTest::newRow("empty") << "" << QStringList();
    // "abou" and "setting" are not whole keywords, so neither matches.
    QTest::newRow("cut short") << "abou,setting" << QStringList();
    QTest::newRow("unknown") << "help,exit" << QStringList();
}

void TestSystemMenu::keywords()
{
    QFETCH(QString, options);
    QFETCH(QStringList, entries);
    TDataFolderFixture fixture;
    TMainForm form;
    // Builds straight onto a bare form without FormCreate, so only the options string decides the
    // entries.
    build_system_menu(&form, options);

    QMenu *menu = system_menu(form);
    QVERIFY(menu);
    // The leading separator is there for every options string, even "", which yields {"-"} alone.
    QCOMPARE(entry_captions(menu), QStringList{QStringLiteral("-")} + entries);
}

void TestSystemMenu::entries_after_a_separator_with_shortcuts()
{
    TWindows windows;
    QMenu *menu = system_menu(windows.main());
    QVERIFY(menu);
    QCOMPARE(entry_captions(menu),
             (QStringList{QStringLiteral("-"), QStringLiteral("Lend..."),
                          QStringLiteral("History..."), QStringLiteral("Who Has What..."),
                          QStringLiteral("Overdue Gages..."), QStringLiteral("Return Receipt..."),
                          QStringLiteral("Settings"), QStringLiteral("About...")}));
    // Overdue Gages... and Return Receipt... are left out of this table, so their shortcuts are
    // not checked.
    const struct
    {
        const char *caption;
        QKeySequence shortcut;
    } expected[] = {
        {"Lend...", QKeySequence(QStringLiteral("Ctrl+L"))},
        {"History...", QKeySequence(QStringLiteral("Ctrl+H"))},
        {"Who Has What...", QKeySequence(QStringLiteral("Ctrl+P"))},
        {"Settings", QKeySequence(QStringLiteral("Ctrl+,"))},
        {"About...", QKeySequence(Qt::Key_F1)},
    };
    for (const auto &[caption, shortcut] : expected) {
        QAction *action = entry(windows.main(), QLatin1String(caption));
        QCOMPARE(action->shortcut(), shortcut);
        QVERIFY(action->isShortcutVisibleInContextMenu());
        // The shortcuts belong to the window, not only to the open menu.
        QVERIFY(windows.main().actions().contains(action));
    }
}

void TestSystemMenu::top_band_opens_the_menu()
{
    TWindows windows;
    windows.show_normal();
    auto *band = windows.main().findChild<QWidget *>(QStringLiteral("TopBand"));
    QVERIFY(band);
    // The local and global positions of the same point (20, 20) inside the band, as a right-click
    // there would report them.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            band->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(band, &event);
    QMenu *menu = system_menu(windows.main());
    // QTRY_VERIFY is used because the popup may become visible only after events are processed.
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

void TestSystemMenu::settings_opens_the_settings_window_modally_data()
{
    QTest::addColumn<bool>("by_shortcut");
    QTest::newRow("menu entry") << false;
    QTest::newRow("keyboard shortcut") << true;
}

void TestSystemMenu::settings_opens_the_settings_window_modally()
{
    QFETCH(bool, by_shortcut);
    TWindows windows;
    windows.show_normal();
    // A window-wide shortcut fires only in the active window, so the test waits for activation
    // before the Ctrl+, row.
    windows.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&windows.main()));

    QWidget *opened = modal_opened_by([&] {
        if (by_shortcut)
            QTest::keySequence(&windows.main(), QKeySequence(QStringLiteral("Ctrl+,")));
        else
            entry(windows.main(), QStringLiteral("Settings"))->trigger();
    });
    QCOMPARE(opened, SettingsForm);
    QCOMPARE(SettingsForm->result(), 2);
    QVERIFY(!SettingsForm->isVisible());
}

void TestSystemMenu::about_opens_the_about_box_when_it_exists()
{
    TWindows windows;
    windows.show_normal();

    // Not created: the command does nothing.
    QVERIFY(!AboutBox);
    // With AboutBox null the command shows nothing and returns at once, so modal_opened_by gets
    // null.
    QCOMPARE(modal_opened_by([] { system_menu_command(system_menu_about); }), nullptr);

    AboutBox = new TAboutBox(MainForm);
    AboutBox->FormCreate();
    QWidget *opened =
        modal_opened_by([&] { entry(windows.main(), QStringLiteral("About..."))->trigger(); });
    QCOMPARE(opened, AboutBox);
    QVERIFY(!AboutBox->isVisible());
    // Deleted and reset so that later tests again find AboutBox null, as the check at the top of
    // this test requires.
    delete AboutBox;
    AboutBox = nullptr;
}

void TestSystemMenu::no_maximize_button()
{
    TWindows windows;
    const Qt::WindowFlags flags = windows.main().windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    // Masking the type bits and comparing them with Qt::Window checks that the form is a plain
    // top-level window, not a dialog or tool window.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
}

void TestSystemMenu::maximize_request_ignored_while_restored_data()
{
    // Three routes to the same request: the widget call, the widget's state bits, and the QWindow
    // state through which a window-manager change arrives.
    QTest::addColumn<std::function<void(TMainForm &)>>("request");
    QTest::newRow("showMaximized")
        << std::function<void(TMainForm &)>([](TMainForm &form) { form.showMaximized(); });
    QTest::newRow("window state") << std::function<void(TMainForm &)>(
        [](TMainForm &form) { form.setWindowState(form.windowState() | Qt::WindowMaximized); });
    // As the window manager reports it.
    QTest::newRow("window system") << std::function<void(TMainForm &)>(
        [](TMainForm &form) { form.windowHandle()->setWindowState(Qt::WindowMaximized); });
}

void TestSystemMenu::maximize_request_ignored_while_restored()
{
    QFETCH(std::function<void(TMainForm &)>, request);
    TWindows windows;
    windows.show_normal();
    const QRect normal = windows.main().geometry();

    request(windows.main());
    // The checks run only after posted events, so a maximize that is handled late is visible to
    // them.
    wait_for_posted_events();
    QVERIFY(!windows.main().isMaximized());
    // WindowActive is masked off because it depends on focus, not on the request.
    QCOMPARE(windows.main().windowState() & ~Qt::WindowActive, Qt::WindowNoState);
    QCOMPARE(windows.main().windowHandle()->windowState(), Qt::WindowNoState);
    // The geometry must equal the rectangle from show_normal, so a maximize followed by a restore
    // to another size also fails.
    QCOMPARE(windows.main().geometry(), normal);
    QVERIFY(windows.main().isVisible());
}

void TestSystemMenu::opens_maximized_at_start()
{
    TWindows windows;
    // As the entry does: the request comes before the window is shown.
    windows.main().showMaximized();
    // A request made before the first show is honoured, unlike the same request on a restored
    // window in the test above.
    QVERIFY(QTest::qWaitForWindowExposed(&windows.main()));
    wait_for_posted_events();
    QVERIFY(windows.main().isMaximized());
}

void TestSystemMenu::minimize_restore_and_close_work()
{
    TWindows windows;
    TMainForm &form = windows.main();
    form.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Minimized from maximized comes back maximized.
    form.showMinimized();
    QTRY_VERIFY(form.isMinimized());
    // Clearing only the minimized bit keeps the maximized bit, so the window must come back
    // maximized. showNormal below then drops both.
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    QTRY_VERIFY(form.isMaximized());

    form.showNormal();
    QTRY_COMPARE(form.windowState() & ~Qt::WindowActive, Qt::WindowNoState);

    form.showMinimized();
    QTRY_VERIFY(form.isMinimized());
    form.showNormal();
    QTRY_COMPARE(form.windowState() & ~Qt::WindowActive, Qt::WindowNoState);

    form.move(140, 120);
    QTRY_COMPARE(form.pos(), QPoint(140, 120));

    // close() returns true only when the window accepted the close.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
}

QUENBY_TEST_MAIN(TestSystemMenu)
#include "test_system_menu.moc"
