// Builds small captures for the tests: RTP packets, UDP over IPv4 or IPv6,
// link layers, GTP-U, written to pcap files with libpcap's own writer; and
// AMR payloads in both RFC 4867 formats, packed here bit by bit.
#pragma once

#include <pcap/pcap.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace capture_builder {

using Bytes = std::vector<std::uint8_t>;

// When the built captures start: 2025-12-22 08:00:00 UTC, in microseconds since 1970.
constexpr std::int64_t BASE_US = 1766390400LL * 1000000;

inline void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Rtp {
    int payload_type = 97;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0x11223344;
    bool marker = false;
    int csrcs = 0;
    int extension_words = -1;  // -1: no header extension
    int padding = 0;           // padding bytes (0: none)
};

inline Bytes rtp_packet(const Rtp& r, const Bytes& payload) {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(0x80 | (r.padding ? 0x20 : 0) | (r.extension_words >= 0 ? 0x10 : 0) | r.csrcs));
    out.push_back(static_cast<std::uint8_t>((r.marker ? 0x80 : 0) | r.payload_type));
    put16(out, r.sequence);
    put32(out, r.timestamp);
    put32(out, r.ssrc);
    for (int i = 0; i < r.csrcs; ++i) put32(out, 0xC0C00000u + static_cast<std::uint32_t>(i));
    if (r.extension_words >= 0) {
        put16(out, 0xBEDE);
        put16(out, static_cast<unsigned>(r.extension_words));
        for (int i = 0; i < r.extension_words; ++i) put32(out, 0xEEEEEEEE);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    for (int i = 1; i <= r.padding; ++i) out.push_back(i == r.padding ? static_cast<std::uint8_t>(r.padding) : 0);
    return out;
}

inline Bytes udp(unsigned source_port, unsigned destination_port, const Bytes& payload) {
    Bytes out;
    put16(out, source_port);
    put16(out, destination_port);
    put16(out, static_cast<unsigned>(payload.size() + 8));
    put16(out, 0);  // no checksum
    return cat(out, payload);
}

// IPv4 with protocol 17 (UDP) unless given; flags_fragment is the 16-bit flags/offset word.
inline Bytes ipv4(std::uint32_t source, std::uint32_t destination, const Bytes& payload, unsigned flags_fragment = 0x4000,
                  int protocol = 17) {
    Bytes out = {0x45, 0};
    put16(out, static_cast<unsigned>(payload.size() + 20));
    put16(out, 0x1234);
    put16(out, flags_fragment);
    out.push_back(64);
    out.push_back(static_cast<std::uint8_t>(protocol));
    put16(out, 0);
    put32(out, source);
    put32(out, destination);
    return cat(out, payload);
}

using Address6 = std::vector<std::uint8_t>;  // 16 octets
inline Address6 v6(std::uint16_t first, std::uint16_t last) {
    Address6 a(16, 0);
    a[0] = static_cast<std::uint8_t>(first >> 8);
    a[1] = static_cast<std::uint8_t>(first);
    a[14] = static_cast<std::uint8_t>(last >> 8);
    a[15] = static_cast<std::uint8_t>(last);
    return a;
}

// IPv6; extension headers given as (type, body) pairs, each body padded to its unit.
inline Bytes ipv6(const Address6& source, const Address6& destination, const Bytes& udp_datagram,
                  const std::vector<std::pair<int, Bytes>>& extensions = {}) {
    Bytes chain;
    int first = extensions.empty() ? 17 : extensions.front().first;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const int next = i + 1 < extensions.size() ? extensions[i + 1].first : 17;
        Bytes header = {static_cast<std::uint8_t>(next), 0};
        header.insert(header.end(), extensions[i].second.begin(), extensions[i].second.end());
        while (header.size() % 8 != 0) header.push_back(0);
        header[1] = static_cast<std::uint8_t>(extensions[i].first == 44 ? 0 : header.size() / 8 - 1);
        chain = cat(chain, header);
    }
    Bytes out = {0x60, 0, 0, 0};
    put16(out, static_cast<unsigned>(chain.size() + udp_datagram.size()));
    out.push_back(static_cast<std::uint8_t>(first));
    out.push_back(64);
    out.insert(out.end(), source.begin(), source.end());
    out.insert(out.end(), destination.begin(), destination.end());
    return cat(cat(out, chain), udp_datagram);
}

inline Bytes ethernet(const Bytes& ip, const std::vector<unsigned>& vlan_types = {}) {
    Bytes out = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
    for (unsigned type : vlan_types) {
        put16(out, type);
        put16(out, 100);  // tag control information
    }
    put16(out, (ip[0] >> 4) == 6 ? 0x86DD : 0x0800);
    return cat(out, ip);
}

// GTP-U G-PDU carrying ip; with_extension adds the optional fields and one extension header.
inline Bytes gtp_u(const Bytes& ip, bool with_extension = false) {
    Bytes extra;
    if (with_extension) extra = {0, 0, 0, 0x85, 1, 0x09, 0x00, 0x00};  // seq, N-PDU, next type; PDU session container
    Bytes out = {static_cast<std::uint8_t>(with_extension ? 0x34 : 0x30), 0xFF};
    put16(out, static_cast<unsigned>(extra.size() + ip.size()));
    put32(out, 0x00000042);  // tunnel endpoint identifier
    return cat(cat(out, extra), ip);
}

