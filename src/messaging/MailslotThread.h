#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class TMailslotServer;

// Sleeps for Interval, then has the main thread run DoNewMessage and waits for
// it. Never joined: Terminate only sets the flag, and the thread deletes itself
// once its loop ends.
class TMailslotThread : public QThread
{
    Q_OBJECT

public:
    TMailslotThread(TMailslotServer *owner, quint32 interval);

    TMailslotServer *Owner() const { return m_owner; }
    qint32 NumMsg() const { return m_num_msg; }
    void SetNumMsg(qint32 value) { m_num_msg = value; }
    quint32 Interval() const { return m_interval; }
    void SetInterval(quint32 value) { m_interval = value; }

    bool Suspended() const;
    void Suspend();
    void Resume();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Main thread.
    void DoNewMessage();

protected:
    void run() override;

private:
    TMailslotServer *m_owner;
    qint32 m_num_msg = 0;
    std::atomic<quint32> m_interval;
    std::atomic<bool> m_terminated{false};
    mutable QMutex m_lock;
    QWaitCondition m_resumed;
    bool m_suspended = false;
};
