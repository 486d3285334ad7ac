/*
 * Tests turning a type name and extension into Windows-style filter text, turning that text into
 * Qt name filters, and the pick_file seam. With the seam, a test queues answers and reads back how
 * the last call set up its dialog, so no dialog is shown. The last test shows a real QFileDialog
 * through when_modal. It fills in the dialog's name box or rejects the dialog, then checks both
 * pick_file's result and the title, filters and folder the dialog was given.
 */
#include "TestDialogs.h"

#include "common/MyFileOpsFMX.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

// Each row feeds both conversions. "*" becomes "*.*" on the Windows side and "*" on the Qt side. A
// leading dot is dropped once, so ".mdb" gives "*.mdb" and ".tar.gz" keeps its inner dot as
// "*.tar.gz". Every result ends with the All Files pair.
void TestDialogs::filter_text_data()
{
    QTest::addColumn<QString>("type_name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("qt");

    QTest::newRow("every file") << "Database"
                                << "*"
                                << "Database Files (*.*)|*.*|All Files (*.*)|*.*"
                                << QStringList{"Database Files (*)", "All Files (*)"};
    QTest::newRow("dotted extension") << "Database"
                                      << ".mdb"
                                      << "Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*"
                                      << QStringList{"Database Files (*.mdb)", "All Files (*)"};
    QTest::newRow("plain extension") << "Text"
                                     << "txt"
                                     << "Text Files (*.txt)|*.txt|All Files (*.*)|*.*"
                                     << QStringList{"Text Files (*.txt)", "All Files (*)"};
    QTest::newRow("only the first dot goes")
        << "Backup"
        << ".tar.gz"
        << "Backup Files (*.tar.gz)|*.tar.gz|All Files (*.*)|*.*"
        << QStringList{"Backup Files (*.tar.gz)", "All Files (*)"};
}

// The Windows text checked first is also the input of the second comparison, so a row fails if
// either conversion drifts.
void TestDialogs::filter_text()
{
    QFETCH(QString, type_name);
    QFETCH(QString, extension);
    QFETCH(QString, windows);
    QFETCH(QStringList, qt);
    QCOMPARE(pick_file_filter(type_name, extension), windows);
    QCOMPARE(qt_name_filters(windows), qt);
}

// Windows filter text alternates shown text and patterns, split by "|". The Qt filter keeps the
// shown text up to its parentheses and lists the real patterns with spaces for ";". So "Old
// (*.*)|*.bak" shows "*.bak", and text with no parentheses gains them. An unpaired last part is
// dropped, and empty text gives an empty list.
void TestDialogs::qt_filters_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("qt");

    QTest::newRow("several patterns")
        << "Pictures (*.png;*.jpg)|*.png;*.jpg" << QStringList{"Pictures (*.png *.jpg)"};
    QTest::newRow("text without patterns")
        << "Databases|*.mdb;*.accdb" << QStringList{"Databases (*.mdb *.accdb)"};
    QTest::newRow("shown patterns differ from the real ones")
        << "Old (*.*)|*.bak" << QStringList{"Old (*.bak)"};
    QTest::newRow("odd part left over") << "A (*.a)|*.a|B" << QStringList{"A (*.a)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestDialogs::qt_filters()
{
    QFETCH(QString, windows);
    QFETCH(QStringList, qt);
    QCOMPARE(qt_name_filters(windows), qt);
}

// Two answers are queued and used in order: the first call gets the path, and the second gets the
// empty string a cancel returns.
void TestDialogs::pick_file_seam()
{
    pick_file_set_next(QStringLiteral("/srv/data/gages.mdb"));
    pick_file_set_next(QString());
    QCOMPARE(pick_file(QStringLiteral("Database"), QStringLiteral("Database"), QStringLiteral("*"),
                       QString()),
             QStringLiteral("/srv/data/gages.mdb"));
    TPickFileCall call = pick_file_last_call();
    QCOMPARE(call.title, QStringLiteral("Database"));
    QCOMPARE(call.extension, QStringLiteral("*"));
    QCOMPARE(call.name_filters, (QStringList{"Database Files (*)", "All Files (*)"}));
    // "*" is no suffix to add to a typed name.
    QCOMPARE(call.default_suffix, QString());

    // ".txt" comes back as the default suffix "txt" without its dot, and the initial folder is
    // passed through as given.
    QCOMPARE(pick_file(QString(), QStringLiteral("Text"), QStringLiteral(".txt"),
                       QStringLiteral("/tmp")),
             QString());
    call = pick_file_last_call();
    QCOMPARE(call.initial_folder, QStringLiteral("/tmp"));
    QCOMPARE(call.default_suffix, QStringLiteral("txt"));
}

void TestDialogs::pick_file_real_dialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("file chosen") << true;
    QTest::newRow("cancelled") << false;
}

// A real empty file is created first, so that accepting the dialog with its name chooses a file
// that exists. The answers are given inside the modal loop by when_modal, while the title, filters
// and folder are only captured there and compared after pick_file returns.
void TestDialogs::pick_file_real_dialog()
{
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QString file_path = dir.filePath(QStringLiteral("gages.mdb"));
    QFile file(file_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QString title;
    QStringList filters;
    QString folder;
    bool left_open = false;
    when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        if (accept) {
            // The name typed into the name box: selectFile() leaves a box that
            // has the focus alone, and when the dialog is activated before
            // this runs is up to the machine's load.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("gages.mdb"));
            // accept() rather than a Return key: under load the name box's
            // completer may pop up and take the key, leaving the dialog open;
            // the file dialog's own accept() checks the choice the same way.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        // A dialog that stays up would hang the test: it fails and is closed.
        QTimer::singleShot(10000, dialog, [&left_open, dialog] {
            left_open = true;
            static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
        });
    });
    const QString chosen = pick_file(QStringLiteral("Database"), QStringLiteral("Database"),
                                     QStringLiteral("*"), dir.path());
    QVERIFY2(!left_open, "the file dialog stayed open after its answer");
    // Accepting must give the file's absolute path; rejecting must give an empty string.
    QCOMPARE(chosen, accept ? QFileInfo(file_path).absoluteFilePath() : QString());
    QCOMPARE(title, QStringLiteral("Database"));
    QCOMPARE(filters, (QStringList{"Database Files (*)", "All Files (*)"}));
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
}
