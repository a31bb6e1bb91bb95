/*
 * Peels a frame from the link header inward, one function per layer, each passing the next a Bytes
 * view of what lies inside its header. Lengths claimed by a header are clipped to the bytes
 * present, and the cut flag then travels inward with the view. GTP-U leads back to decode_ip with
 * depth raised by one, which bounds the recursion. Fragments stop the walk: the caller joins them
 * and re-enters at the UDP layer through decode_reassembled. The pointers left in the result point
 * into the caller's buffer, which must outlive it.
 */
#include "capture/datagram.h"

#include <pcap/dlt.h>

#include <cstring>

namespace {

constexpr int MAX_TUNNEL_DEPTH = 2;  // GTP-U inside GTP-U is followed once, no further
constexpr int MAX_VLAN_TAGS = 4;

// Reads two bytes without a check, so callers make sure they are present. The bytes 0x08 0x00 give
// 0x0800.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    bool cut;  // an outer header says there were more bytes than are present
};

DatagramResult decode_ip(Bytes packet, int depth, UdpDatagram* out);

DatagramResult decode_gtp_u(Bytes datagram, int depth, UdpDatagram* out) {
    const std::uint8_t* p = datagram.data;
    const std::size_t n = datagram.size;
    if (n < 8) return DatagramResult::MALFORMED;
    const std::uint8_t flags = p[0];
    // The top three bits are the version and 0x10 is the protocol type: 0x30 passes as version 1
    // with no optional fields.
    if ((flags >> 5) != 1 || (flags & 0x10) == 0) return DatagramResult::NOT_UDP;  // not GTPv1-U
    if (p[1] != 0xFF) return DatagramResult::NOT_UDP;  // echo, error indication, end marker: no user packet
    // The length field leaves out the 8 mandatory header bytes but counts the optional ones: a
    // value of 100 puts the end at 108.
    std::size_t end = 8 + std::size_t{be16(p + 2)};
    std::size_t offset = 8;
    // Any one of the three flags brings in all four optional bytes, so the header is then 12 bytes
    // long.
    if ((flags & 0x07) != 0) {
        offset = 12;  // sequence number, N-PDU number, next extension type
        if (n < offset) return DatagramResult::MALFORMED;
        std::uint8_t next = p[11];
        while ((flags & 0x04) != 0 && next != 0) {
            // An extension's first byte is its length in units of 4 bytes. Zero is rejected
            // because the offset would stop advancing and the loop would not end.
            if (n < offset + 1 || p[offset] == 0) return DatagramResult::MALFORMED;
            const std::size_t length = std::size_t{p[offset]} * 4;
            if (n < offset + length) return DatagramResult::MALFORMED;
            // The last byte of an extension names the next one. At offset 12 a length byte of 1
            // covers bytes 12 to 15, so the type is read from byte 15.
            next = p[offset + length - 1];
            offset += length;
        }
    }
    bool cut = datagram.cut;
    if (end > n) {
        end = n;
        cut = true;
    }
    // The extensions were checked against the bytes present, not against the message's own end, so
    // they may reach past it; the subtraction below needs offset < end.
    if (offset >= end) return DatagramResult::MALFORMED;
    out->tunnelled = true;
    return decode_ip({p + offset, end - offset, cut}, depth + 1, out);
}

DatagramResult decode_udp(Bytes segment, int depth, UdpDatagram* out) {
    if (segment.size < 8) return DatagramResult::MALFORMED;
    const std::uint8_t* p = segment.data;
    // The ports go into endpoints whose addresses are already set; set_addresses clears the ports,
    // so it has to run before this.
    out->source.port = be16(p);
    out->destination.port = be16(p + 2);
    // The UDP length includes its 8-byte header. A value of 180 announces 172 payload bytes; if 60
    // are present, length becomes 60 and cut is set. Bytes beyond the announced length are
    // dropped.
    const std::size_t udp_length = be16(p + 4);
    if (udp_length < 8) return DatagramResult::MALFORMED;
    std::size_t length = udp_length - 8;
    bool cut = segment.cut;
    if (length > segment.size - 8) {
        length = segment.size - 8;
        cut = true;
    }
    // The outer packet has depth 0 and the first tunnel's inner packet depth 1, so both are
    // followed. At depth 2 a datagram on this port is returned as ordinary UDP.
    if ((out->source.port == GTP_U_PORT || out->destination.port == GTP_U_PORT) && depth < MAX_TUNNEL_DEPTH)
        return decode_gtp_u({p + 8, length, cut}, depth, out);
    out->payload = p + 8;
    out->length = length;
    out->cut = cut;
    return DatagramResult::UDP;
}

