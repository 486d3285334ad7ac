/*
 * Builds and parses NetBIOS datagrams that carry an SMB transaction holding a mailslot write.
 * TWriter appends big-endian NetBIOS fields and little-endian SMB fields to a vector. TReader
 * reads at absolute offsets and exposes has() so callers can check bounds before reading.
 * encode_mailslot_datagram works out every size before it writes anything, and throws when the
 * datagram length does not fit in 16 bits. decode_mailslot_datagram checks the header, both names,
 * the SMB header and the transaction words before it copies the name and the data. The two filter
 * functions decode first and then compare the mailslot name without regard to case.
 */
#include "MailslotCodec.h"

#include <stdexcept>

namespace {

// Type 1, flags 1, id 2, source IP 4, source port 2, datagram length 2 and packet offset 2 make 14
// bytes.
constexpr std::size_t netbios_header_size = 14;
// Each of the 16 name bytes becomes two letters, giving 1 + 32 + 1 = 34.
constexpr std::size_t encoded_name_size = 34; // length byte, 32 characters, empty scope
constexpr std::size_t smb_header_size = 32;
// The 32-byte header, the WordCount byte and 17 two-byte words give 67, so ByteCount sits at 67
// and the bytes begin at 69, counted from the SMB header's start.
constexpr std::size_t smb_words_end = smb_header_size + 1 + 17 * 2; // ByteCount follows
constexpr std::size_t smb_bytes_start = smb_words_end + 2;
constexpr std::uint8_t smb_transaction = 0x25;
constexpr std::uint8_t flag_more = 0x01;
constexpr std::uint8_t flag_first = 0x02;

// Changes ASCII letters only and does not depend on locale; every other byte, including those
// above 0x7F, passes through unchanged.
char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_text_ignoring_case(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return true;
}

class TWriter
{
public:
    // Holds a reference, so the caller's vector must outlive the writer.
    explicit TWriter(std::vector<std::uint8_t> &out) : m_out(out) {}
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void be16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void be32(std::uint32_t v)
    {
        be16(static_cast<std::uint16_t>(v >> 16));
        be16(static_cast<std::uint16_t>(v));
    }
    void le16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void le32(std::uint32_t v)
    {
        le16(static_cast<std::uint16_t>(v));
        le16(static_cast<std::uint16_t>(v >> 16));
    }
    void zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }

private:
    std::vector<std::uint8_t> &m_out;
};

// Every read is checked against `end`, which never exceeds the input.
class TReader
{
public:
    TReader(std::span<const std::uint8_t> bytes, std::size_t end) : m_bytes(bytes), m_end(end) {}
    // Tests pos <= m_end first, so m_end - pos cannot wrap and pos + n is never computed, which
    // means no overflow.
    bool has(std::size_t pos, std::size_t n) const { return pos <= m_end && n <= m_end - pos; }
    // The readers do no checks of their own; callers must call has() for the bytes they read.
    std::uint8_t u8(std::size_t pos) const { return m_bytes[pos]; }
    std::uint16_t be16(std::size_t pos) const
    {
        return static_cast<std::uint16_t>(m_bytes[pos] << 8 | m_bytes[pos + 1]);
    }
    std::uint16_t le16(std::size_t pos) const
    {
        return static_cast<std::uint16_t>(m_bytes[pos] | m_bytes[pos + 1] << 8);
    }
    std::uint32_t be32(std::size_t pos) const
    {
        return static_cast<std::uint32_t>(be16(pos)) << 16 | be16(pos + 2);
    }
    std::size_t end() const { return m_end; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_end;
};

// Example: "ab" becomes "AB", then 13 spaces, then a zero suffix byte. Each byte splits into two
// nibbles, and each nibble is added to 'A'. So 'A' (0x41) gives "EB" and a space gives "CA".
void write_netbios_name(TWriter &w, const std::string &name)
{
    // Fifteen characters is the limit because the sixteenth byte is the suffix.
    if (name.size() > 15)
        throw std::length_error("NetBIOS name longer than 15 characters");
    std::string padded;
    for (char c : name)
        padded += ascii_upper(c);
    padded.resize(15, ' ');
    padded += '\0';
    w.u8(0x20);
    for (char c : padded) {
        const auto b = static_cast<std::uint8_t>(c);
        w.u8(static_cast<std::uint8_t>('A' + (b >> 4)));
        w.u8(static_cast<std::uint8_t>('A' + (b & 0x0F)));
    }
    w.u8(0); // empty scope
}

// Reads a first-level encoded name with its scope; pos moves behind it.
std::optional<std::string> read_netbios_name(const TReader &r, std::size_t &pos)
{
    // The 33 bytes are the length byte plus 32 letters; only the length 0x20 is accepted.
    if (!r.has(pos, 33) || r.u8(pos) != 0x20)
        return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t hi = r.u8(pos + 1 + 2 * i);
        const std::uint8_t lo = r.u8(pos + 2 + 2 * i);
        // Only 'A' to 'P' map back to a nibble from 0 to 15.
        if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P')
            return std::nullopt;
        name += static_cast<char>((hi - 'A') << 4 | (lo - 'A'));
    }
    pos += 33;
    // Skips the scope, which is a series of length-prefixed labels of at most 63 bytes each,
    // ending at a zero byte. The labels are checked but not kept.
    for (;;) {
        if (!r.has(pos, 1))
            return std::nullopt;
        const std::uint8_t label = r.u8(pos);
        ++pos;
        if (label == 0)
            break;
        if (label > 63 || !r.has(pos, label))
            return std::nullopt;
        pos += label;
    }
    // Drops the suffix byte, then trims trailing spaces and zeros, so the padded "AB" reads back
    // as "AB". A name that really ends in spaces loses those spaces too.
    name.resize(15);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    return name;
}

} // namespace

