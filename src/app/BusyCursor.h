#pragma once

#include <QCursor>
#include <QGuiApplication>

// Runs work that may wait for another station's write, a few seconds at
// most, with the busy cursor; the cursor comes back however the work ends.
template <typename Work> void with_busy_cursor(Work work)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        work();
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
}
