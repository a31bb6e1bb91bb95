// Cutting an octet-aligned AMR payload (RFC 4867: CMR octet, table of
// contents, speech octets) into frames in storage form.
#pragma once

#include <cstdint>

#include "amrnb/amrnb.h"  // amr_frame_octets: speech octets per frame type

// Largest FrameRecord: the ToC octet and the 31 octets of a 12.2 kbit/s frame.
constexpr int AMR_FRAME_RECORD_BYTES = 32;
// Samples (RTP timestamp units) between consecutive frames.
constexpr std::uint32_t AMR_FRAME_TICKS = 160;
// The no-data record: frame type 15, quality bit 1.
constexpr std::uint8_t AMR_NO_DATA_RECORD = 0x7C;

// One frame in storage form: octet 0 is the ToC entry with its F bit cleared,
// then the frame's speech octets; octet count + 1 bytes are valid.
struct FrameRecord {
    std::uint8_t bytes[AMR_FRAME_RECORD_BYTES];
};

// Receives one ToC entry: its timestamp, its record (valid only during the
// call) and its octet count (the record is octet_count + 1 bytes long).
using AmrFrameHandler = void (*)(void* user, std::uint32_t timestamp, const FrameRecord* record,
                                 int octet_count);

// Hands every ToC entry of the payload to handler, in order, with timestamps
// timestamp + 160 * i. Reads nothing outside payload_length bytes: nothing is
// handed over when the ToC has no last entry within the payload, and the walk
// stops at the first entry whose speech octets run past the end.
void amr_split_payload(const std::uint8_t* payload, int payload_length, std::uint32_t timestamp,
                       AmrFrameHandler handler, void* user);
