/*
 * Pairs a server and a client on one mailslot name, so each station hears and writes the same
 * slot. Each write puts an 8-byte sender header before the payload: the terminal's unique Id and a
 * running count. A received frame is passed to the handler only when its sender is new or its
 * count has risen. The unique Id is the CRC of a 112-byte block built from process id, user,
 * computer, local time and a per-process serial. UpdateLinkStatus rebuilds the status from the
 * server and client after each change and emits it only when it differs.
 */
#include "MailslotTerminal.h"

#include "MailslotClient.h"
#include "MailslotServer.h"
#include "MailslotTransport.h"

#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <cstring>

namespace {

void put_le32(std::uint8_t *out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_utf16(std::uint8_t *out, qsizetype field_chars, const QString &text)
{
    // Keeps at most field_chars - 1 characters; the rest of the field is already zero from the
    // caller's block{}. A 32-character user field therefore holds at most 31 characters and a
    // zero.
    const QString kept = text.left(field_chars - 1); // room for the terminating zero
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const char16_t c = kept.at(i).unicode();
        out[2 * i] = static_cast<std::uint8_t>(c);
        out[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
}

double local_days_since_1899()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The whole days since 1899-12-30 plus the fraction of the current day; noon adds 0.5.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86400000.0;
}

quint32 next_terminal_serial()
{
    // Atomic, so terminals created at once on different threads still get distinct serials. The
    // serial also tells apart two terminals made in the same process within the same millisecond.
    static std::atomic<quint32> serial{0};
    return serial++;
}

} // namespace

// Layout: process id at 0–3, user name as 32 UTF-16 units at 4–67, computer name as 16 units at
// 68–99, serial at 100–103, and the double's bits at 104–111, all little-endian.
std::array<std::uint8_t, 112> sender_id_block(quint32 process_id, const QString &user_name,
                                              const QString &computer_name, double local_days,
                                              quint32 serial)
{
    std::array<std::uint8_t, 112> block{};
    put_le32(block.data(), process_id);
    put_utf16(block.data() + 4, 32, user_name);
    put_utf16(block.data() + 68, 16, computer_name);
    put_le32(block.data() + 100, serial);
    static_assert(sizeof(double) == 8);
    std::uint64_t bits;
    std::memcpy(&bits, &local_days, 8);
    for (int i = 0; i < 8; ++i)
        block[static_cast<std::size_t>(104 + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    return block;
}

TMailslotTerminal::TMailslotTerminal(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("MailslotTerminal"));
    const TStationIdentity self = station_identity();
    m_unique_id = sender_id_crc(sender_id_block(self.process_id, self.user_name, self.computer_name,
                                                local_days_since_1899(), next_terminal_serial()));
    // NumMsg starts at 0, so the first write sends 1.
    m_self_sender = {m_unique_id, 0};
    m_computer_name = self.computer_name;
    m_message.setBuffer(&m_message_data);
    m_message.open(QIODevice::ReadWrite);

    // The server turns on hear-through-owner before its name is set, so a name owned by another
    // process here is relayed rather than failing. The handler is set last, which starts polling.
    m_server = new TMailslotServer(this);
    m_server->SetHearThroughOwner(true);
    connect(m_server, &TMailslotServer::HearingChanged, this, &TMailslotTerminal::UpdateLinkStatus);
    m_server->SetInterval(m_interval);
    m_server->SetMailslotName(m_mailslot_name);
    m_server->SetOnNewMessage(this, &TMailslotTerminal::ReceiveMessages);

    m_client = new TMailslotClient(this);
    m_client->SetMailslotName(m_mailslot_name);
    m_client->SetReceiver(m_receiver);
    m_client->SetReceiverName(m_receiver_name);
    UpdateLinkStatus();
}

TMailslotTerminal::~TMailslotTerminal()
{
    delete m_client;
    delete m_server;
}

void TMailslotTerminal::SetInterval(quint32 value)
{
    if (value == m_interval)
        return;
    m_interval = value;
    m_server->SetInterval(value);
}

void TMailslotTerminal::SetMailslotName(const QString &value)
{
    if (value == m_mailslot_name)
        return;
    m_mailslot_name = value;
    m_client->SetMailslotName(value);
    try {
        m_server->SetMailslotName(value);
    } catch (const EMailslotError &error) {
        // The error is kept so that UpdateLinkStatus reports it while the server stays closed; a
        // later successful rename clears it.
        m_open_error = error.text();
        UpdateLinkStatus();
        throw;
    }
    m_open_error.clear();
    UpdateLinkStatus();
}

void TMailslotTerminal::SetReceiver(TReceiverType value)
{
    m_receiver = value;
    m_client->SetReceiver(value);
    UpdateLinkStatus();
}

void TMailslotTerminal::SetReceiverName(const QString &value)
{
    m_receiver_name = value;
    m_client->SetReceiverName(value);
    UpdateLinkStatus();
}

quint32 TMailslotTerminal::WriteMessage(const char *buffer, quint16 size)
{
    // The buffer is sized to the 8-byte header plus the payload; for example, a 10-byte payload
    // gives 18 bytes.
    m_message_sent.resize(size + static_cast<qsizetype>(sender_header_size));
    // The count rises even when the send then fails; receivers only need a higher count than
    // before, so a gap does no harm.
    ++m_self_sender.NumMsg;
    auto *out = reinterpret_cast<std::uint8_t *>(m_message_sent.data());
    write_sender(m_self_sender,
                 std::span<std::uint8_t, sender_header_size>(out, sender_header_size));
    if (size > 0)
        std::memcpy(out + sender_header_size, buffer, size);
    // An open failure is rethrown, while a write failure returns 0. Both are recorded so the
    // status line shows the error until the next successful write.
    try {
        m_client->OpenMailslot();
    } catch (const EMailslotError &error) {
        m_write_failure = TMailslotFailure{error.kind(), error.text()};
        UpdateLinkStatus();
        throw;
    }
    quint32 written = 0;
    try {
        written = m_client->WriteMessage(m_message_sent.constData(),
                                         static_cast<quint32>(m_message_sent.size()));
        m_write_failure.reset();
    } catch (const EMailslotError &error) {
        m_write_failure = TMailslotFailure{error.kind(), error.text()};
        UpdateLinkStatus();
        return 0;
    }
    UpdateLinkStatus();
    return written;
}

void TMailslotTerminal::UpdateLinkStatus()
{
    // The state is chosen in order: a closed server, then a write failure, then hearing through an
    // owner, then reasons for reaching this computer only, and otherwise On.
    TLinkStatus status{TLinkState::On, QString()};
    if (m_server->Handle() < 0) {
        status = {
            TLinkState::Error,
            m_open_error.isEmpty()
                ? QStringLiteral("Mailslot \\\\.\\mailslot\\%1 is closed").arg(m_mailslot_name)
                : m_open_error};
    } else if (m_write_failure) {
        status = {TLinkState::Error, m_write_failure->Text};
    } else if (const qint64 owner = m_server->OwnerProcess(); owner != 0) {
        status = {TLinkState::ThroughOwner, m_client->NetworkReach(), owner};
    } else {
        QStringList reasons{m_server->NetworkReason(), m_client->NetworkReach()};
        // Empty reasons are removed, so when both parts reach the network, the state stays On.
        reasons.removeAll(QString());
        if (!reasons.isEmpty())
            status = {TLinkState::ThisComputerOnly, reasons.join(QLatin1String("; "))};
    }
    // Emitting only on change keeps repeated writes from flooding listeners with the same status.
    if (status == m_link_status)
        return;
    m_link_status = status;
    emit LinkStatusChanged(m_link_status);
}

bool TMailslotTerminal::FromSelf() const
{
    // Both the Id and the sending computer's name, compared without regard to case, must match
    // this terminal.
    return m_other_sender.Id == m_unique_id &&
           m_other_computer.compare(m_computer_name, Qt::CaseInsensitive) == 0;
}

void TMailslotTerminal::ReceiveMessages(QObject *)
{
    while (m_server->NumberMessages() > 0) {
        const quint32 size = m_server->MessageSize();
        // The buffer is resized to the exact message size so ReadMessage never throws
        // BufferTooSmall here.
        m_message_data.resize(static_cast<qsizetype>(size));
        m_message.seek(0);
        m_server->ReadMessage(m_message_data.data(), size);
        const auto header = read_frame(
            std::span(reinterpret_cast<const std::uint8_t *>(m_message_data.constData()), size));
        if (!header)
            continue; // cannot carry a sound event
        m_other_sender = *header;
        m_other_computer = m_server->LastMessageOrigin();
        // Leaves the stream just past the header, so the handler reads the payload from m_message.
        m_message.seek(static_cast<qint64>(sender_header_size));

        bool is_new = true;
        const auto known =
            std::find_if(m_list_senders.begin(), m_list_senders.end(),
                         [this](const TSender &s) { return s.Id == m_other_sender.Id; });
        // An unknown sender is added at the front. A known one counts as new only when its count
        // rises: if it was last seen at 5, a frame with 5 is ignored and one with 6 is passed on.
        if (known == m_list_senders.end())
            m_list_senders.prepend(m_other_sender);
        else if (known->NumMsg < m_other_sender.NumMsg)
            known->NumMsg = m_other_sender.NumMsg;
        else
            is_new = false;

        if (is_new && m_on_new_message)
            m_on_new_message(this, m_other_sender.Id,
                             static_cast<quint16>(size - sender_header_size));
    }
}
