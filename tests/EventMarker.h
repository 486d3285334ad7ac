#pragma once

// Absence checks: "X did not happen" holds only once X would have happened.

#include <QCoreApplication>
#include <QTest>

// Returns once every event posted before the call has been handled, and what
// handling them posted in turn, `rounds` deep: each round a marker goes to the
// back of the queue, behind whatever the round before posted. Window-system
// events queued meanwhile are handled before posted ones.
inline void wait_for_posted_events(int rounds = 3)
{
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(reached);
    }
}
