#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDeadlineTimer;

class TDataModule1;

// What the counter's windows share about storing a check-in or a lend.

// While another station holds a database, each try waits this long for it,
// and the next try comes this long after; in between the window takes keys
// and clicks.
constexpr int counter_try_wait_ms = 250;
constexpr int counter_retry_ms = 250;

// The connections wait only briefly for another station's lock while it
// lives: a check-in or a lend tries again from the event loop instead.
class TBriefLockWait
{
public:
    explicit TBriefLockWait(TDataModule1 &data);
    ~TBriefLockWait();
    TBriefLockWait(const TBriefLockWait &) = delete;
    TBriefLockWait &operator=(const TBriefLockWait &) = delete;

private:
    void set(int ms);
    TDataModule1 &m_data;
};

// How one try at storing a check-in or a lend ended.
struct TCounterTry
{
    enum TState
    {
        Done,
        Waiting, // another station holds a database: try again from the event loop
        Failed,  // told in the operator's words: Title and Text
    };
    TState State = Done;
    QString Title;
    QString Text;
};

// What the counter says while it waits for another station's lock.
QString counter_waiting_text();

// Runs work as the counter stores: a share that went away, or files that
// became writable, first; a brief lock wait; the busy cursor. A database
// another station holds before the deadline is Waiting; a foreseen failure
// is Failed, its text led by nothing_done unless its outcome is unknown; an
// unforeseen one is thrown.
TCounterTry counter_try(TDataModule1 &data, const QDeadlineTimer &deadline,
                        const QString &nothing_done, const std::function<void()> &work);

// Gages named in a confirmation: the first ten, then how many more.
QString gage_names(const QStringList &names);
