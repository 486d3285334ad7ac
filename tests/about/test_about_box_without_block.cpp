// The About box of a program file that carries no version block.

#include "Fixtures.h"
#include "TestMain.h"
#include "app/AboutUnit.h"
#include "common/MyAppData.h"
#include "common/verinfo2.h"

#include <QCoreApplication>
#include <QLabel>

// Built into an executable without a version block, so the box must take its texts from elsewhere.
class TestAboutBoxWithoutBlock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void texts_as_the_program_starts();
    void texts_from_program_info();
};

void TestAboutBoxWithoutBlock::initTestCase()
{
    // Guards the premise: if this executable carried a block, every later check would exercise the
    // wrong path.
    QVERIFY(version_block::read(QCoreApplication::applicationFilePath()).isEmpty());
}

void TestAboutBoxWithoutBlock::texts_as_the_program_starts()
{
    TDataFolderFixture folder;
    init_program_info();
    TAboutBox box;
    box.FormCreate();
    box.ensure_built();
    QCOMPARE(box.Label1->text(), QStringLiteral("Quenby"));
    // With no version to read, the line keeps only its prefix and two spaces.
    QCOMPARE(box.Label4->text(), QStringLiteral("Ver.  "));
    QCOMPARE(box.Label6->text(), default_web_address());
}

// ProgramInfo is set by hand; no data folder is made and init_program_info is not called.
void TestAboutBoxWithoutBlock::texts_from_program_info()
{
    // Without a block the product line and the version come from ProgramInfo.
    ProgramInfo.ProductName = QStringLiteral("Somebody Else");
    ProgramInfo.FileVersion = QStringLiteral("9.8.7.6");
    TAboutBox box;
    box.FormCreate();
    box.ensure_built();
    QCOMPARE(box.Label1->text(), QStringLiteral("Somebody Else"));
    QCOMPARE(box.Label4->text(), QStringLiteral("Ver.  9.8.7.6"));
}

QUENBY_TEST_MAIN(TestAboutBoxWithoutBlock)
#include "test_about_box_without_block.moc"
