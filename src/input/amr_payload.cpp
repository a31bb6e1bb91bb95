#include "input/amr_payload.h"

#include <cstring>

void amr_split_payload(const std::uint8_t* payload, int payload_length, std::uint32_t timestamp,
                       AmrFrameHandler handler, void* user, const AmrFrameFacts& frames) {
    // Octet 0 is the CMR, never read. Find the last ToC entry (F bit clear).
    int toc_end = 1;
    while (toc_end < payload_length && (payload[toc_end] & 0x80) != 0) ++toc_end;
    if (toc_end >= payload_length) return;  // no complete ToC inside the payload
    const int entries = toc_end;            // ToC occupies octets 1..entries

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
