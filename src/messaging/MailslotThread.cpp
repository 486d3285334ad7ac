/*
 * Polls a server for waiting messages from a worker thread. run sleeps for the interval, then
 * blocks while the main thread runs DoNewMessage. DoNewMessage notifies the server only when its
 * waiting count differs from the count recorded last time. Suspend, Resume and Terminate share one
 * mutex and wait condition with run.
 */
#include "MailslotThread.h"

#include "MailslotServer.h"

TMailslotThread::TMailslotThread(TMailslotServer *owner, quint32 interval)
    : m_owner(owner), m_interval(interval)
{
    setObjectName(QStringLiteral("MailslotThread"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

bool TMailslotThread::Suspended() const
{
    const QMutexLocker lock(&m_lock);
    return m_suspended;
}

void TMailslotThread::Suspend()
{
    const QMutexLocker lock(&m_lock);
    m_suspended = true;
}

void TMailslotThread::Resume()
{
    const QMutexLocker lock(&m_lock);
    m_suspended = false;
    m_resumed.wakeAll();
}

void TMailslotThread::Terminate()
{
    const QMutexLocker lock(&m_lock);
    m_terminated = true;
    m_resumed.wakeAll();
}

void TMailslotThread::run()
{
    while (!m_terminated) {
        {
            QMutexLocker lock(&m_lock);
            // Looping guards against spurious wakeups; Terminate also wakes a suspended thread so
            // the loop can end.
            while (m_suspended && !m_terminated)
                m_resumed.wait(&m_lock);
        }
        QThread::msleep(m_interval);
        if (m_terminated)
            break;
        // Blocking keeps a second check from starting before the main thread's handler returns.
        QMetaObject::invokeMethod(this, &TMailslotThread::DoNewMessage,
                                  Qt::BlockingQueuedConnection);
    }
}

void TMailslotThread::DoNewMessage()
{
    // A suspended thread would not have got here; the flag may have been set during the sleep.
    if (m_terminated || Suspended())
        return;
    const quint32 waiting = m_owner->NumberMessages();
    // A negative count forces a notify, e.g. -1 with 0 waiting still notifies.
    if (m_num_msg >= 0 && waiting == static_cast<quint32>(m_num_msg))
        return;
    m_owner->NotifyNewMessage();
    if (m_terminated) // the handler destroyed the server
        return;
    // Recording the count after the handler keeps messages it already read from triggering another
    // notify.
    m_num_msg = static_cast<qint32>(m_owner->NumberMessages());
}
