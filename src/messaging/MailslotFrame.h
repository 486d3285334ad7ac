#pragma once

// The terminal's message frame: an 8-byte sender header, then the payload.
// Pure byte work, shared by the terminal and the fuzzer.

#include <cstdint>
#include <optional>
#include <span>

struct TSender
{
    std::uint32_t Id = 0;
    std::int32_t NumMsg = 0;
};

constexpr std::size_t sender_header_size = 8;
constexpr std::size_t max_frame_payload = 65535;

// The header of a frame that can carry a sound event: empty when the frame is
// shorter than the header or its payload exceeds 65535 bytes.
std::optional<TSender> read_frame(std::span<const std::uint8_t> frame);

void write_sender(const TSender &sender, std::span<std::uint8_t, sender_header_size> out);

// CRC-32/ISO-HDLC (IEEE 802.3): reflected, polynomial 0xEDB88320, initial
// value and final complement 0xFFFFFFFF.
std::uint32_t sender_id_crc(std::span<const std::uint8_t> block);
