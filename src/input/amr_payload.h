// Cutting an octet-aligned AMR payload (RFC 4867: CMR octet, table of
// contents, speech octets) into frames in storage form.
#pragma once

#include <cstdint>

#include "input/amr_frame_facts.h"

// Receives one ToC entry: its timestamp, its record (valid only during the
// call) and its octet count (the record is octet_count + 1 bytes long).
using AmrFrameHandler = void (*)(void* user, std::uint32_t timestamp, const FrameRecord* record,
                                 int octet_count);

// Hands every ToC entry of the payload to handler, in order, with timestamps
// timestamp + frame_samples * i, each entry's octets as frames' table gives
// them. Reads nothing outside payload_length bytes: nothing is handed over
// when the ToC has no last entry within the payload, and the walk stops at the
// first entry whose speech octets run past the end.
void amr_split_payload(const std::uint8_t* payload, int payload_length, std::uint32_t timestamp,
                       AmrFrameHandler handler, void* user, const AmrFrameFacts& frames = AMR_NB_FRAMES);

// True when the payload is exactly what amr_split_payload reads of it: a
// complete ToC whose entries' speech octets end at the payload's end. A
// payload of another format (AMR-WB, bandwidth-efficient) seldom is.
bool amr_payload_fits(const std::uint8_t* payload, int payload_length, const AmrFrameFacts& frames = AMR_NB_FRAMES);
