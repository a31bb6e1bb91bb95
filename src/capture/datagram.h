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
    FRAGMENT,   // an IP fragment, described in UdpDatagram::fragment
    MALFORMED,  // a header cut short or inconsistent with itself
};

// One fragment of an IP packet: what identifies its packet and its share of
// the packet's payload (the bytes after the IP header, or after IPv6's
// fragment header).
struct IpFragment {
    Endpoint source;  // addresses only; ports are in the reassembled payload
    Endpoint destination;
    std::uint32_t id = 0;
    std::uint8_t protocol = 0;
    std::size_t offset = 0;  // bytes
    bool more = false;       // more fragments follow
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    bool cut = false;
    int depth = 0;  // tunnels around it
};

struct UdpDatagram {
    Endpoint source;
    Endpoint destination;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;  // payload bytes present in the capture
    bool cut = false;        // the capture holds fewer payload bytes than the datagram had
    bool tunnelled = false;  // found inside a GTP-U tunnel
    IpFragment fragment;     // for DatagramResult::FRAGMENT
};

// Whether decode_datagram understands frames of this libpcap link type (DLT_*).
bool link_type_supported(int link_type);

// Decodes one captured frame of caplen bytes of the given link type.
DatagramResult decode_datagram(int link_type, const std::uint8_t* frame, std::size_t caplen, UdpDatagram* out);

// Decodes the whole payload of a reassembled IP packet whose fragments said
// protocol UDP: the UDP datagram it holds, or what a GTP-U tunnel in it holds.
DatagramResult decode_reassembled(const IpFragment& first, const std::uint8_t* payload, std::size_t length,
                                  UdpDatagram* out);
