/*
 * Tests the TMy message box: its fixed layout at creation, the buttons, captions, icon, default
 * focus and result code of each message type, and the growth of the box for long texts. Most
 * checks use a seam: TMy::setNextAnswer makes the next Mess return the given value, and
 * TMy::lastShown records what that Mess was asked to show. The real-box tests set no answer, so
 * Mess runs its modal loop, and a when_modal callback acts on the box once it is shown. The
 * show_msg tests also check the caption and style the box gets, where it is placed, and that no
 * box is left as a top-level window afterwards.
 */
#include "TestDialogs.h"

#include "../TestMain.h"
#include "app/CheckInOpsUI.h"
#include "app/Style.h"
#include "common/MymessageFMX.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

namespace {

// Finds a push button by object name among all of the box's children, and returns null when none
// has that name.
QPushButton *button(TMy &box, const QString &name)
{
    return box.findChild<QPushButton *>(name);
}

// isVisibleTo asks whether each button would show once the box is shown, so this works while the
// box itself is hidden. Names come in Button1, Button2, Button3 order, which is the order the data
// rows compare against.
QStringList shown_buttons(TMy &box)
{
    QStringList names;
    for (QPushButton *b : {box.Button1, box.Button2, box.Button3})
        if (b->isVisibleTo(&box))
            names.append(b->objectName());
    return names;
}

// At creation only ImageWarning counts as shown, which is what layout_at_creation expects.
QStringList shown_icons(TMy &box)
{
    QStringList names;
    for (QLabel *icon : {box.ImageWarning, box.ImageStop, box.ImageQuestion})
        if (icon->isVisibleTo(&box))
            names.append(icon->objectName());
    return names;
}

// Presses the window's close box: the close request comes from the window
// system, as when the user clicks the cross.
void press_close_box(QWidget *window)
{
    // The event goes to the QWindow rather than to the widget, so it takes the same path as a
    // close from the window system. windowHandle is null until the widget has a native window, so
    // this is only called on a box that is already shown.
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

} // namespace

void TestDialogs::layout_at_creation()
{
    TMy box;
    QCOMPARE(box.objectName(), QStringLiteral("My"));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    QCOMPARE(box.size(), QSize(393, 142));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));

    // Geometries are in the box's coordinates. The three icons share one spot, so exactly one of
    // them may show at a time.
    const struct
    {
        const char *name;
        QRect place;
    } places[] = {
        {"TitleLabel", {87, 3, 298, 40}},    {"BodyLabel", {84, 36, 283, 70}},
        {"ImageWarning", {21, 19, 50, 50}},  {"ImageStop", {21, 19, 50, 50}},
        {"ImageQuestion", {21, 19, 50, 50}}, {"Button1", {28, 105, 80, 22}},
        {"Button2", {160, 105, 80, 22}},     {"Button3", {293, 105, 80, 22}},
    };
    for (const auto &expected : places) {
        auto *widget = box.findChild<QWidget *>(QLatin1String(expected.name));
        QVERIFY2(widget, expected.name);
        QCOMPARE(widget->geometry(), expected.place);
    }
    QCOMPARE(box.TitleLabel->font().pointSize(), 16);
    QVERIFY(box.BodyLabel->wordWrap());
    QCOMPARE(shown_icons(box), QStringList{QStringLiteral("ImageWarning")});
}

