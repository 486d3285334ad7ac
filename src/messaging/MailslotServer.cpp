/*
 * Owns the receiving port, a queue of taken messages and a polling thread started by the
 * constructor. Every count, size or read first drains the port into the queue, so the queue is
 * what callers see. ReadMessage takes the front message, stores its origin and lowers the thread's
 * NumMsg. With hear-through-owner on, OpenPort falls back to a relay, and Drain reopens the port
 * when the relayed owner is lost, emitting HearingChanged.
 */
#include "MailslotServer.h"

#include "MailslotThread.h"
#include "MailslotTransport.h"

#include <QDebug>

#include <cstring>

TMailslotServer::TMailslotServer(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("MailslotServer"));
    // The thread starts before the port opens. If opening throws, the destructor does not run for
    // this object, so the catch below stops the thread itself.
    m_thread = new TMailslotThread(this, m_interval);
    m_thread->start();
    try {
        OpenMailslot();
    } catch (...) {
        m_thread->Terminate();
        throw;
    }
}

TMailslotServer::~TMailslotServer()
{
    m_thread->Terminate();
    CloseMailslot();
}

std::unique_ptr<TMailslotReceiverPort> TMailslotServer::OpenPort() const
{
    // For example, the name "mailbox" gives \\.\mailslot\mailbox, cut to max_mailslot_path
    // characters.
    const QString path =
        (QStringLiteral("\\\\.\\mailslot\\") + m_mailslot_name).left(max_mailslot_path);
    try {
        return open_mailslot_receiver(path);
    } catch (const EMailslotServerError &) {
        if (!m_hear_through_owner)
            throw;
        try {
            return open_mailslot_relay(path);
        } catch (const EMailslotServerError &) {
        }
        // The relay's error is dropped; the error from trying to own the name is the one rethrown.
        throw; // why it could not be owned says more
    }
}

void TMailslotServer::OpenMailslot()
{
    m_port.reset();
    // Clearing the queue means messages heard under a previous name are never read under the new
    // one.
    m_queue.clear();
    m_port = OpenPort();
    if (!m_port->network_error().isEmpty())
        qWarning().noquote() << m_port->network_error();
}

void TMailslotServer::CloseMailslot()
{
    m_port.reset();
    m_queue.clear();
}

qintptr TMailslotServer::Handle() const
{
    return m_port ? m_port->handle() : -1;
}

QString TMailslotServer::NetworkError() const
{
    return m_port ? m_port->network_error() : QString();
}

QString TMailslotServer::NetworkReason() const
{
    return m_port ? m_port->network_reason() : QString();
}

qint64 TMailslotServer::OwnerProcess() const
{
    return m_port ? m_port->owner_process() : 0;
}

void TMailslotServer::SetHearThroughOwner(bool value)
{
    m_hear_through_owner = value;
}

void TMailslotServer::SetMailslotName(const QString &value)
{
    // Setting the same name again keeps the open port and its queued messages.
    if (value == m_mailslot_name)
        return;
    CloseMailslot();
    m_mailslot_name = value;
    OpenMailslot();
}

void TMailslotServer::SetInterval(quint32 value)
{
    if (value == m_interval)
        return;
    m_interval = value;
    m_thread->SetInterval(value);
    UpdatePolling();
}

void TMailslotServer::SetOnNewMessage(TNotifyEvent handler)
{
    m_on_new_message = std::move(handler);
    UpdatePolling();
}

void TMailslotServer::UpdatePolling()
{
    // Polling runs only when the interval is nonzero and a handler is set; if either is missing,
    // the thread stays suspended.
    m_thread->Suspend();
    if (m_interval != 0 && m_on_new_message)
        m_thread->Resume();
}

void TMailslotServer::Drain()
{
    if (m_port) {
        std::deque<TMailslotMessage> arrived;
        m_port->drain(arrived);
        for (TMailslotMessage &message : arrived)
            m_queue.push_back(std::move(message));
    }
    // The owner we heard through has gone: take the name over, or hear
    // through whoever took it. Messages already taken stay in the queue.
    if (m_hear_through_owner && m_port && m_port->lost()) {
        // If reopening fails, m_port stays empty, so Handle returns -1 and ReadMessage returns 0,
        // while the queue keeps what it holds. HearingChanged is emitted either way.
        m_port.reset();
        try {
            m_port = OpenPort();
        } catch (const EMailslotServerError &error) {
            qWarning().noquote() << error.text();
        }
        emit HearingChanged();
    }
}

quint32 TMailslotServer::NumberMessages()
{
    Drain();
    return static_cast<quint32>(m_queue.size());
}

quint32 TMailslotServer::MessageSize()
{
    Drain();
    return m_queue.empty() ? 0 : static_cast<quint32>(m_queue.front().data.size());
}

quint32 TMailslotServer::ReadMessage(char *buffer, quint32 count)
{
    // With no port, ReadMessage returns 0 and leaves the buffer untouched.
    if (!m_port)
        return 0;
    Drain();
    if (m_queue.empty())
        throw EMailslotServerError(ReadError(TMailslotFault::TimedOut));
    const QByteArray &message = m_queue.front().data;
    const auto size = static_cast<quint32>(message.size());
    // The message stays at the front, so the caller can use MessageSize to size a buffer and read
    // again.
    if (size > count) // the message stays for a larger buffer
        throw EMailslotServerError(ReadError(TMailslotFault::BufferTooSmall));
    std::memcpy(buffer, message.constData(), size);
    m_last_origin = m_queue.front().origin;
    m_queue.pop_front();
    // Keeps the thread's count in step with the messages taken here.
    m_thread->SetNumMsg(m_thread->NumMsg() - 1);
    return size;
}

QString TMailslotServer::ReadError(TMailslotFault fault) const
{
    return QStringLiteral("Cannot read mailslot \\\\.\\mailslot\\%1: %2")
        .arg(m_mailslot_name, fault_text(fault));
}

void TMailslotServer::NotifyNewMessage()
{
    if (m_on_new_message)
        m_on_new_message(this);
}
