// The About box of a program file with a version block (this executable
// carries one, as the program does): texts, animations, closing.

#include "Fixtures.h"
#include "TestMain.h"
#include "app/AboutUnit.h"
#include "common/MyAppData.h"

#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVariantAnimation>

// Each slot with a _data twin runs once for every row its twin adds.
class TestAboutBox : public QObject
{
    Q_OBJECT

private slots:
    void window_and_texts_as_the_program_starts();
    void block_beats_program_info_data();
    void block_beats_program_info();
    void every_line_fits_at_the_system_font_data();
    void every_line_fits_at_the_system_font();
    void animations_run_only_while_shown();
    void every_opening_starts_from_the_beginning();
    void every_way_out_stops_the_animations_data();
    void every_way_out_stops_the_animations();
    void close_button_ends_the_modal_run();
};

namespace {

// An unset property reads as 0.0, the same as a picture that has not turned.
qreal rotation(const TAboutBox &box)
{
    return box.Image1->property("RotationAngle").toReal();
}

// The slide animation is left out because it stops on its own once the block is in place, while
// rotation and blur keep going as long as the box is shown.
void verify_all_running(const TAboutBox &box, bool running)
{
    const auto wanted = running ? QAbstractAnimation::Running : QAbstractAnimation::Stopped;
    QCOMPARE(box.RotationAnimation->state(), wanted);
    QCOMPARE(box.BlurAnimation->state(), wanted);
    QCOMPARE(box.GaussianBlurEffect1->isEnabled(), running);
}

// The block still sits at y 280, below the bottom of the 273-high box, with nothing turned or
// blurred yet.
void verify_at_start(const TAboutBox &box)
{
    QCOMPARE(box.TextBlock->pos(), QPoint(50, 280));
    QCOMPARE(rotation(box), 0.0);
    QCOMPARE(box.GaussianBlurEffect1->blurRadius(), 0.0);
    QCOMPARE(box.SlideAnimation->state(), QAbstractAnimation::Running);
    verify_all_running(box, true);
}

// Returns once the animation timer that drives every animation of the
// application has ticked `frames` times: an animation of the box that runs
// would have moved by then.
void wait_for_animation_frames(int frames)
{
    // A throwaway animation on the same application-wide timer; its 60-second duration keeps it
    // running through the whole wait.
    QVariantAnimation marker;
    marker.setStartValue(0.0);
    marker.setEndValue(1.0);
    marker.setDuration(60000);
    int ticks = 0;
    QObject::connect(&marker, &QVariantAnimation::valueChanged, [&ticks] { ++ticks; });
    marker.start();
    // For example, with frames 3 the start emits once and ticks must then exceed 3, so at least
    // three timer ticks have passed.
    QTRY_VERIFY(ticks > frames); // the start sets the first value
}

} // namespace

