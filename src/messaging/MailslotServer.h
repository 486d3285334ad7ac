#pragma once

#include "MailslotTransport.h"
#include "MailslotTypes.h"

#include <QByteArray>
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
    // The local endpoint's descriptor, -1 while closed.
    qintptr Handle() const;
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
    // Throws EMailslotServerError when no message waits (the program never
    // waits on the main thread) or the next one is larger than count.
    quint32 ReadMessage(char *buffer, quint32 count);
    void NotifyNewMessage();

signals:
    // The mailslot was opened again another way: taken over, or heard
    // through a new owner.
    void HearingChanged();

private:
    void UpdatePolling();
    std::unique_ptr<TMailslotReceiverPort> OpenPort() const;
    void Drain();
    QString ReadError(TMailslotFault fault) const;

    QString m_mailslot_name = QStringLiteral("mailbox");
    quint32 m_interval = 1000;
    bool m_hear_through_owner = false;
    TNotifyEvent m_on_new_message;
    std::unique_ptr<TMailslotReceiverPort> m_port;
    std::deque<TMailslotMessage> m_queue;
    QString m_last_origin;
    TMailslotThread *m_thread;
};