// A type with fewer buttons fills the rightmost slots: one button goes in Button3, two go in
// Button2 and Button3. results gives, in the same order, the code each button leaves in result();
// focus names the default button.
void TestDialogs::message_types_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("focus");

    using L = QStringList;
    QTest::newRow("0 OK") << 0 << L{"Button3"} << L{"OK"} << QList<int>{1} << "ImageWarning"
                          << "Button3";
    QTest::newRow("1 Yes/No") << 1 << L{"Button2", "Button3"} << L{"Yes", "No"} << QList<int>{6, 7}
                              << "ImageQuestion"
                              << "Button2";
    QTest::newRow("2 Yes/No/Cancel")
        << 2 << L{"Button1", "Button2", "Button3"} << L{"Yes", "No", "Cancel"}
        << QList<int>{6, 7, 2} << "ImageQuestion"
        << "Button1";
    QTest::newRow("3 Yes/No stop")
        << 3 << L{"Button2", "Button3"} << L{"Yes", "No"} << QList<int>{6, 7} << "ImageStop"
        << "Button2";
    QTest::newRow("4 OK/Cancel stop")
        << 4 << L{"Button2", "Button3"} << L{"OK", "Cancel"} << QList<int>{1, 2} << "ImageStop"
        << "Button2";
    QTest::newRow("5 OK/Cancel") << 5 << L{"Button2", "Button3"} << L{"OK", "Cancel"}
                                 << QList<int>{1, 2} << "ImageQuestion"
                                 << "Button2";
    QTest::newRow("6 Save/Cancel") << 6 << L{"Button2", "Button3"} << L{"Save", "Cancel"}
                                   << QList<int>{9, 2} << "ImageQuestion"
                                   << "Button2";
}

void TestDialogs::message_types()
{
    QFETCH(int, type);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, results);
    QFETCH(QString, icon);
    QFETCH(QString, focus);

    TMy box;
    box.setTitleCaption(QStringLiteral("Caption"));
    // A box used before keeps nothing of its earlier type.
    TMy::setNextAnswer(0);
    // Type 2 shows all three buttons, so the types that follow must hide the ones they do not use.
    box.Mess(QStringLiteral("first"), QString(), 2);

    // No button gives 42, so the 42 that comes back shows the answer was taken from the seam.
    TMy::setNextAnswer(42);
    QCOMPARE(box.Mess(QStringLiteral("Title"), QStringLiteral("Body"), type), 42);

    QCOMPARE(shown_buttons(box), buttons);
    QCOMPARE(shown_icons(box), QStringList{icon});
    QCOMPARE(box.focusWidget(), button(box, focus));
    QVERIFY(button(box, focus)->isDefault());
    // Each click overwrites result(), so each button's code is checked straight after its own
    // click.
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *b = button(box, buttons.at(i));
        QCOMPARE(b->text(), captions.at(i));
        b->click();
        QCOMPARE(box.result(), results.at(i));
    }

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Caption, QStringLiteral("Caption"));
    QCOMPARE(shown.Title, QStringLiteral("Title"));
    QCOMPARE(shown.Body, QStringLiteral("Body"));
    QCOMPARE(shown.MessageType, type);
}

// Only types 0 to 6 have buttons; anything else, negative or large, leaves the box with no button
// and no icon.
void TestDialogs::type_outside_range_has_no_button_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
    QTest::newRow("1000") << 1000;
}

void TestDialogs::type_outside_range_has_no_button()
{
    QFETCH(int, type);
    TMy box;
    TMy::setNextAnswer(0);
    // The type 2 message before this one shows three buttons and an icon, so the empty lists prove
    // the out-of-range type hid them.
    box.Mess(QStringLiteral("before"), QString(), 2);
    TMy::setNextAnswer(2);
    QCOMPARE(box.Mess(QStringLiteral("Title"), QStringLiteral("Body"), type), 2);
    QVERIFY(shown_buttons(box).isEmpty());
    QVERIFY(shown_icons(box).isEmpty());
}

void TestDialogs::mess_sizes_and_texts()
{
    TMy box;
    box.setTitleCaption(QStringLiteral("Brenmoor"));
    TMy::setNextAnswer(1);
    box.Mess(QStringLiteral("No Record Selected"), QString(), 0);
    QCOMPARE(box.windowTitle(), QStringLiteral("Brenmoor"));
    QCOMPARE(box.TitleLabel->text(), QStringLiteral("No Record Selected"));
    QCOMPARE(box.BodyLabel->text(), QString());
    // A short title brings the title label to height 37, three pixels shorter than at creation,
    // while the body label keeps its place.
    QCOMPARE(box.TitleLabel->geometry(), QRect(87, 3, 298, 37));
    QCOMPARE(box.BodyLabel->geometry(), QRect(84, 36, 283, 70));
}