// Sets up the folder and ProgramInfo as at start-up; FormCreate and ensure_built then make the
// controls without showing the box.
void TestAboutBox::window_and_texts_as_the_program_starts()
{
    TDataFolderFixture folder;
    init_program_info();
    TAboutBox box;
    box.FormCreate();
    box.ensure_built();

    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    QCOMPARE(box.size(), QSize(305, 273));
    // Equal minimum and maximum sizes pin the box, so it cannot be resized.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    // At (50, 280) the block starts below the visible area and slides up into view.
    QCOMPARE(box.TextBlock->geometry(), QRect(50, 280, 205, 225));
    QCOMPARE(box.CloseButton->size(), QSize(80, 22));
    QVERIFY(box.Image1->testAttribute(Qt::WA_TransparentForMouseEvents));

    QCOMPARE(box.Label1->text(), QStringLiteral("Quenby"));
    QCOMPARE(box.Label2->text(), QStringLiteral("By Orrintek Software"));
    QVERIFY(box.Label3->text().startsWith(QStringLiteral("Copyright")));
    QCOMPARE(box.Label4->text(), QStringLiteral("Ver.  " QUENBY_PROJECT_VERSION));
    QCOMPARE(box.Label6->text(), QStringLiteral(QUENBY_WEB_ADDRESS));
    // Month/day/year without leading zeros.
    static const QRegularExpression date(QStringLiteral("^[1-9]\\d?/[1-9]\\d?/\\d{4}$"));
    QVERIFY2(date.match(box.Label7->text()).hasMatch(), qPrintable(box.Label7->text()));
    const QStringList parts = box.Label7->text().split(QLatin1Char('/'));
    // The pattern allows up to 99 for month and day; this narrows them to 12 and 31.
    QVERIFY(parts[0].toInt() <= 12 && parts[1].toInt() <= 31);

    // Top to bottom in this order, red titles over aqua details.
    box.show();
    // Positions are compared only after the slide has ended, once the block is in its final place.
    QTRY_COMPARE(box.SlideAnimation->state(), QAbstractAnimation::Stopped);
    const QList<QWidget *> column = {box.Label1, box.Label2, box.Label3,     box.Label4,
                                     box.Label6, box.Label7, box.CloseButton};
    for (qsizetype i = 1; i < column.size(); ++i)
        QVERIFY2(column[i - 1]->geometry().bottom() < column[i]->geometry().top(),
                 qPrintable(column[i]->objectName()));
    for (QLabel *label : {box.Label1, box.Label2, box.Label3}) {
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(label->font().pixelSize(), 20);
    }
    for (QLabel *label : {box.Label4, box.Label6, box.Label7})
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::cyan));
    QCOMPARE(box.palette().color(QPalette::Window), QColor(Qt::black));
    // The lines stand on black, not on the turning picture.
    const QImage block = box.TextBlock->grab().toImage();
    // OR-ing in full alpha ignores transparency, so the check demands zero red, green and blue
    // just inside two opposite corners.
    QCOMPARE(block.pixel(2, 2) | 0xFF000000, QRgb(0xFF000000));
    QCOMPARE(block.pixel(block.width() - 3, block.height() - 3) | 0xFF000000, QRgb(0xFF000000));
    box.close();
}

// An empty address in ProgramInfo must fall back to the built-in one.
void TestAboutBox::block_beats_program_info_data()
{
    QTest::addColumn<QString>("web_address");
    QTest::addColumn<QString>("expected_web_address");
    QTest::newRow("web address from ProgramInfo") << "www.elsewhere.test"
                                                  << "www.elsewhere.test";
    QTest::newRow("no web address: the maker's") << "" << QString(QUENBY_WEB_ADDRESS);
}

// No data folder and no init_program_info here: ProgramInfo is filled in by hand before the box is
// made.
void TestAboutBox::block_beats_program_info()
{
    QFETCH(QString, web_address);
    QFETCH(QString, expected_web_address);
    // The running program's block names the product and the version, whatever
    // ProgramInfo holds; the web address always comes from ProgramInfo.
    ProgramInfo.ProductName = QStringLiteral("Somebody Else");
    ProgramInfo.FileVersion = QStringLiteral("9.8.7.6");
    ProgramInfo.WebAddress = web_address;
    TAboutBox box;
    box.FormCreate();
    box.ensure_built();
    QCOMPARE(box.Label1->text(), QStringLiteral("Quenby"));
    QCOMPARE(box.Label4->text(), QStringLiteral("Ver.  " QUENBY_PROJECT_VERSION));
    QCOMPARE(box.Label6->text(), expected_web_address);
}

// Runs once at the current application font and once at 14 points.
void TestAboutBox::every_line_fits_at_the_system_font_data()
{
    QTest::addColumn<qreal>("point_size");
    QTest::newRow("default font") << QApplication::font().pointSizeF();
    QTest::newRow("larger font") << 14.0;
}

void TestAboutBox::every_line_fits_at_the_system_font()
{
    QFETCH(qreal, point_size);
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSizeF(point_size);
    // The font is process-wide, so every label made afterwards takes it.
    QApplication::setFont(font);
    TDataFolderFixture folder;
    init_program_info();
    TAboutBox box;
    box.FormCreate();
    // The first showing makes the lines and fits them.
    box.show();
    QTRY_COMPARE(box.SlideAnimation->state(), QAbstractAnimation::Stopped);

    for (QLabel *label : {box.Label1, box.Label2, box.Label3, box.Label4, box.Label6, box.Label7}) {
        // Compares the width the text needs at the label's own font with the room inside the
        // label's margins.
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        QVERIFY2(needed <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 needs %2 of %3")
                                .arg(label->objectName())
                                .arg(needed)
                                .arg(label->contentsRect().width())));
        QVERIFY2(QFontMetrics(label->font()).height() <= label->contentsRect().height(),
                 qPrintable(label->objectName()));
    }
    // mapTo turns each widget's bottom edge into box coordinates; the last line and the button
    // must both end inside the box.
    for (QWidget *line :
         {static_cast<QWidget *>(box.Label7), static_cast<QWidget *>(box.CloseButton)})
        QVERIFY2(line->mapTo(&box, QPoint(0, line->height())).y() <= box.height(),
                 qPrintable(line->objectName()));
    QApplication::setFont(before);
}