std::string smb_mailslot_name(const std::string &name)
{
    return "\\MAILSLOT\\" + name;
}

std::vector<std::uint8_t> encode_mailslot_datagram(const TMailslotDatagram &datagram)
{
    // The name field holds the name plus its terminating zero.
    const std::size_t name_field = datagram.mailslot.size() + 1;
    const std::size_t unpadded = smb_bytes_start + name_field;
    // Example: "\MAILSLOT\X" has 11 characters, so the name field is 12 and unpadded is 69 + 12 =
    // 81. That rounds up to a data_offset of 84, which makes byte_count 15 plus the data size.
    const std::size_t data_offset = (unpadded + 3) / 4 * 4; // Windows aligns the data
    const std::size_t byte_count = data_offset - smb_bytes_start + datagram.data.size();
    const std::size_t smb_size = smb_bytes_start + byte_count;
    const std::size_t dgm_length = 2 * encoded_name_size + smb_size;
    // Checked before anything is written, so a too-long message leaves no partial output.
    if (dgm_length > 0xFFFF)
        throw std::length_error("mailslot message too long for one NetBIOS datagram");
    // Safe to narrow here, because the data size is at most dgm_length, which has just been
    // checked to fit in 16 bits.
    const auto data_count = static_cast<std::uint16_t>(datagram.data.size());

    std::vector<std::uint8_t> out;
    out.reserve(netbios_header_size + dgm_length);
    TWriter w(out);
    w.u8(static_cast<std::uint8_t>(datagram.type));
    // flag_more is never set: each message goes out as one whole datagram, which is what the
    // decoder requires.
    w.u8(0x0E | flag_first);
    w.be16(datagram.id);
    w.be32(datagram.source_ip);
    w.be16(datagram.source_port);
    w.be16(static_cast<std::uint16_t>(dgm_length));
    // Packet offset 0 marks the first and only fragment.
    w.be16(0);
    write_netbios_name(w, datagram.source_name);
    write_netbios_name(w, datagram.destination_name);

    out.insert(out.end(), {0xFF, 'S', 'M', 'B', smb_transaction});
    w.zeros(4);     // status
    w.u8(0x18);     // flags
    w.le16(0x0004); // flags2
    w.zeros(12);    // PID high, signature, reserved
    w.le16(0);      // TID
    w.le16(0xFEFF); // PID
    w.le16(0);      // UID
    w.le16(0);      // MID

    // WordCount 17; the decoder rejects any other value.
    w.u8(17);
    w.le16(0);          // TotalParameterCount
    w.le16(data_count); // TotalDataCount
    w.le16(2);          // MaxParameterCount
    w.le16(0);          // MaxDataCount
    w.u8(0);            // MaxSetupCount
    w.u8(0);
    w.le16(0x0002); // Flags
    w.le32(0);      // Timeout
    w.le16(0);
    w.le16(0); // ParameterCount
    // ParameterOffset and DataOffset both equal data_offset, counted from the start of the SMB
    // header. The decoder reads DataCount at word byte 22 and DataOffset at word byte 24.
    w.le16(static_cast<std::uint16_t>(data_offset));
    w.le16(data_count);
    w.le16(static_cast<std::uint16_t>(data_offset));
    // The three setup words are the last three of the 17.
    w.u8(3); // SetupCount
    w.u8(0);
    w.le16(1); // mailslot write
    w.le16(0); // priority
    w.le16(2); // class: unreliable, broadcast
    w.le16(static_cast<std::uint16_t>(byte_count));
    out.insert(out.end(), datagram.mailslot.begin(), datagram.mailslot.end());
    w.u8(0);
    // Zero bytes fill the gap between the name and the 4-byte-aligned data offset.
    w.zeros(data_offset - unpadded);
    out.insert(out.end(), datagram.data.begin(), datagram.data.end());
    return out;
}

