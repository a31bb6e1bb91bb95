// Builds small RTP-dump traces in memory for the tests: title line, file
// header, records, RTP packets and octet-aligned AMR payloads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "input/amr_frame_facts.h"
#include "input/rtpdump_reader.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void put32(Bytes& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

inline void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Title line and file header.
inline Bytes dump_start(const std::string& title = "#!rtpplay1.0 10.1.2.3/5004\n",
                        std::uint32_t start_seconds = 1000, std::uint32_t start_microseconds = 250,
                        std::uint32_t address = 0x0A010203, std::uint16_t port = 5004,
                        std::uint16_t padding = 0) {
    Bytes out;
    put_text(out, title);
    put32(out, start_seconds);
    put32(out, start_microseconds);
    put32(out, address);
    put16(out, port);
    put16(out, padding);
    return out;
}

// One record: header (record_length defaults to packet length + 8), then the packet.
inline void add_record(Bytes& file, std::uint32_t offset_ms, const Bytes& packet, int record_length = -1) {
    put16(file, record_length < 0 ? static_cast<std::uint32_t>(packet.size() + 8) : static_cast<std::uint32_t>(record_length));
    put16(file, static_cast<std::uint32_t>(packet.size()));
    put32(file, offset_ms);
    file.insert(file.end(), packet.begin(), packet.end());
}

// A buffering time in ms that jitterplay's -bt conversion (times ticks_per_ms,
// plus 0.5, truncated) turns into exactly ticks, a signed tick count in its
// 32-bit pattern.
inline double ms_for_ticks(std::uint32_t ticks, std::uint32_t ticks_per_ms = 8) {
    const double t = static_cast<std::int32_t>(ticks);
    return (t >= 0 ? t : t - 0.5) / static_cast<double>(ticks_per_ms);
}

// Speech octets per frame type.
inline int frame_octets(int ft) { return AMR_NB_FRAMES.octets[ft & 15]; }

// An RTP packet (version 2, payload type 97) whose payload is a CMR octet and
// one ToC entry per frame type given (quality bit 1), then every frame's
// speech octets (as many as frames gives), filled with a pattern derived
// from seed.
inline Bytes amr_packet(std::uint32_t timestamp, std::initializer_list<int> frame_types, std::uint32_t seed = 1,
                        std::uint16_t sequence = 0, const AmrFrameFacts& frames = AMR_NB_FRAMES) {
    Bytes out{0x80, 97};
    put16(out, sequence);
    put32(out, timestamp);
    put32(out, 0x12345678);
    out.push_back(0xF0);  // CMR: no request
    std::size_t i = 0;
    for (int ft : frame_types) {
        const bool last = ++i == frame_types.size();
        out.push_back(static_cast<std::uint8_t>((last ? 0x00 : 0x80) | (ft << 3) | 0x04));
    }
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int ft : frame_types) {
        for (int k = 0; k < frames.octets[ft & 15]; ++k) {
            state = state * 1103515245u + 12345u;
            out.push_back(static_cast<std::uint8_t>(state >> 16));
        }
    }
    return out;
}

// An open stdio stream over a temporary file holding bytes, positioned at 0.
inline std::FILE* stream_of(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// A stream over a whole trace, positioned at its first record, or null when
// the title line or the file header does not read back.
inline std::FILE* stream_past_header(const Bytes& bytes) {
    std::FILE* file = stream_of(bytes);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    if (rtpdump_read_title(address, &port, file) == 0 && rtpdump_read_file_header(&header, file) == 0) return file;
    std::fclose(file);
    return nullptr;
}

// Whole contents of a stream, from its start.
inline std::string contents_of(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

// The ten-packet trace of the playout example: packet k has timestamp
// 1600 + 160k and arrives at 20k ms, except packet 5 (arrives at 150 ms), so
// the file holds 0, 1, 2, 3, 4, 6, 7, 5, 8, 9. One 12.2 kbit/s frame each.
inline Bytes worked_example_trace() {
    Bytes file = dump_start();
    for (std::uint32_t k : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 5u, 8u, 9u}) {
        add_record(file, k == 5 ? 150 : 20 * k, amr_packet(1600 + 160 * k, {7}, k, static_cast<std::uint16_t>(k)));
    }
    return file;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Writes the packets as a trace at path, in the order of their arrival times
// in ms (packets arriving at one time in the order given), each time
// truncated to whole ms.
inline void write_arrivals(const std::string& path, std::vector<std::pair<double, Bytes>> arrivals) {
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Bytes file = dump_start();
    for (const auto& [ms, packet] : arrivals) add_record(file, static_cast<std::uint32_t>(ms), packet);
    write_file(path, file);
}

}  // namespace fixture
