/*
 * Reads and writes the 8-byte little-endian sender header, with Id in bytes 0 to 3 and NumMsg in
 * bytes 4 to 7, and computes the CRC that turns an identity block into a sender Id. read_frame
 * checks only the frame's size, never its contents.
 */
#include "MailslotFrame.h"

#include <array>

namespace {

// Built at compile time: each entry is one byte value run through eight shift-and-XOR steps.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

} // namespace

std::optional<TSender> read_frame(std::span<const std::uint8_t> frame)
{
    // A 5-byte frame is rejected, a bare 8-byte header is accepted, and the largest frame accepted
    // is 8 + 65535 = 65543 bytes.
    if (frame.size() < sender_header_size || frame.size() - sender_header_size > max_frame_payload)
        return std::nullopt;
    auto le32 = [&](std::size_t pos) {
        return static_cast<std::uint32_t>(frame[pos]) |
               static_cast<std::uint32_t>(frame[pos + 1]) << 8 |
               static_cast<std::uint32_t>(frame[pos + 2]) << 16 |
               static_cast<std::uint32_t>(frame[pos + 3]) << 24;
    };
    // The NumMsg bits are read back as signed, mirroring the cast in write_sender.
    return TSender{le32(0), static_cast<std::int32_t>(le32(4))};
}

void write_sender(const TSender &sender, std::span<std::uint8_t, sender_header_size> out)
{
    const auto num = static_cast<std::uint32_t>(sender.NumMsg);
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(sender.Id >> (8 * i));
        out[4 + i] = static_cast<std::uint8_t>(num >> (8 * i));
    }
}

std::uint32_t sender_id_crc(std::span<const std::uint8_t> block)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    // Each input byte takes one table lookup and one shift.
    for (std::uint8_t b : block)
        crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