void TestDialogs::long_texts_wrap_and_the_box_grows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    const QString long_body = QStringLiteral(
        "Gage_ID 18 is on more than one row of GageMaster, so it was not checked in. Ask the "
        "administrator to remove the duplicate. The other gages of this check-in were checked "
        "in; the list shows what is still out. The log keeps a row for every gage that was "
        "checked in, with the operator's name and the time, so nothing needs doing twice.");
    QTest::newRow("long title") << "Invalid User Name: Ann=Marie Smith-Montgomery" << QString();
    QTest::newRow("long body") << "Gage Not Found" << long_body;
    QTest::newRow("both") << "Invalid User Name: Ann=Marie Smith-Montgomery" << long_body;
}

void TestDialogs::long_texts_wrap_and_the_box_grows()
{
    QFETCH(QString, title);
    QFETCH(QString, body);
    TMy box;
    // Sets the style the application uses, so that text is measured with its fonts.
    box.setMyStylebook(use_quenby_style());
    TMy::setNextAnswer(mrOk);
    box.Mess(title, body, 0);
    for (QLabel *label : {box.TitleLabel, box.BodyLabel}) {
        QVERIFY(label->wordWrap());
        // Every line of the text fits the label.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(label->objectName()));
    }
    // At creation the title spans y 3 to 42 and the body starts at 36, so the two may overlap only
    // while the title keeps its one-line height of 37. A title that grows must end above the body.
    QVERIFY(box.TitleLabel->geometry().bottom() < box.BodyLabel->geometry().top() ||
            box.TitleLabel->height() == 37);
    // Only the height grows: the width stays 393 and the size stays fixed.
    QVERIFY(box.height() > 142);
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.width(), 393);
    // The buttons sit under the body, inside the box.
    QVERIFY(box.Button3->geometry().top() >= box.BodyLabel->geometry().bottom());
    // QRect::bottom is top + height - 1, so the button's bottom edge is kept 16 pixels inside the
    // box. At creation this gives 105 + 22 - 1 = 126, which is 142 - 16.
    QCOMPARE(box.Button3->geometry().bottom(), box.height() - 16);

    // The next short message has the box as it was made.
    TMy::setNextAnswer(mrOk);
    // A short message after a long one must bring back the size and places from creation.
    box.Mess(QStringLiteral("No Record Selected"), QString(), 0);
    QCOMPARE(box.size(), QSize(393, 142));
    QCOMPARE(box.BodyLabel->geometry(), QRect(84, 36, 283, 70));
    QCOMPARE(box.Button3->geometry(), QRect(293, 105, 80, 22));
}

void TestDialogs::text_colour_beats_the_style()
{
    TQuenbyStyle style;
    TMy box;
    box.setMyStylebook(&style);
    // Until a colour is set, TextColor follows look::Text from the style.
    QCOMPARE(box.TextColor(), look::Text);
    box.setTextColor(0xFF102030);
    QCOMPARE(box.TextColor(), QRgb(0xFF102030));
    // Polishing lets the style apply its palette, so this check shows that the colour set on the
    // box is still in force afterwards.
    box.BodyLabel->ensurePolished();
    QCOMPARE(box.BodyLabel->palette().color(box.BodyLabel->foregroundRole()).rgba(),
             QRgb(0xFF102030));
    QCOMPARE(box.MyStylebook(), &style);
    // The style given to the box also reaches its buttons.
    QCOMPARE(box.Button1->style(), &style);
    // Through the property system as well, as a component's users would.
    QVERIFY(box.setProperty("TextColor", QVariant::fromValue(QRgb(0xFFFFFFFF))));
    QCOMPARE(box.property("TextColor").value<QRgb>(), QRgb(0xFFFFFFFF));
}

// action names a button to click, a key to press, or the close box. The close box and Escape
// answer 2, the same as Cancel, and this holds even for type 9, which has no buttons.
void TestDialogs::real_box_answers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    QTest::newRow("OK button") << 0 << "Button3" << 1;
    QTest::newRow("Yes of three") << 2 << "Button1" << 6;
    QTest::newRow("No of three") << 2 << "Button2" << 7;
    QTest::newRow("Cancel of three") << 2 << "Button3" << 2;
    QTest::newRow("Save") << 6 << "Button2" << 9;
    // For type 1 the focused default button is Button2, Yes, so Return answers 6.
    QTest::newRow("Enter presses the focused button") << 1 << "Return" << 6;
    QTest::newRow("close box") << 1 << "close box" << 2;
    QTest::newRow("Escape") << 4 << "Escape" << 2;
    QTest::newRow("no button, close box") << 9 << "close box" << 2;
}

