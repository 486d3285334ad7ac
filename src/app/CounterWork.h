#pragma once

#include <QString>
#include <QStringList>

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

// Gages named in a confirmation: the first ten, then how many more.
QString gage_names(const QStringList &names);
