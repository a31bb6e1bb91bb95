#include "input/amr_payload.h"

#include <cstring>

namespace {

// The ToC's entry count (it occupies octets 1..count; octet 0 is the CMR,
// never read), or 0 when its last entry (F bit clear) is not inside the payload.
int toc_entries(const std::uint8_t* payload, int payload_length) {
    int toc_end = 1;
    while (toc_end < payload_length && (payload[toc_end] & 0x80) != 0) ++toc_end;
    return toc_end < payload_length ? toc_end : 0;
}

}  // namespace

void amr_split_payload(const std::uint8_t* payload, int payload_length, std::uint32_t timestamp,
                       AmrFrameHandler handler, void* user, const AmrFrameFacts& frames) {
    const int entries = toc_entries(payload, payload_length);

    FrameRecord record;
    int data = entries + 1;
    for (int i = 0; i < entries; ++i) {
        record.bytes[0] = static_cast<std::uint8_t>(payload[1 + i] & 0x7F);
        const int octets = frames.octets[amr_frame_type(record.bytes[0])];
        if (octets > payload_length - data) return;  // speech octets run past the end
        std::memcpy(record.bytes + 1, payload + data, static_cast<std::size_t>(octets));
        handler(user, timestamp + frames.frame_samples * static_cast<std::uint32_t>(i), &record, octets);
        data += octets;
    }
}

bool amr_payload_fits(const std::uint8_t* payload, int payload_length, const AmrFrameFacts& frames) {
    const int entries = toc_entries(payload, payload_length);
    if (entries == 0) return false;
    int data = entries + 1;
    for (int i = 0; i < entries; ++i) data += frames.octets[amr_frame_type(static_cast<std::uint8_t>(payload[1 + i] & 0x7F))];
    return data == payload_length;
}