void TestDialogs::real_box_answers()
{
    QFETCH(int, type);
    QFETCH(QString, action);
    QFETCH(int, expected);

    // No answer is set here, so Mess shows the box modally, and the callback runs once it is up.
    TMy box;
    bool acted = false;
    when_modal([&](QWidget *modal) {
        // Records that the modal window the callback saw was this box and not some other window.
        acted = modal == &box;
        if (action == QLatin1String("close box"))
            press_close_box(modal);
        else if (action == QLatin1String("Return"))
            QTest::keyClick(modal, Qt::Key_Return);
        else if (action == QLatin1String("Escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            QTest::mouseClick(modal->findChild<QPushButton *>(action), Qt::LeftButton);
    });
    QCOMPARE(box.Mess(QStringLiteral("Title"), QStringLiteral("Body"), type), expected);
    QVERIFY(acted);
    QVERIFY(!box.isVisible());
}

void TestDialogs::show_msg_real_box()
{
    QWidget main_window;
    main_window.setObjectName(QStringLiteral("MainWindow"));
    main_window.setGeometry(100, 100, 800, 600);
    main_window.show();
    // The box is expected to come up centred on this window, so the window is shown and made
    // active first.
    QApplication::setActiveWindow(&main_window);

    TMy *seen = nullptr;
    QString caption, title, body;
    QStyle *style = nullptr;
    QRgb colour = 0;
    QPoint centre;
    // The callback copies everything while the box exists, because the box is gone once show_msg
    // returns. A failed QVERIFY inside it only returns from the lambda; the checks after show_msg
    // then fail on the copied values.
    when_modal([&](QWidget *modal) {
        seen = qobject_cast<TMy *>(modal);
        QVERIFY(seen);
        caption = seen->windowTitle();
        title = seen->TitleLabel->text();
        body = seen->BodyLabel->text();
        style = seen->MyStylebook();
        colour = seen->TextColor();
        centre = seen->frameGeometry().center();
        QVERIFY(!seen->parent());
        // Type 0 has only Button3, OK, so show_msg returns 1.
        QTest::mouseClick(seen->Button3, Qt::LeftButton);
    });
    QCOMPARE(show_msg(QStringLiteral("Need User Name"), QStringLiteral("Pick a name first."), 0),
             1);
    QVERIFY(seen);
    QCOMPARE(caption, QStringLiteral("Brenmoor"));
    QCOMPARE(title, QStringLiteral("Need User Name"));
    QCOMPARE(body, QStringLiteral("Pick a name first."));
    // The test sets neither the white text nor the style, so both must come from show_msg.
    QCOMPARE(colour, QRgb(0xFFFFFFFF));
    QVERIFY(qobject_cast<TQuenbyStyle *>(style));
    // Within 10 pixels, by Manhattan distance, of the main window's centre.
    QVERIFY((centre - main_window.frameGeometry().center()).manhattanLength() <= 10);
    // The box is gone once show_msg returns.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TMy *>(w));
}

// With an answer set, show_msg returns it without a modal loop, and lastShown still records what
// it was asked to show, including the fixed caption it supplies.
void TestDialogs::show_msg_through_seam()
{
    TMy::setNextAnswer(7);
    QCOMPARE(show_msg(QStringLiteral("No Record Selected"), QString(), 3), 7);
    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Caption, QStringLiteral("Brenmoor"));
    QCOMPARE(shown.Title, QStringLiteral("No Record Selected"));
    QCOMPARE(shown.Body, QString());
    QCOMPARE(shown.MessageType, 3);
    // Even with no modal loop, show_msg must leave no box behind as a top-level window.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TMy *>(w));
}

QUENBY_TEST_MAIN(TestDialogs)
