/*
 * Builds the sender path from the receiver kind, receiver name and mailslot name, and opens a
 * sender port on first use. Each setter closes the port, so the next write reopens it with the
 * changed path. A failed write also closes the port, so the write after it opens a fresh one.
 */
#include "MailslotClient.h"

#include "MailslotTransport.h"

TMailslotClient::TMailslotClient(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("MailslotClient"));
}

TMailslotClient::~TMailslotClient()
{
    CloseMailslot();
}

void TMailslotClient::SetMailslotName(const QString &value)
{
    // An open port keeps the path it was opened with; closing it here makes the next write use the
    // new name.
    CloseMailslot();
    m_mailslot_name = value;
}

void TMailslotClient::SetReceiverName(const QString &value)
{
    CloseMailslot();
    m_receiver_name = value;
}

void TMailslotClient::SetReceiver(TReceiverType value)
{
    CloseMailslot();
    m_receiver = value;
}

qintptr TMailslotClient::Handle() const
{
    return m_port ? m_port->handle() : -1;
}

QString TMailslotClient::Path() const
{
    QString host;
    switch (m_receiver) {
    case rcLocalComputer:
        host = QStringLiteral(".");
        break;
    case rcPrimaryDomain:
        host = QStringLiteral("*");
        break;
    case rcDomainOrComputer:
        host = m_receiver_name;
        break;
    }
    // For example, rcLocalComputer with the name "mailbox" gives \\.\mailslot\mailbox. An overlong
    // result is cut to max_mailslot_path characters rather than rejected.
    return (QStringLiteral("\\\\") + host + QStringLiteral("\\mailslot\\") + m_mailslot_name)
        .left(max_mailslot_path);
}

QString TMailslotClient::NetworkReach() const
{
    return mailslot_sender_reach(Path());
}

void TMailslotClient::OpenMailslot()
{
    // Every write after the first reuses the open port.
    if (m_port)
        return;
    m_port = open_mailslot_sender(Path());
}

void TMailslotClient::CloseMailslot()
{
    m_port.reset();
}

quint32 TMailslotClient::WriteMessage(const char *buffer, quint32 count)
{
    // Opens the port when none is open, which happens on the first write and after a failed one.
    OpenMailslot();
    try {
        return m_port->send(QByteArray(buffer, static_cast<qsizetype>(count)));
    } catch (const EMailslotClientError &) {
        // A local owner that went away may come back under the same name: reopen next time.
        CloseMailslot();
        throw;
    }
}
