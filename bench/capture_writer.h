// Captures made at benchmark time: the sample trace's real AMR payloads in
// RTP over UDP, IPv4 and Ethernet, written with libpcap's writer.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"

namespace bench_capture {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// The AMR payloads of the sample trace, read with jitterplay's reader.
inline std::vector<Bytes> sample_payloads() {
    std::vector<Bytes> payloads;
    std::FILE* file = std::fopen(JP_SOURCE_DIR "/examples/sample.rtpdump", "rb");
    if (file == nullptr) return payloads;
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port;
    RtpDumpFileHeader header;
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    if (rtpdump_read_title(address, &port, file) == 0 && rtpdump_read_file_header(&header, file) == 0)
        while (rtpdump_read_packet(&record, packet, file) == 1)
            if (record.packet_length > RTP_FIXED_HEADER_BYTES)
                payloads.emplace_back(packet + RTP_FIXED_HEADER_BYTES, packet + record.packet_length);
    std::fclose(file);
    return payloads;
}

// An RTP packet of payload type 97 with the given header fields.
inline Bytes rtp_packet(std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc, const Bytes& payload) {
    Bytes rtp = {0x80, 97};
    put16(rtp, sequence);
    put32(rtp, timestamp);
    put32(rtp, ssrc);
    rtp.insert(rtp.end(), payload.begin(), payload.end());
    return rtp;
}

// Ethernet, IPv4, UDP around one UDP payload.
inline Bytes frame(std::uint32_t from, std::uint32_t to, unsigned sport, unsigned dport, const Bytes& udp_payload) {
    Bytes f = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00, 0x45, 0};
    put16(f, static_cast<unsigned>(udp_payload.size() + 28));
    put32(f, 0x40000000);  // identification 0, don't fragment
    f.push_back(64);
    f.push_back(17);
    put16(f, 0);
    put32(f, from);
    put32(f, to);
    put16(f, sport);
    put16(f, dport);
    put16(f, static_cast<unsigned>(udp_payload.size() + 8));
    put16(f, 0);
    f.insert(f.end(), udp_payload.begin(), udp_payload.end());
    return f;
}

// A pcap file of Ethernet frames being written.
class PcapWriter {
public:
    explicit PcapWriter(const std::string& path) {
        dead_ = pcap_open_dead(DLT_EN10MB, 65535);
        dumper_ = dead_ != nullptr ? pcap_dump_open(dead_, path.c_str()) : nullptr;
    }
    ~PcapWriter() { close(); }
    bool ok() const { return dumper_ != nullptr; }
    void write(std::int64_t time_us, const Bytes& data) {
        pcap_pkthdr h{};
        h.ts.tv_sec = time_us / 1000000;
        h.ts.tv_usec = time_us % 1000000;
        h.caplen = h.len = static_cast<std::uint32_t>(data.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper_), &h, data.data());
    }
    void close() {
        if (dumper_ != nullptr) pcap_dump_close(dumper_);
        if (dead_ != nullptr) pcap_close(dead_);
        dumper_ = nullptr;
        dead_ = nullptr;
    }

private:
    pcap_t* dead_ = nullptr;
    pcap_dumper_t* dumper_ = nullptr;
};

}  // namespace bench_capture
