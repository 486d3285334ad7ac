#pragma once

// NetBIOS datagrams (RFC 1002) carrying an SMB mailslot write: what a Windows
// write to \\*\mailslot\NAME or \\COMPUTER\mailslot\NAME puts on UDP port 138.
// Pure byte work, no system calls, so that a fuzzer can drive it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TDatagramType : std::uint8_t
{
    DirectUnique = 0x10,
    DirectGroup = 0x11,
    Broadcast = 0x12,
};

struct TMailslotDatagram
{
    TDatagramType type = TDatagramType::DirectGroup;
    std::uint16_t id = 0;
    std::uint32_t source_ip = 0; // host byte order
    std::uint16_t source_port = 138;
    std::string source_name;      // NetBIOS name without padding, suffix 0x00
    std::string destination_name; // same
    std::string mailslot;         // full SMB name, e.g. "\MAILSLOT\CheckOut"
    std::vector<std::uint8_t> data;
};

constexpr std::uint16_t netbios_datagram_port = 138;

// Throws std::length_error when the data or a name does not fit the format.
std::vector<std::uint8_t> encode_mailslot_datagram(const TMailslotDatagram &datagram);

// Empty for anything that is not one whole mailslot write; every offset and
// count is checked against the bytes given.
std::optional<TMailslotDatagram> decode_mailslot_datagram(std::span<const std::uint8_t> bytes);

// The datagram when it is a write to the mailslot `name` (compared without
// regard to case); empty for anything else.
std::optional<TMailslotDatagram> mailslot_write_for(std::span<const std::uint8_t> bytes,
                                                    const std::string &name);

// The data of a datagram written to the mailslot `name` (compared without
// regard to case); empty for anything else.
std::optional<std::vector<std::uint8_t>> mailslot_data_for(std::span<const std::uint8_t> bytes,
                                                           const std::string &name);

// "\MAILSLOT\" + name, as the SMB part spells it.
std::string smb_mailslot_name(const std::string &name);
