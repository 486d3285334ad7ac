// libFuzzer target: the NetBIOS mailslot datagram decoder and the terminal's
// frame reader must take any bytes without reading past them, and what the
// decoder accepts must survive a trip through the encoder.

#include "messaging/MailslotCodec.h"
#include "messaging/MailslotFrame.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    (void)read_frame(bytes);
    (void)mailslot_data_for(bytes, "CheckOut");
    const auto datagram = decode_mailslot_datagram(bytes);
    if (!datagram)
        return 0;
    (void)read_frame(datagram->data);
    std::vector<std::uint8_t> again;
    try {
        again = encode_mailslot_datagram(*datagram);
    } catch (const std::length_error &) {
        return 0; // the padding Windows adds can push a full datagram over the limit
    }
    const auto back = decode_mailslot_datagram(again);
    if (!back || back->mailslot != datagram->mailslot || back->data != datagram->data ||
        back->type != datagram->type)
        std::abort();
    return 0;
}
