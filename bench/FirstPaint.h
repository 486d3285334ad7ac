#pragma once

// Ends the process right after the watched widget's first paint, so that a
// run measures start-up up to the first picture and nothing of the shut-down
// (which, in the program, saves the settings file).

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

class TQuitAfterPaint : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] {
                std::fflush(nullptr);
                std::_Exit(EXIT_SUCCESS);
            });
        return QObject::eventFilter(watched, event);
    }
};