// The addresses of the innermost IP header seen so far (a tunnel's inner one replaces the outer).
void set_addresses(UdpDatagram* out, int family, const std::uint8_t* source, const std::uint8_t* destination) {
    const std::size_t bytes = family == 4 ? 4 : 16;
    // Starting from empty endpoints zeroes the 12 octets IPv4 leaves unused, which endpoint
    // comparison includes.
    out->source = Endpoint{};
    out->destination = Endpoint{};
    out->source.family = out->destination.family = family;
    std::memcpy(out->source.address.data(), source, bytes);
    std::memcpy(out->destination.address.data(), destination, bytes);
}

DatagramResult decode_ipv4(Bytes packet, int depth, UdpDatagram* out) {
    const std::uint8_t* p = packet.data;
    if (packet.size < 20) return DatagramResult::MALFORMED;
    // The low four bits count 4-byte words: 0x45 gives a 20-byte header.
    const std::size_t header = std::size_t{p[0] & 0x0Fu} * 4;
    std::size_t total = be16(p + 2);
    // With total and packet.size both at least header, total - header cannot wrap below zero, even
    // after total is clipped.
    if (header < 20 || total < header || packet.size < header) return DatagramResult::MALFORMED;
    bool cut = packet.cut;
    // A total below packet.size is kept as it is, which drops link-layer padding after the packet.
    if (total > packet.size) {
        total = packet.size;
        cut = true;
    }
    const std::uint16_t fragment = be16(p + 6);
    // Tested before the fragment check, so fragments of other protocols are not reported as
    // FRAGMENT.
    if (p[9] != 17) return DatagramResult::NOT_UDP;
    set_addresses(out, 4, p + 12, p + 16);
    // The mask leaves out the don't-fragment bit, so 0x4000 is a whole packet. 0x20B9 has more
    // fragments to come and offset 185 * 8 = 1480.
    if ((fragment & 0x3FFF) != 0) {  // more-fragments flag or an offset
        IpFragment& f = out->fragment;
        f = IpFragment{out->source, out->destination, be16(p + 4), p[9], std::size_t{fragment & 0x1FFFu} * 8,
                       (fragment & 0x2000) != 0, p + header, total - header, cut, depth};
        return DatagramResult::FRAGMENT;
    }
    return decode_udp({p + header, total - header, cut}, depth, out);
}

DatagramResult decode_ipv6(Bytes packet, int depth, UdpDatagram* out) {
    const std::uint8_t* p = packet.data;
    if (packet.size < 40) return DatagramResult::MALFORMED;
    // The IPv6 length field does not count the fixed 40-byte header.
    std::size_t end = 40 + std::size_t{be16(p + 4)};
    bool cut = packet.cut;
    if (end > packet.size) {
        end = packet.size;
        cut = true;
    }
    std::uint8_t next = p[6];
    std::size_t offset = 40;
    // Each extension header moves offset on by at least 8 bytes and must have 8 bytes before end,
    // so the loop finishes.
    for (;;) {
        if (next == 17) break;
        if (next == 0 || next == 43 || next == 60 || next == 51 || next == 44) {
            if (end < offset + 8) return DatagramResult::MALFORMED;
            const std::uint8_t* ext = p + offset;
            // The mask ignores the two reserved bits. What remains is zero for an atomic fragment,
            // a whole packet that is skipped like any other extension.
            if (next == 44 && (be16(ext + 2) & 0xFFF9) != 0) {
                if (ext[0] != 17) return DatagramResult::NOT_UDP;
                set_addresses(out, 6, p + 8, p + 24);
                IpFragment& f = out->fragment;
                // The offset sits three bits up in its field, so masking alone gives bytes: 0x05A9
                // means offset 1448 with more to follow.
                f = IpFragment{out->source, out->destination,
                               std::uint32_t{be16(ext + 4)} << 16 | be16(ext + 6), ext[0],
                               std::size_t{be16(ext + 2) & 0xFFF8u}, (be16(ext + 2) & 1) != 0, ext + 8,
                               end - offset - 8, cut, depth};
                return DatagramResult::FRAGMENT;
            }
            // hop-by-hop, routing, destination options: 8-octet units past the first 8;
            // authentication header: 4-octet units plus 2; an atomic fragment header: 8 octets.
            const std::size_t length = next == 44 ? 8 : next == 51 ? (std::size_t{ext[1]} + 2) * 4
                                                                   : (std::size_t{ext[1]} + 1) * 8;
            next = ext[0];
            offset += length;
            continue;
        }
        return DatagramResult::NOT_UDP;
    }
    // The loop checks the first 8 bytes of an extension but not its full length, so the last one
    // may end past the packet.
    if (end < offset) return DatagramResult::MALFORMED;
    set_addresses(out, 6, p + 8, p + 24);
    return decode_udp({p + offset, end - offset, cut}, depth, out);
}

