/*
 * Works from the front of the payload, testing the length before each part is read. The view is
 * written only once everything fits, so a caller may read it only after RTP is returned.
 */
#include "capture/rtp_packet.h"

#include "input/rtp_header.h"

RtpKind classify_rtp(const std::uint8_t* data, std::size_t length, bool cut, RtpPacketView* view) {
    if (length < 2 || (data[0] >> 6) != 2) return RtpKind::NOT_RTP;
    if (data[1] >= 192 && data[1] <= 223) return length >= 8 ? RtpKind::RTCP : RtpKind::NOT_RTP;
    if (length < RTP_FIXED_HEADER_BYTES) return RtpKind::NOT_RTP;

    RtpHeader header;
    rtp_parse_header(&header, data, static_cast<int>(length < 65536 ? length : 65535));
    std::size_t offset = RTP_FIXED_HEADER_BYTES + 4 * std::size_t{header.csrc_count};
    if (header.extension != 0) {
        if (length < offset + 4) return RtpKind::NOT_RTP;
        // The extension's length counts 32-bit words after its own four bytes: 00 02 adds 4 + 4 *
        // 2 = 12.
        offset += 4 + 4 * std::size_t(data[offset + 2] << 8 | data[offset + 3]);
    }
    if (length < offset) return RtpKind::NOT_RTP;
    std::size_t padding = 0;
    if (header.padding != 0 && !cut) {
        // The last byte counts itself, so 0 cannot be valid; padding that fills all the rest
        // passes with an empty payload.
        padding = data[length - 1];
        if (padding == 0 || padding > length - offset) return RtpKind::NOT_RTP;
    }
    view->payload_type = static_cast<std::uint8_t>(header.payload_type);
    view->marker = header.marker != 0;
    view->sequence = header.sequence_number;
    view->timestamp = header.timestamp;
    view->ssrc = header.ssrc;
    view->csrc_count = static_cast<std::uint8_t>(header.csrc_count);
    view->extension = header.extension != 0;
    view->padding = header.padding != 0;
    view->padding_bytes = padding;
    view->payload = data + offset;
    view->payload_length = length - offset - padding;
    return RtpKind::RTP;
}
