// From a captured frame down to its UDP datagram: link layer (Ethernet with
// 802.1Q/QinQ tags, Linux cooked SLL and SLL2, raw IP, BSD loopback), IPv4 or
// IPv6 with extension headers, UDP, and GTP-U tunnels (UDP port 2152) whose
// inner IP packet is followed in turn. Reads nothing beyond the captured bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/endpoint.h"

constexpr std::uint16_t GTP_U_PORT = 2152;

enum class DatagramResult {
    UDP,        // a UDP datagram (possibly cut short by the snapshot length)
    NOT_UDP,    // not IP, not UDP, or a GTP-U message without a user packet
    FRAGMENT,   // an IP fragment; fragments are not reassembled
    MALFORMED,  // a header cut short or inconsistent with itself
};

struct UdpDatagram {
    Endpoint source;
    Endpoint destination;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;  // payload bytes present in the capture
    bool cut = false;        // the capture holds fewer payload bytes than the datagram had
    bool tunnelled = false;  // found inside a GTP-U tunnel
};

// Whether decode_datagram understands frames of this libpcap link type (DLT_*).
bool link_type_supported(int link_type);

// Decodes one captured frame of caplen bytes of the given link type.
DatagramResult decode_datagram(int link_type, const std::uint8_t* frame, std::size_t caplen, UdpDatagram* out);
