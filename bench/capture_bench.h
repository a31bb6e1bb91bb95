// What the capture benchmarks share: the sample trace's real AMR payloads to
// put in the captures they write (with the tests' capture builder), and the
// directory under /tmp the capture and the programs' outputs go to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/capture_builder.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"

namespace bench_capture {

using namespace capture_builder;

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

struct Setup {
    std::vector<Bytes> payloads;  // of the sample trace
    std::string dir;              // fresh, under /tmp
};

// The payloads and the directory; false, with a message naming the benchmark, when either cannot be had.
inline bool set_up(const char* benchmark, Setup* setup) {
    setup->payloads = sample_payloads();
    if (setup->payloads.empty()) {
        std::fprintf(stderr, "%s: cannot read examples/sample.rtpdump\n", benchmark);
        return false;
    }
    std::string pattern = std::string("/tmp/") + benchmark + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "%s: cannot make a directory under /tmp\n", benchmark);
        return false;
    }
    setup->dir = pattern;
    return true;
}

// An RTP packet of payload type 97 in UDP, IPv4 and Ethernet.
inline Bytes rtp_frame(std::uint32_t from, std::uint32_t to, unsigned source_port, unsigned destination_port,
                       std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc, const Bytes& payload) {
    const Bytes rtp = rtp_packet({.sequence = sequence, .timestamp = timestamp, .ssrc = ssrc}, payload);
    return ethernet(ipv4(from, to, udp(source_port, destination_port, rtp)));
}

}  // namespace bench_capture
