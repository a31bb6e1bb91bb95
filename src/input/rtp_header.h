// The 12-byte fixed RTP header (RFC 3550) of each packet.
#pragma once

#include <cstdint>

constexpr int RTP_FIXED_HEADER_BYTES = 12;

// Parsed fixed header; only timestamp and payload are used downstream.
struct RtpHeader {
    std::uint16_t version;
    std::uint16_t padding;
    std::uint16_t extension;
    std::uint16_t csrc_count;
    std::uint16_t marker;
    std::uint16_t payload_type;
    std::uint16_t sequence_number;
    std::uint32_t timestamp;
    std::uint32_t ssrc;
    const std::uint8_t* payload;  // octet 12 of the packet, inside the caller's buffer
};

// Fills header from a packet of length bytes and returns length - 12. For a
// packet shorter than 12 bytes returns 0 and leaves header untouched. No field
// is validated; CSRC list, extension and padding are not skipped.
int rtp_parse_header(RtpHeader* header, const std::uint8_t* packet, int length);
