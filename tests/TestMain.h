#pragma once

// Entry of a test executable: the program's own application object, so that
// errors escaping event handlers reach the crash reporter as in the program,
// on the offscreen platform unless the caller chose another.

#include "common/CrashReporter.h"

#include <QTest>

template <typename TestClass> int quenby_test_main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

#define QUENBY_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        return quenby_test_main<TestClass>(argc, argv);                                            \
    }
