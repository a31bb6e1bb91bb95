// Telling RTP from RTCP and other UDP, and locating an RTP packet's payload
// past its CSRC list and header extension, before its padding.
#pragma once

#include <cstddef>
#include <cstdint>

enum class RtpKind { RTP, RTCP, NOT_RTP };

struct RtpPacketView {
    std::uint8_t payload_type = 0;
    bool marker = false;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint8_t csrc_count = 0;
    bool extension = false;
    bool padding = false;           // the padding bit
    std::size_t padding_bytes = 0;  // 0 when the padding bit is clear or the tail is cut
    const std::uint8_t* payload = nullptr;
    std::size_t payload_length = 0;
};

// Classifies a UDP payload of length bytes and, for RTP, fills view. RTCP is
// version 2 with a second octet of 192 to 223 (RFC 5761). RTP is version 2
// whose CSRC list, extension and padding fit the length. When cut (the
// datagram's tail is missing from the capture) the padding cannot be seen and
// the payload runs to the last byte present.
RtpKind classify_rtp(const std::uint8_t* data, std::size_t length, bool cut, RtpPacketView* view);
