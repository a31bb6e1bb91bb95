// jitterlab streams and extract on whole captures: a capture file (pcap or
// pcapng) is read, its streams listed, and every stream extracted as
// written and with its timestamps rebased; every file written is read back
// whole by jitterplay's reader and, narrow band, replayed by jitterplay's run.
//
// Properties: nothing is read outside the input (the sanitizers), every
// written record is one jitterplay reads (12 to 528 bytes, octet-aligned
// AMR of the stream's family) up to the stream note that ends the file, the output lists as one
// stream of the packets written that fits octet-aligned AMR-NB, and a rebased stream starts at timestamp 0 below 2^31 and plays
// no more slots than its timestamps span.
//
// The mutator knows the file's structure: it parses the capture into its
// records (pcap) or blocks (pcapng), changes packet boundaries (records
// dropped, doubled, swapped, cut), headers (link, IP, UDP and RTP fields),
// lengths (record, IP and UDP lengths), timestamps (capture times, RTP
// timestamps moved across 2^32 or far from the run) and AMR payloads (CMR,
// table of contents), and writes the file again; a share of the mutations
// are libFuzzer's own on the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/amr_formats.h"
#include "capture/capture_file.h"
#include "capture/extraction.h"
#include "capture/stream_table.h"
#include "check.h"
#include "driver/playout.h"
#include "input/rtpdump_reader.h"
#include "input/rtpdump_stream_note.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t load32(const std::uint8_t* p, bool big) {
    return big ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
               : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void store32(std::uint8_t* p, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? i : 3 - i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// ---- The capture as records -------------------------------------------------

struct Packet {
    Bytes head;   // pcap: the 16-byte record header; pcapng: the block's fields before the data
    Bytes data;   // the captured frame
    Bytes tail;   // pcapng: options after the data
    bool is_packet = true;  // pcapng: false for blocks kept as they are (head holds them whole)
};

struct Capture {
    bool pcapng = false;
    bool big = false;      // byte order of the file
    int link_type = 1;     // pcap: the file's; pcapng: the first interface's
    Bytes file_header;     // pcap: 24 bytes; pcapng: unused (section header is a kept block)
    std::vector<Packet> packets;
};

bool parse(const std::uint8_t* d, std::size_t n, Capture* c) {
    c->packets.clear();
    if (n < 24) return false;
    const std::uint32_t magic = load32(d, false);
    if (magic == 0xA1B2C3D4u || magic == 0xA1B23C4Du || magic == 0xD4C3B2A1u || magic == 0x4D3CB2A1u) {
        c->pcapng = false;
        c->big = magic == 0xD4C3B2A1u || magic == 0x4D3CB2A1u;
        c->file_header.assign(d, d + 24);
        c->link_type = static_cast<int>(load32(d + 20, c->big) & 0xFFFF);
        for (std::size_t at = 24; at + 16 <= n;) {
            Packet p;
            p.head.assign(d + at, d + at + 16);
            const std::size_t length = std::min<std::size_t>(load32(d + at + 8, c->big), n - at - 16);
            p.data.assign(d + at + 16, d + at + 16 + length);
            c->packets.push_back(std::move(p));
            at += 16 + length;
        }
        return true;
    }
    if (magic != 0x0A0D0D0Au || n < 12) return false;
    c->pcapng = true;
    c->big = load32(d + 8, false) != 0x1A2B3C4Du;
    bool first_interface = true;
    for (std::size_t at = 0; at + 12 <= n;) {
        const std::uint32_t type = load32(d + at, c->big);
        std::uint32_t length = load32(d + at + 4, c->big);
        if (length < 12 || length % 4 != 0 || length > n - at) length = static_cast<std::uint32_t>((n - at) & ~std::size_t{3});
        if (length < 12) break;
        Packet p;
        if (type == 6 && length >= 32) {
            const std::uint32_t caplen = std::min<std::uint32_t>(load32(d + at + 20, c->big), length - 32);
            const std::uint32_t padded = (caplen + 3) & ~3u;
            p.head.assign(d + at + 8, d + at + 28);
            p.data.assign(d + at + 28, d + at + 28 + caplen);
            if (28 + padded + 4 <= length) p.tail.assign(d + at + 28 + padded, d + at + length - 4);
        } else {
            if (type == 1 && first_interface && length >= 16) {
                c->link_type = static_cast<int>(c->big ? (d[at + 8] << 8 | d[at + 9]) : (d[at + 9] << 8 | d[at + 8]));
                first_interface = false;
            }
            p.is_packet = false;
            p.head.assign(d + at, d + at + length);
        }
        c->packets.push_back(std::move(p));
        at += length;
    }
    return true;
}

Bytes serialize(const Capture& c) {
    Bytes out;
    if (!c.pcapng) {
        out = c.file_header;
        for (const Packet& p : c.packets) {
            out.insert(out.end(), p.head.begin(), p.head.end());
            out.insert(out.end(), p.data.begin(), p.data.end());
        }
        return out;
    }
    for (const Packet& p : c.packets) {
        if (!p.is_packet) {
            out.insert(out.end(), p.head.begin(), p.head.end());
            continue;
        }
        const std::size_t padded = (p.data.size() + 3) & ~std::size_t{3};
        const auto length = static_cast<std::uint32_t>(8 + p.head.size() + padded + p.tail.size() + 4);
        std::uint8_t word[4];
        store32(word, 6, c.big);
        out.insert(out.end(), word, word + 4);
        store32(word, length, c.big);
        out.insert(out.end(), word, word + 4);
        out.insert(out.end(), p.head.begin(), p.head.end());
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.resize(out.size() + padded - p.data.size(), 0);
        out.insert(out.end(), p.tail.begin(), p.tail.end());
        out.insert(out.end(), word, word + 4);
    }
    return out;
}

// Where the IP header, the UDP header and the RTP packet of a frame start
// (0 when the frame is too short or not IP/UDP); link layers as captured.
struct Layers {
    std::size_t ip = 0, udp = 0, rtp = 0;
};

Layers layers_of(int link_type, const Bytes& f) {
    Layers l;
    std::size_t at = 0;
    switch (link_type) {
        case 1: {  // Ethernet, VLAN tags skipped
            at = 12;
            while (at + 2 <= f.size() && (f[at] << 8 | f[at + 1]) != 0x0800 && (f[at] << 8 | f[at + 1]) != 0x86DD &&
                   at < 30)
                at += 4;
            at += 2;
            break;
        }
        case 113: at = 16; break;  // Linux cooked
        case 276: at = 20; break;  // Linux cooked v2
        case 0: case 108: at = 4; break;
        default: at = 0; break;  // raw IP
    }
    if (at >= f.size()) return l;
    l.ip = at;
    std::size_t udp = 0;
    if (f[at] >> 4 == 4 && at + 20 <= f.size() && f[at + 9] == 17) udp = at + std::size_t{f[at] & 15u} * 4;
    else if (f[at] >> 4 == 6 && at + 40 <= f.size() && f[at + 6] == 17) udp = at + 40;
    if (udp == 0 || udp + 8 + 12 > f.size()) return l;
    l.udp = udp;
    l.rtp = udp + 8;
    return l;
}

// ---- Mutations --------------------------------------------------------------

using Rng = std::minstd_rand;

std::size_t pick(Rng& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

// Indices of the records that are packets.
std::vector<std::size_t> packet_indices(const Capture& c) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < c.packets.size(); ++i)
        if (c.packets[i].is_packet) indices.push_back(i);
    return indices;
}

