#pragma once

#include "MailslotTypes.h"

#include <QObject>

#include <memory>

class TMailslotSenderPort;

// Writes messages to a mailslot on this computer, the primary domain or a
// named domain or computer. The handle opens on the first write.
class TMailslotClient : public QObject
{
    Q_OBJECT

public:
    explicit TMailslotClient(QObject *owner = nullptr);
    ~TMailslotClient() override;

    QString MailslotName() const { return m_mailslot_name; }
    void SetMailslotName(const QString &value);
    QString ReceiverName() const { return m_receiver_name; }
    void SetReceiverName(const QString &value);
    TReceiverType Receiver() const { return m_receiver; }
    void SetReceiver(TReceiverType value);
    // -1 while closed.
    qintptr Handle() const;

    QString Path() const;
    // Why writes reach this computer only (no interface to broadcast on); empty
    // when they also go out on the network.
    QString NetworkReach() const;
    void OpenMailslot();
    void CloseMailslot();
    quint32 WriteMessage(const char *buffer, quint32 count);

private:
    QString m_mailslot_name = QStringLiteral("mailbox");
    QString m_receiver_name;
    TReceiverType m_receiver = rcPrimaryDomain;
    std::unique_ptr<TMailslotSenderPort> m_port;
};
