/*
 * Unpacks the fixed RTP header byte by byte with shifts and masks, so the result depends neither
 * on the host's byte order nor on the packet's alignment.
 */
#include "input/rtp_header.h"

int rtp_parse_header(RtpHeader* header, const std::uint8_t* packet, int length) {
    // Tested before any byte is read. A packet of exactly 12 bytes also returns 0, but with header
    // filled.
    if (length < RTP_FIXED_HEADER_BYTES) return 0;
    header->version = static_cast<std::uint16_t>(packet[0] >> 6);
    header->padding = static_cast<std::uint16_t>((packet[0] >> 5) & 1);
    header->extension = static_cast<std::uint16_t>((packet[0] >> 4) & 1);
    header->csrc_count = static_cast<std::uint16_t>(packet[0] & 0x0F);
    header->marker = static_cast<std::uint16_t>(packet[1] >> 7);
    header->payload_type = static_cast<std::uint16_t>(packet[1] & 0x7F);
    header->sequence_number = static_cast<std::uint16_t>(packet[2] * 256 + packet[3]);
    // Widened before the shift: a byte of 0x80 or more shifted by 24 would not fit an int.
    header->timestamp = (std::uint32_t{packet[4]} << 24) | (std::uint32_t{packet[5]} << 16) |
                        (std::uint32_t{packet[6]} << 8) | std::uint32_t{packet[7]};
    header->ssrc = (std::uint32_t{packet[8]} << 24) | (std::uint32_t{packet[9]} << 16) |
                   (std::uint32_t{packet[10]} << 8) | std::uint32_t{packet[11]};
    header->payload = packet + RTP_FIXED_HEADER_BYTES;
    return length - RTP_FIXED_HEADER_BYTES;
}