// The capture-time fields of a record: pcap seconds (offset 0); pcapng high and low words (offsets 4, 8).
void move_capture_time(const Capture& c, Packet& p, std::int64_t delta) {
    if (!c.pcapng) {
        store32(p.head.data(), static_cast<std::uint32_t>(load32(p.head.data(), c.big) + delta), c.big);
        return;
    }
    const std::uint64_t stamp = std::uint64_t{load32(p.head.data() + 4, c.big)} << 32 | load32(p.head.data() + 8, c.big);
    const std::uint64_t moved = stamp + static_cast<std::uint64_t>(delta) * 1000000000ull;
    store32(p.head.data() + 4, static_cast<std::uint32_t>(moved >> 32), c.big);
    store32(p.head.data() + 8, static_cast<std::uint32_t>(moved), c.big);
}

void set_captured_length(const Capture& c, Packet& p, std::size_t length) {
    store32(p.head.data() + (c.pcapng ? 12 : 8), static_cast<std::uint32_t>(length), c.big);
    store32(p.head.data() + (c.pcapng ? 16 : 12), static_cast<std::uint32_t>(length), c.big);
}

void be16_put(Bytes& f, std::size_t at, unsigned v) {
    f[at] = static_cast<std::uint8_t>(v >> 8);
    f[at + 1] = static_cast<std::uint8_t>(v);
}