void TestAboutBox::animations_run_only_while_shown()
{
    TAboutBox box;
    box.FormCreate();
    box.ensure_built();
    // Built but never shown: after three frames, nothing may have started or moved.
    wait_for_animation_frames(3);
    verify_all_running(box, false);
    QCOMPARE(rotation(box), 0.0);

    box.show();
    verify_at_start(box);
    // Each QTRY polls until the value moves: the picture turns, the blur grows, and the block
    // rises from 280.
    QTRY_VERIFY(rotation(box) > 0);
    QTRY_VERIFY(box.GaussianBlurEffect1->blurRadius() > 0);
    QTRY_VERIFY(box.TextBlock->y() < 280);
    // The text block stops where it belongs; the picture keeps turning.
    // Its last frames may round to the end place before its time is up.
    QTRY_COMPARE_WITH_TIMEOUT(box.SlideAnimation->state(), QAbstractAnimation::Stopped, 4000);
    // Its final place is (50, 50), so the slide covered 230 pixels upward.
    QCOMPARE(box.TextBlock->pos(), QPoint(50, 50));
    verify_all_running(box, true);

    box.close();
    verify_all_running(box, false);
    // After close, the angle must stay the same across three more frames.
    const qreal stopped_at = rotation(box);
    wait_for_animation_frames(3);
    QCOMPARE(rotation(box), stopped_at);
}

void TestAboutBox::every_opening_starts_from_the_beginning()
{
    TAboutBox box;
    box.FormCreate();
    box.show();
    // Lets the first run get far enough (block above 200, rotation past 5) that a restart is
    // clearly different from resuming.
    QTRY_VERIFY(box.TextBlock->y() < 200 && rotation(box) > 5);
    box.close();

    box.show();
    // A second show must reset position, angle and blur rather than carry on from where the first
    // run left off.
    verify_at_start(box);
    QTRY_VERIFY(box.TextBlock->y() < 280);
    box.close();
}

void TestAboutBox::every_way_out_stops_the_animations_data()
{
    // 0 clicks the button, 1 calls close(), and 2 presses Escape, which QDialog handles by
    // rejecting.
    QTest::addColumn<int>("way");
    QTest::newRow("Close button") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("Escape") << 2;
}

void TestAboutBox::every_way_out_stops_the_animations()
{
    QFETCH(int, way);
    TAboutBox box;
    box.FormCreate();
    box.show();
    // The animations are checked only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    verify_all_running(box, true);
    switch (way) {
    case 0:
        QTest::mouseClick(box.CloseButton, Qt::LeftButton);
        break;
    case 1:
        box.close();
        break;
    default:
        QTest::keyClick(&box, Qt::Key_Escape);
    }
    QVERIFY(!box.isVisible());
    verify_all_running(box, false);
    // Closing while the block is still sliding must stop the slide too.
    QCOMPARE(box.SlideAnimation->state(), QAbstractAnimation::Stopped);
}

void TestAboutBox::close_button_ends_the_modal_run()
{
    TAboutBox box;
    box.FormCreate();
    bool ran_while_open = false;
    // After 300 ms, records whether the rotation runs and clicks Close, found by its object name.
    QTimer::singleShot(300, &box, [&box, &ran_while_open] {
        ran_while_open = box.RotationAnimation->state() == QAbstractAnimation::Running;
        auto *button = box.findChild<QPushButton *>(QStringLiteral("CloseButton"));
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    });
    // Should the button not close the box, end the run so the test fails instead of hanging.
    QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
    // The button must reject, so exec() returns Rejected; the 5-second fallback returns -1 and
    // fails this comparison.
    QCOMPARE(box.exec(), int(QDialog::Rejected));
    QVERIFY(ran_while_open);
    verify_all_running(box, false);
}

// Expands to main, which runs the slots under the program's application object on the offscreen
// platform.
QUENBY_TEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