DatagramResult decode_ip(Bytes packet, int depth, UdpDatagram* out) {
    if (packet.size < 1) return DatagramResult::MALFORMED;
    // The version nibble decides, whatever the EtherType or link type said.
    switch (packet.data[0] >> 4) {
        case 4: return decode_ipv4(packet, depth, out);
        case 6: return decode_ipv6(packet, depth, out);
        default: return DatagramResult::NOT_UDP;
    }
}

// The packet after a link header: type is the EtherType the header names, the
// packet starts at offset; 802.1Q/802.1ad tags there (TCI, next type) are skipped.
DatagramResult decode_ethertype(std::uint16_t type, const std::uint8_t* p, std::size_t n, std::size_t offset,
                                UdpDatagram* out) {
    for (int tags = 0; type == 0x8100 || type == 0x88A8 || type == 0x9100; ++tags) {
        // After an Ethernet header with type 0x8100, the tag is at 14, the real type at 16 and the
        // packet at 18. A fifth tag is refused.
        if (tags == MAX_VLAN_TAGS || n < offset + 4) return DatagramResult::MALFORMED;
        type = be16(p + offset + 2);
        offset += 4;
    }
    if (type != 0x0800 && type != 0x86DD) return DatagramResult::NOT_UDP;
    if (n < offset) return DatagramResult::MALFORMED;
    // Cut starts out false because the IP header's own length shows whether bytes are missing.
    return decode_ip({p + offset, n - offset, false}, 0, out);
}

// BSD loopback: the address family, 2 for IPv4, 10/24/28/30 for IPv6 on the various systems.
DatagramResult decode_loopback(std::uint32_t family, const std::uint8_t* p, std::size_t n, UdpDatagram* out) {
    // The callers have checked that the 4 family bytes are present, so n - 4 cannot wrap.
    if (family == 2 || family == 10 || family == 24 || family == 28 || family == 30)
        return decode_ip({p + 4, n - 4, false}, 0, out);
    return DatagramResult::NOT_UDP;
}

}  // namespace

DatagramResult decode_reassembled(const IpFragment& first, const std::uint8_t* payload, std::size_t length,
                                  UdpDatagram* out) {
    *out = UdpDatagram{};
    // The joined payload has no IP header, so the addresses come from the fragment and decode_udp
    // adds the ports. Passing on first.depth keeps the tunnel limit counting across reassembly.
    out->source = first.source;
    out->destination = first.destination;
    out->tunnelled = first.depth > 0;
    return decode_udp({payload, length, first.cut}, first.depth, out);
}

bool link_type_supported(int link_type) {
    // Must list the same types as the switch in decode_datagram, which answers NOT_UDP for others.
    switch (link_type) {
        case DLT_EN10MB:
        case DLT_RAW:
        case DLT_IPV4:
        case DLT_IPV6:
        case DLT_LINUX_SLL:
        case DLT_LINUX_SLL2:
        case DLT_NULL:
        case DLT_LOOP: return true;
        default: return false;
    }
}

DatagramResult decode_datagram(int link_type, const std::uint8_t* frame, std::size_t caplen, UdpDatagram* out) {
    *out = UdpDatagram{};
    switch (link_type) {
        case DLT_EN10MB:  // destination, source, EtherType
            if (caplen < 14) return DatagramResult::MALFORMED;
            return decode_ethertype(be16(frame + 12), frame, caplen, 14, out);
        case DLT_LINUX_SLL:  // packet type, address type and length, address, protocol
            if (caplen < 16) return DatagramResult::MALFORMED;
            return decode_ethertype(be16(frame + 14), frame, caplen, 16, out);
        case DLT_LINUX_SLL2:  // protocol first, then 18 octets of interface and address
            if (caplen < 20) return DatagramResult::MALFORMED;
            return decode_ethertype(be16(frame), frame, caplen, 20, out);
        case DLT_RAW:
        case DLT_IPV4:
        case DLT_IPV6: return decode_ip({frame, caplen, false}, 0, out);
        case DLT_NULL: {
            if (caplen < 4) return DatagramResult::MALFORMED;
            std::uint32_t host_order;
            std::memcpy(&host_order, frame, 4);  // the capturing host's byte order: try both
            const std::uint32_t swapped = __builtin_bswap32(host_order);
            // The known families are small numbers, so a large value means the other byte order: 2
            // read the wrong way round is 0x02000000.
            return decode_loopback(host_order < 256 ? host_order : swapped, frame, caplen, out);
        }
        case DLT_LOOP:
            if (caplen < 4) return DatagramResult::MALFORMED;
            // This link type stores the family in network order on every host, so no guess is
            // needed.
            return decode_loopback(std::uint32_t{be16(frame)} << 16 | be16(frame + 2), frame, caplen, out);
        default: return DatagramResult::NOT_UDP;
    }
}
