#pragma once

#include "MailslotFrame.h"
#include "MailslotLinkStatus.h"
#include "MailslotTypes.h"

#include <QBuffer>
#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <optional>

class TMailslotClient;
class TMailslotServer;

// Two-way messaging under one mailslot name: every frame sent carries this
// terminal's header, and repeated copies of a received frame are dropped.
// Several terminals of one name on one computer all hear: the one whose
// process owns the mailslot hands its messages on to the others.
class TMailslotTerminal : public QObject
{
    Q_OBJECT

public:
    using TNewMessageEvent =
        std::function<void(QObject *sender, quint32 sender_id, quint16 payload_size)>;

    explicit TMailslotTerminal(QObject *owner = nullptr);
    ~TMailslotTerminal() override;

    quint32 Interval() const { return m_interval; }
    void SetInterval(quint32 value);
    QString MailslotName() const { return m_mailslot_name; }
    void SetMailslotName(const QString &value);
    TReceiverType Receiver() const { return m_receiver; }
    void SetReceiver(TReceiverType value);
    QString ReceiverName() const { return m_receiver_name; }
    void SetReceiverName(const QString &value);
    const TNewMessageEvent &OnNewMessage() const { return m_on_new_message; }
    void SetOnNewMessage(TNewMessageEvent handler) { m_on_new_message = std::move(handler); }
    template <class T>
    void SetOnNewMessage(T *receiver, void (T::*handler)(QObject *, quint32, quint16))
    {
        SetOnNewMessage([receiver, handler](QObject *sender, quint32 id, quint16 size) {
            (receiver->*handler)(sender, id, size);
        });
    }

    // The last message received, header included; positioned behind the header
    // while OnNewMessage runs.
    QBuffer &Message() { return m_message; }
    quint32 UniqueId() const { return m_unique_id; }
    TMailslotServer *MsServer() const { return m_server; }
    TMailslotClient *MsClient() const { return m_client; }
    const TSender &SelfSender() const { return m_self_sender; }
    const TSender &OtherSender() const { return m_other_sender; }
    // The computer that sent the message being received (NetBIOS name).
    const QString &OtherComputer() const { return m_other_computer; }
    // Whether the message being received is one this terminal sent: its id
    // and this computer's name.
    bool FromSelf() const;
    const QList<TSender> &ListSenders() const { return m_list_senders; }
    const QByteArray &MessageSent() const { return m_message_sent; }
    // On, this computer only or error; follows renames and every write.
    const TLinkStatus &LinkStatus() const { return m_link_status; }

    // Returns the bytes written, 0 when the write failed (WriteFailure says
    // why). A failure to open the client's mailslot is thrown.
    quint32 WriteMessage(const char *buffer, quint16 size);
    // Why the last write failed; empty once one went out.
    const std::optional<TMailslotFailure> &WriteFailure() const { return m_write_failure; }
    void ReceiveMessages(QObject *sender);

signals:
    void LinkStatusChanged(const TLinkStatus &status);

private:
    void UpdateLinkStatus();

    quint32 m_interval = 2500;
    QString m_mailslot_name = QStringLiteral("Terminal");
    TReceiverType m_receiver = rcPrimaryDomain;
    QString m_receiver_name;
    TNewMessageEvent m_on_new_message;
    QByteArray m_message_data;
    QBuffer m_message;
    quint32 m_unique_id;
    TSender m_self_sender;
    TSender m_other_sender;
    QString m_other_computer;
    QString m_computer_name;
    QList<TSender> m_list_senders;
    QByteArray m_message_sent;
    TLinkStatus m_link_status{TLinkState::On, QString()};
    QString m_open_error; // why the server has no mailslot
    std::optional<TMailslotFailure> m_write_failure;
    TMailslotServer *m_server = nullptr;
    TMailslotClient *m_client = nullptr;
};

// The 112-byte block whose CRC is a terminal's id: process id, logon name and
// computer name (UTF-16LE, zero-terminated), local time as days since
// 30 December 1899. `serial` goes into the free tail of the computer name's
// field so that terminals of one process never share an id.
std::array<std::uint8_t, 112> sender_id_block(quint32 process_id, const QString &user_name,
                                              const QString &computer_name, double local_days,
                                              quint32 serial);
