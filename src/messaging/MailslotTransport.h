#pragma once

// What the mailslot components need from the operating system, addressed by
// Windows mailslot paths ("\\.\mailslot\NAME", "\\*\mailslot\NAME",
// "\\COMPUTER\mailslot\NAME"). The Linux backend is MailslotTransport_linux.cpp.

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

// A message as it arrived: the frame, and the NetBIOS name of the computer
// that sent it (this computer's own for a write from here).
struct TMailslotMessage
{
    QByteArray data;
    QString origin;
};

// The owned end of a mailslot, or the end through which a process hears a
// mailslot that another process on this computer owns: the owner hands every
// message on to them as it arrives.
class TMailslotReceiverPort
{
public:
    virtual ~TMailslotReceiverPort() = default;
    virtual qintptr handle() const = 0;
    // Moves every message that waits into the queue, without blocking.
    virtual void drain(std::deque<TMailslotMessage> &queue) = 0;
    // Why datagrams from the network are not heard, with the remedy; empty while they are.
    virtual QString network_error() const = 0;
    // The same in a few words for a status line ("cannot bind UDP port 138: ...").
    virtual QString network_reason() const = 0;
    // The process that owns the mailslot and hands its messages on; 0 when
    // this port owns it.
    virtual qint64 owner_process() const = 0;
    // True once the owner that handed messages on has gone.
    virtual bool lost() const = 0;
};

// The writing end.
class TMailslotSenderPort
{
public:
    virtual ~TMailslotSenderPort() = default;
    virtual qintptr handle() const = 0;
    // Throws EMailslotClientError with the system's text.
    virtual quint32 send(const QByteArray &message) = 0;
};

// Throws EMailslotServerError, e.g. when another process owns the name.
std::unique_ptr<TMailslotReceiverPort> open_mailslot_receiver(const QString &path);
// Hears the mailslot through the process on this computer that owns it.
// Throws EMailslotServerError when there is none, or it hands nothing on.
std::unique_ptr<TMailslotReceiverPort> open_mailslot_relay(const QString &path);
// Throws EMailslotClientError. A write to the primary domain or our workgroup
// also reaches this computer's own mailslot of that name, as on Windows.
std::unique_ptr<TMailslotSenderPort> open_mailslot_sender(const QString &path);
// Why writes to path reach this computer only, in a few words ("no IPv4
// interface with a broadcast address is up"); empty when they also go out.
QString mailslot_sender_reach(const QString &path);

struct TStationIdentity
{
    quint32 process_id = 0;
    QString user_name;     // logon name
    QString computer_name; // NetBIOS name: upper case, at most 15 characters
    QString workgroup;     // primary domain or workgroup
};

TStationIdentity station_identity();

enum class TMailslotFault
{
    TimedOut,       // no message waits
    BufferTooSmall, // the next message is larger than the read buffer
};

// The system's text for a fault found outside a system call.
QString fault_text(TMailslotFault fault);