struct Frame {
    std::int64_t time_us;
    Bytes data;
    std::uint32_t wire_length = 0;  // 0: data.size()
};

// A pcap file of the link type being written with libpcap, frame by frame
// (a large capture need not be held whole); snaplen cuts the frames.
class PcapWriter {
public:
    explicit PcapWriter(const std::string& path, int link_type = DLT_EN10MB, int snaplen = 65535) : snaplen_(snaplen) {
        dead_ = pcap_open_dead(link_type, snaplen);
        dumper_ = dead_ != nullptr ? pcap_dump_open(dead_, path.c_str()) : nullptr;
    }
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    ~PcapWriter() { close(); }
    bool ok() const { return dumper_ != nullptr; }
    // wire_length 0: data.size().
    void write(std::int64_t time_us, const Bytes& data, std::uint32_t wire_length = 0) {
        pcap_pkthdr header{};
        header.ts.tv_sec = time_us / 1000000;
        header.ts.tv_usec = time_us % 1000000;
        header.len = wire_length != 0 ? wire_length : static_cast<std::uint32_t>(data.size());
        header.caplen = std::min<std::uint32_t>(static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(snaplen_));
        pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, data.data());
    }
    void close() {
        if (dumper_ != nullptr) pcap_dump_close(dumper_);
        if (dead_ != nullptr) pcap_close(dead_);
        dumper_ = nullptr;
        dead_ = nullptr;
    }

private:
    int snaplen_;
    pcap_t* dead_ = nullptr;
    pcap_dumper_t* dumper_ = nullptr;
};

// Writes frames to a pcap file of the link type with libpcap; snaplen cuts the frames.
inline bool write_pcap(const std::string& path, int link_type, const std::vector<Frame>& frames, int snaplen = 65535) {
    PcapWriter out(path, link_type, snaplen);
    if (!out.ok()) return false;
    for (const Frame& f : frames) out.write(f.time_us, f.data, f.wire_length);
    return true;
}

// One AMR frame: frame type, quality bit, speech bits (one entry per bit).
struct AmrFrame {
    int ft;
    int q = 1;
    std::vector<int> bits;
};

// Speech bits per AMR-NB frame type, as TS 26.101 counts them.
inline int nb_bits(int ft) {
    static const int bits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, 0, 0, 0, 0, 0, 0, 0};
    return bits[ft];
}

inline void push_bits(Bytes& out, int& used, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (used % 8 == 0) out.push_back(0);
        out.back() = static_cast<std::uint8_t>(out.back() | ((value >> i) & 1u) << (7 - used % 8));
        ++used;
    }
}

// Octet-aligned: CMR octet, one ToC octet per frame, each frame padded to octets.
inline Bytes octet_aligned(int cmr, const std::vector<AmrFrame>& frames) {
    Bytes out = {static_cast<std::uint8_t>(cmr << 4)};
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back(static_cast<std::uint8_t>((i + 1 < frames.size() ? 0x80 : 0) | frames[i].ft << 3 | frames[i].q << 2));
    for (const AmrFrame& f : frames) {
        Bytes octets;
        int used = 0;
        for (int b : f.bits) push_bits(octets, used, static_cast<unsigned>(b), 1);
        out = cat(out, octets);
    }
    return out;
}

// Bandwidth-efficient: 4-bit CMR, 6-bit ToC entries, all frames' bits, zero padding at the end.
inline Bytes bandwidth_efficient(int cmr, const std::vector<AmrFrame>& frames) {
    Bytes out;
    int used = 0;
    push_bits(out, used, static_cast<unsigned>(cmr), 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        push_bits(out, used, i + 1 < frames.size() ? 1 : 0, 1);
        push_bits(out, used, static_cast<unsigned>(frames[i].ft), 4);
        push_bits(out, used, static_cast<unsigned>(frames[i].q), 1);
    }
    for (const AmrFrame& f : frames)
        for (int b : f.bits) push_bits(out, used, static_cast<unsigned>(b), 1);
    return out;
}

// The frames of an octet-aligned AMR-NB payload (which must be well formed).
inline std::vector<AmrFrame> frames_of_octet_aligned(const Bytes& payload) {
    std::vector<AmrFrame> frames;
    std::size_t at = 1;
    do frames.push_back({(payload[at] >> 3) & 0x0F, (payload[at] >> 2) & 1, {}});
    while ((payload[at++] & 0x80) != 0);
    for (AmrFrame& f : frames) {
        for (int i = 0; i < nb_bits(f.ft); ++i) f.bits.push_back((payload[at + std::size_t(i / 8)] >> (7 - i % 8)) & 1);
        at += std::size_t((nb_bits(f.ft) + 7) / 8);
    }
    return frames;
}

// A frame of type ft with bits from a simple generator seeded by seed.
inline AmrFrame random_frame(int ft, std::uint32_t seed, int q = 1) {
    AmrFrame f{ft, q, {}};
    for (int i = 0; i < nb_bits(ft); ++i) {
        seed = seed * 1103515245u + 12345u;
        f.bits.push_back(static_cast<int>(seed >> 16) & 1);
    }
    return f;
}

}  // namespace capture_builder