std::optional<TMailslotDatagram> decode_mailslot_datagram(std::span<const std::uint8_t> bytes)
{
    // Anything shorter than the header is rejected before the first read.
    if (bytes.size() < netbios_header_size)
        return std::nullopt;
    const TReader head(bytes, bytes.size());
    const std::uint8_t type = head.u8(0);
    const std::uint8_t flags = head.u8(1);
    // Only the three types of TDatagramType are accepted.
    if (type < 0x10 || type > 0x12)
        return std::nullopt;
    // Fragments are not reassembled; mailslot writes fit one datagram.
    if ((flags & flag_more) || !(flags & flag_first) || head.be16(12) != 0)
        return std::nullopt;
    // The length field counts bytes after the 14-byte header. Bytes past that point are ignored,
    // and reader r is bounded there, so no read reaches beyond the declared length.
    const std::size_t end = netbios_header_size + head.be16(10);
    if (end > bytes.size())
        return std::nullopt;
    const TReader r(bytes, end);

    TMailslotDatagram d;
    d.type = static_cast<TDatagramType>(type);
    d.id = r.be16(2);
    d.source_ip = r.be32(4);
    d.source_port = r.be16(8);
    std::size_t pos = netbios_header_size;
    auto source = read_netbios_name(r, pos);
    if (!source)
        return std::nullopt;
    auto destination = read_netbios_name(r, pos);
    if (!destination)
        return std::nullopt;
    d.source_name = std::move(*source);
    d.destination_name = std::move(*destination);

    // With empty scopes, the SMB part starts at 14 + 68 = 82.
    const std::size_t smb = pos;
    // Checking 69 bytes covers every fixed-offset read below, up to and including ByteCount.
    if (!r.has(smb, smb_bytes_start))
        return std::nullopt;
    if (r.u8(smb) != 0xFF || r.u8(smb + 1) != 'S' || r.u8(smb + 2) != 'M' || r.u8(smb + 3) != 'B' ||
        r.u8(smb + 4) != smb_transaction)
        return std::nullopt;
    if (r.u8(smb + smb_header_size) != 17)
        return std::nullopt;
    const std::size_t words = smb + smb_header_size + 1;
    const std::uint16_t total_data = r.le16(words + 2);
    const std::uint16_t data_count = r.le16(words + 22);
    const std::uint16_t data_offset = r.le16(words + 24);
    const std::uint8_t setup_count = r.u8(words + 26);
    const std::uint16_t opcode = r.le16(words + 28);
    // Accepts only a mailslot write (three setup words, opcode 1) whose whole data is in this
    // datagram.
    if (setup_count != 3 || opcode != 1 || total_data != data_count)
        return std::nullopt;

    const std::size_t byte_count = r.le16(smb + smb_words_end);
    const std::size_t name_start = smb + smb_bytes_start;
    if (!r.has(name_start, byte_count))
        return std::nullopt;
    std::size_t name_end = name_start;
    // The name is searched for only within the ByteCount bytes.
    while (name_end < name_start + byte_count && r.u8(name_end) != 0)
        ++name_end;
    if (name_end == name_start + byte_count)
        return std::nullopt; // no terminating zero
    // The data offset is relative to the SMB header and must start at or after the name's zero. In
    // the encode example the zero is at 80, so the minimum is 81 and the encoder writes 84. The
    // data is checked against the datagram's end, not against ByteCount.
    if (data_offset < name_end + 1 - smb || !r.has(smb + data_offset, data_count))
        return std::nullopt;

    d.mailslot.assign(bytes.begin() + static_cast<std::ptrdiff_t>(name_start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(name_end));
    const auto data = bytes.subspan(smb + data_offset, data_count);
    d.data.assign(data.begin(), data.end());
    return d;
}

std::optional<TMailslotDatagram> mailslot_write_for(std::span<const std::uint8_t> bytes,
                                                    const std::string &name)
{
    auto datagram = decode_mailslot_datagram(bytes);
    // The received name is compared with "\MAILSLOT\" + name, so writes to other mailslots are
    // dropped.
    if (!datagram || !same_text_ignoring_case(datagram->mailslot, smb_mailslot_name(name)))
        return std::nullopt;
    return datagram;
}

std::optional<std::vector<std::uint8_t>> mailslot_data_for(std::span<const std::uint8_t> bytes,
                                                           const std::string &name)
{
    auto datagram = mailslot_write_for(bytes, name);
    if (!datagram)
        return std::nullopt;
    return std::move(datagram->data);
}
