#pragma once

// Acting on modal windows from inside a test, while the code under test sits
// in the window's exec().

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs act on the next modal window once it is up, while the caller sits in
// its exec(). A window that never comes fails the test instead of hanging it;
// a loaded machine may take seconds to bring one up, so the wait is long.
inline void when_modal(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->deleteLater();
            timer->stop();
            const QPointer<QWidget> window = modal;
            act(modal);
            // A check that failed inside act returned before the window was
            // answered: close it, or the caller's exec() would never return.
            if (QTest::currentTestFailed() && window && window->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                    dialog->reject();
                else
                    window->close();
            }
            return;
        }
        if (++*tries > 3000) {
            timer->stop();
            timer->deleteLater();
            QFAIL("no modal window appeared");
        }
    });
    timer->start(10);
}
