#pragma once

// Ends the event loop once the watched widget has been painted for the first
// time, so that a run measures start-up up to the first picture.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

class TQuitAfterPaint : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};
