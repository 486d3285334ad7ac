#pragma once

// Notes when the watched widget was first painted and then, by default, ends
// the process, so that a run measures start-up up to the first picture and
// nothing of the shut-down (which, in the program, saves the settings file).
// The times go to stdout as "name nanoseconds" on the clock the runner
// (bench/run.py) reads before it starts the process: CLOCK_MONOTONIC.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

inline void note_time(const char *name)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s %lld\n", name, static_cast<long long>(std::chrono::nanoseconds(now).count()));
}

// Watches the whole application from before the window is shown (a platform
// may paint while the window is being shown); what it notes comes before the
// work the program itself leaves for after its first paint (the rest of the
// list), which waits behind every other event.
class TFirstPaint : public QObject
{
public:
    // watched tells the widget whose first paint counts; then runs once that
    // paint is done, and the process ends after it.
    explicit TFirstPaint(std::function<bool(QObject *)> watched, std::function<void()> then = {})
        : m_watched(std::move(watched)), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && m_watched(watched)) {
            m_painted = true;
            QTimer::singleShot(0, qApp, [this] {
                note_time("first-paint");
                if (m_then)
                    m_then();
                std::fflush(nullptr);
                std::_Exit(EXIT_SUCCESS);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QObject *)> m_watched;
    std::function<void()> m_then;
    bool m_painted = false;
};
