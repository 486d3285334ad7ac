#pragma once

#include "MailslotTransport.h"
#include "MailslotTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>

class TMailslotThread;

// Owns the mailslot "\\.\mailslot\" + MailslotName and raises OnNewMessage on
// the main thread when its polling thread finds new messages waiting. With
// HearThroughOwner on, a server whose name another process on this computer
// owns hears the mailslot through that process instead, and takes the name
// over within one interval when that process ends.
class TMailslotServer : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject *sender)>;

    explicit TMailslotServer(QObject *owner = nullptr);
    ~TMailslotServer() override;

    QString MailslotName() const { return m_mailslot_name; }
    void SetMailslotName(const QString &value);
    quint32 MaxMessageSize() const { return m_max_message_size; }
    void SetMaxMessageSize(quint32 value);
    bool InheritHandle() const { return m_inherit_handle; }
    void SetInheritHandle(bool value);
    qint32 ReadTimeOut() const { return m_read_time_out; }
    void SetReadTimeOut(qint32 value);
    // The local endpoint's descriptor, -1 while closed.
    qintptr Handle() const;
    bool MessagePolling() const { return m_message_polling; }
    void SetMessagePolling(bool value);
    QThread::Priority ThreadPriority() const { return m_thread_priority; }
    void SetThreadPriority(QThread::Priority value);
    quint32 Interval() const { return m_interval; }
    void SetInterval(quint32 value);
    bool HearThroughOwner() const { return m_hear_through_owner; }
    void SetHearThroughOwner(bool value);
    const TNotifyEvent &OnNewMessage() const { return m_on_new_message; }
    void SetOnNewMessage(TNotifyEvent handler);
    template <class T> void SetOnNewMessage(T *receiver, void (T::*handler)(QObject *))
    {
        SetOnNewMessage([receiver, handler](QObject *sender) { (receiver->*handler)(sender); });
    }

    quint32 NumberMessages();
    quint32 MessageSize();
    // Why other computers' messages are not heard (port 138); empty when they are.
    QString NetworkError() const;
    // The same in a few words, for a status line.
    QString NetworkReason() const;
    // The process whose mailslot this server hears; 0 while it owns its own.
    qint64 OwnerProcess() const;
    // The computer that sent the message read last (its NetBIOS name).
    QString LastMessageOrigin() const { return m_last_origin; }
    TMailslotThread *Thread() const { return m_thread; }

    void OpenMailslot();
    void CloseMailslot();
    quint32 ReadMessage(char *buffer, quint32 count);
    void NotifyNewMessage();
    void GetCreationTime(QDateTime &time) const;
    void SetCreationTime(const QDateTime &time);

signals:
    // The mailslot was opened again another way: taken over, or heard
    // through a new owner.
    void HearingChanged();

private:
    // Stores a changed value that shapes the mailslot, reopening it under the new one.
    template <typename T> void Reopen(T &field, const T &value)
    {
        if (value == field)
            return;
        CloseMailslot();
        field = value;
        OpenMailslot();
    }
    void UpdatePolling();
    std::unique_ptr<TMailslotReceiverPort> OpenPort() const;
    void Drain();
    QString ReadError(TMailslotFault fault) const;

    QString m_mailslot_name = QStringLiteral("mailbox");
    quint32 m_max_message_size = 0;
    bool m_inherit_handle = false;
    qint32 m_read_time_out = -1;
    bool m_message_polling = true;
    QThread::Priority m_thread_priority = QThread::NormalPriority;
    quint32 m_interval = 1000;
    bool m_hear_through_owner = false;
    TNotifyEvent m_on_new_message;
    std::unique_ptr<TMailslotReceiverPort> m_port;
    std::deque<TMailslotMessage> m_queue;
    QString m_last_origin;
    QDateTime m_creation_time;
    TMailslotThread *m_thread;
};