void mutate_structure(Capture& c, Rng& rng) {
    std::vector<std::size_t> packets = packet_indices(c);
    if (packets.empty()) return;
    Packet& p = c.packets[packets[pick(rng, packets.size())]];
    const Layers l = layers_of(c.link_type, p.data);
    switch (rng() % 16) {
        case 0:  // a record dropped
            c.packets.erase(c.packets.begin() + static_cast<std::ptrdiff_t>(packets[pick(rng, packets.size())]));
            break;
        case 1: {  // a record doubled, somewhere
            const Packet copy = p;
            c.packets.insert(c.packets.begin() + static_cast<std::ptrdiff_t>(packets[pick(rng, packets.size())]), copy);
            break;
        }
        case 2:  // two records swapped
            std::swap(p, c.packets[packets[pick(rng, packets.size())]]);
            break;
        case 3: {  // a frame cut short, its record's lengths agreeing or not
            p.data.resize(pick(rng, p.data.size() + 1));
            if (rng() % 2 == 0) set_captured_length(c, p, p.data.size());
            break;
        }
        case 4:  // a record's length field off
            set_captured_length(c, p, p.data.size() + (rng() % 9) - 4);
            break;
        case 5:  // capture time moved, a little or far
            move_capture_time(c, p, rng() % 2 ? static_cast<std::int64_t>(rng() % 21) - 10
                                              : static_cast<std::int64_t>(rng()) - 0x40000000);
            break;
        case 6:  // IP lengths or fragment fields
            if (l.udp != 0 && p.data[l.ip] >> 4 == 4) {
                if (rng() % 2) be16_put(p.data, l.ip + 2, (p.data[l.ip + 2] << 8 | p.data[l.ip + 3]) + (rng() % 41) - 20);
                else be16_put(p.data, l.ip + 6, static_cast<unsigned>(rng()));
            }
            break;
        case 7:  // UDP length or ports
            if (l.udp != 0) be16_put(p.data, l.udp + 2 * (rng() % 3), static_cast<unsigned>(rng() % 2 ? rng() : 5004));
            break;
        case 8:  // RTP's first octet: version, padding, extension, CSRC count
            if (l.rtp != 0) p.data[l.rtp] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 9:  // RTP payload type, marker, sequence number or SSRC
            if (l.rtp != 0) p.data[l.rtp + 1 + pick(rng, 11) / (rng() % 2 ? 1 : 4)] = static_cast<std::uint8_t>(rng());
            break;
        case 10:  // one RTP timestamp far from the run
            if (l.rtp != 0) {
                const std::uint32_t ts = load32(p.data.data() + l.rtp + 4, true);
                store32(p.data.data() + l.rtp + 4, ts + (rng() % 2 ? static_cast<std::uint32_t>(rng()) : 0x80000000u), true);
            }
            break;
        case 11: {  // every RTP timestamp moved by one amount: often across 2^32
            const std::uint32_t shift = rng() % 2 ? static_cast<std::uint32_t>(rng()) : 0u - 160u * (rng() % 200);
            for (std::size_t i : packets) {
                Packet& q = c.packets[i];
                const Layers m = layers_of(c.link_type, q.data);
                if (m.rtp != 0) store32(q.data.data() + m.rtp + 4, load32(q.data.data() + m.rtp + 4, true) + shift, true);
            }
            break;
        }
        case 12:  // CMR or a table-of-contents entry: F bit, frame type, Q bit
        case 13:
            if (l.rtp != 0 && p.data.size() > l.rtp + 12) {
                const std::size_t payload = l.rtp + 12 + std::size_t{p.data[l.rtp] & 15u} * 4;
                if (payload < p.data.size()) {
                    const std::size_t at = payload + pick(rng, std::min<std::size_t>(4, p.data.size() - payload));
                    p.data[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                }
            }
            break;
        case 14: {  // payload lengthened or shortened, lengths kept consistent
            if (l.udp == 0) break;
            const std::size_t cut = pick(rng, 40);
            if (rng() % 2 && p.data.size() > l.rtp + 12 + cut) p.data.resize(p.data.size() - cut);
            else p.data.insert(p.data.end(), cut, static_cast<std::uint8_t>(rng()));
            be16_put(p.data, l.udp + 4, static_cast<unsigned>(p.data.size() - l.udp));
            if (p.data[l.ip] >> 4 == 4) be16_put(p.data, l.ip + 2, static_cast<unsigned>(p.data.size() - l.ip));
            else be16_put(p.data, l.ip + 4, static_cast<unsigned>(p.data.size() - l.ip - 40));
            set_captured_length(c, p, p.data.size());
            break;
        }
        default: {  // libFuzzer's own mutation of one frame's bytes
            const std::size_t size = p.data.size();
            p.data.resize(size + 64);
            p.data.resize(LLVMFuzzerMutate(p.data.data(), std::max<std::size_t>(size, 1), p.data.size()));
            break;
        }
    }
}

// ---- The run ----------------------------------------------------------------

// A file descriptor in memory that read_capture opens by name.
struct MemoryFile {
    int fd = memfd_create("capture", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ~MemoryFile() { close(fd); }
    void fill(const std::uint8_t* data, std::size_t size) const {
        FUZZ_CHECK(ftruncate(fd, 0) == 0);
        FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    }
};

// Slots a replay may play at most here: a longer one is not run (jitterplay
// plays the trace's timestamps as they are, which a mutated capture can set
// hours apart).
constexpr std::uint32_t MAX_REPLAY_SLOTS = 30000;

// The written file read as jitterplay reads it, and replayed when replay is
// set: a rebased stream, or one whose timestamps extract found no fault in
// (jitterplay plays a timestamp far behind the run as one 2^32 ticks ahead:
// hours of slots, the artefact --timestamps rebase mends).
void check_written(const ExtractResult& result, bool rebased, bool replay) {
    // Octet-aligned AMR of the stream's family; jitterplay's run decodes narrow band.
    const bool wide_band = result.family == &AMR_WB_FRAMES;
    const unsigned shape = wide_band ? SHAPE_WB_OCTET_ALIGNED : SHAPE_NB_OCTET_ALIGNED;
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(result.file.data()), result.file.size(), "rb");
    FUZZ_CHECK(in != nullptr);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    FUZZ_CHECK(rtpdump_read_title(address, &port, in) == 0);
    FUZZ_CHECK(rtpdump_read_file_header(&header, in) == 0);
    const long records_start = std::ftell(in);
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    std::uint64_t records = 0;
    std::uint32_t first = 0, highest_ahead = 0, last_arrival_ms = 0;
    bool wraps = false;
    while (rtpdump_read_packet(&record, packet, in) == 1) {
        FUZZ_CHECK(record.packet_length > 12 && record.packet_length <= RTPDUMP_PACKET_BYTES);
        FUZZ_CHECK(packet[0] == 0x80);
        FUZZ_CHECK((payload_shapes(packet + 12, record.packet_length - 12u, shape) & shape) != 0);
        last_arrival_ms = std::max(last_arrival_ms, record.offset_ms);
        const std::uint32_t ts = load32(packet + 4, true);
        if (records++ == 0) first = ts;
        if (rebased) {
            FUZZ_CHECK(ts < 0x80000000u);
            wraps |= ts < first && first - ts > 0x40000000u;
        }
        const std::uint32_t ahead = ts - first;
        if (ahead < 0x80000000u) highest_ahead = std::max(highest_ahead, ahead);
    }
    // The packets end at the stream note, an RTCP record, which ends the file.
    FUZZ_CHECK(record.packet_length == 0 && record.record_length > 8);
    std::vector<std::uint8_t> rtcp(record.record_length - 8u);
    FUZZ_CHECK(std::fread(rtcp.data(), 1, rtcp.size(), in) == rtcp.size());
    StreamNote note;
    FUZZ_CHECK(stream_note_from_rtcp(rtcp.data(), rtcp.size(), &note));
    FUZZ_CHECK(std::fgetc(in) == EOF);
    FUZZ_CHECK(records == result.packets_written);
    FUZZ_CHECK(!wraps);

    // Listed again: one stream, every packet written, octet-aligned.
    static const MemoryFile written;
    written.fill(result.file.data(), result.file.size());
    CaptureContents again;
    FUZZ_CHECK(!read_capture(written.path, &again));
    const std::vector<StreamSummary> listed = list_streams(again);
    FUZZ_CHECK(listed.size() == 1);
    FUZZ_CHECK(listed[0].packets == records);
    FUZZ_CHECK((listed[0].shapes & shape) != 0);

    // jitterplay's own run, when its span is short enough to play here: it
    // plays until the last arrival and the last timestamp it can still reach.
    const std::uint64_t span_slots = (std::uint64_t{highest_ahead} + std::uint64_t{last_arrival_ms} * 8 + 480) / 160;
    if (replay && !wide_band && span_slots + 64 < MAX_REPLAY_SLOTS) {
        FUZZ_CHECK(std::fseek(in, records_start, SEEK_SET) == 0);
        std::FILE* sink = std::fopen("/dev/null", "wb");
        std::FILE* rx = std::fopen("/dev/null", "wb");
        std::FILE* dec = std::fopen("/dev/null", "wb");
        RunStatistics s{};
        std::int64_t misfits = 0;
        const std::int32_t lost = run_playout(480, 10, in, sink, rx, dec, &s, &misfits);
        for (std::FILE* f : {sink, rx, dec}) std::fclose(f);
        FUZZ_CHECK(lost == 0);
        FUZZ_CHECK(s.packets_received == static_cast<std::int32_t>(records));
        // No slot beyond the last arrival and the last frame the trace's
        // timestamps reach (35 frames a packet at most).
        FUZZ_CHECK(static_cast<std::uint64_t>(s.frames_for_output) <= span_slots + 1 + 35);
    }
    std::fclose(in);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                              unsigned int seed) {
    Rng rng(seed);
    Capture capture;
    if (rng() % 8 == 0 || !parse(data, size, &capture)) return LLVMFuzzerMutate(data, size, max_size);
    for (unsigned n = 1 + rng() % 3; n > 0; --n) mutate_structure(capture, rng);
    const Bytes out = serialize(capture);
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    file.fill(data, size);
    CaptureContents contents;
    if (read_capture(file.path, &contents)) return 0;
    std::vector<StreamSummary> streams = list_streams(contents);
    for (std::size_t i = 0; i < streams.size() && i < 4; ++i) {
        for (const TimestampChoice timestamps : {TimestampChoice::AS_WRITTEN, TimestampChoice::REBASE}) {
            ExtractOptions options;
            options.timestamps = timestamps;
            ExtractResult result;
            if (extract_stream(contents, streams[i], options, &result)) continue;
            FUZZ_CHECK(result.packets_written != 0);
            const TimestampFacts& t = streams[i].timestamps;
            const bool rebased = timestamps == TimestampChoice::REBASE;
            check_written(result, rebased, rebased || (t.wraps == 0 && t.outliers == 0));
        }
    }
    return 0;
}
