// The whole playout run on small traces with small settings. The counters
// agree with the logs and with an independent walk of the trace, every frame
// played was stored before its slot, the slots follow the playout grid, and
// the output holds exactly 320 bytes per slot reported.
//
// Input: byte 0 is the buffering time (a signed count of 2 ms steps), byte 1
// the buffer size (1 to 16 slots); the rest are RTP-dump records, whose
// arrival times are taken modulo 1 s and RTP timestamps modulo 4096 so that a
// run stays short.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "check.h"
#include "driver/playout.h"
#include "input/rtpdump_reader.h"
#include "payload_walk.h"
#include "rtpdump_fixture.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

struct Arrival {
    std::uint32_t arrival;      // sample time of its packet
    std::uint32_t intake;       // clock at which its packet is taken in
    std::uint32_t timestamp;
};

struct Expected {
    std::int32_t packets = 0;
    std::int32_t frames = 0;
    std::vector<Arrival> with_octets;  // frames that go through admission, in order
    std::uint32_t first_arrival = 0;   // sample time of the first packet
    std::uint32_t first_timestamp = 0;
};

// Shortens the trace's times in place and counts what the run must take in.
Expected shorten_and_walk(std::vector<std::uint8_t>* records) {
    Expected e;
    std::uint8_t* data = records->data();
    const std::size_t size = records->size();
    std::size_t at = 0;
    std::uint32_t intake = 0;
    while (size - at >= 8) {
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        put_be32(data + at + 4, be32(data + at + 4) % 1000);
        at += 8;
        if (length == 0 || size - at < length) break;
        if (length >= 12) {
            put_be32(data + at + 4, be32(data + at + 4) % 4096);
            const int held = static_cast<int>(length < RTPDUMP_PACKET_BYTES ? length : RTPDUMP_PACKET_BYTES);
            const std::uint32_t arrival = be32(data + at - 4) * 8;
            if (e.packets++ == 0) {
                e.first_arrival = arrival;
                e.first_timestamp = be32(data + at + 4);
                intake = arrival;
            }
            // A packet recorded earlier than the one before it is taken in at once.
            intake = std::max(intake, arrival);
            for (const WalkedFrame& f : walk_payload(data + at + 12, held - 12, be32(data + at + 4))) {
                ++e.frames;
                if (f.record.size() > 1) e.with_octets.push_back({arrival, intake, f.timestamp});
            }
        }
        at += length;
    }
    return e;
}

std::vector<std::vector<long>> lines_of(const char* text, std::size_t size, int columns) {
    std::vector<std::vector<long>> lines;
    const char* at = text;
    const char* end = text + size;
    while (at < end) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        FUZZ_CHECK(newline != nullptr);
        std::vector<long> values;
        char* cursor = const_cast<char*>(at);
        for (int c = 0; c < columns; ++c) values.push_back(std::strtol(cursor, &cursor, 10));
        FUZZ_CHECK(cursor < newline && *cursor == ' ' && cursor + 1 == newline);
        lines.push_back(values);
        at = newline + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2048) return 0;
    const std::uint32_t buffering_time = static_cast<std::uint32_t>(static_cast<std::int8_t>(data[0]) * 16);
    const std::uint16_t slots = static_cast<std::uint16_t>(1 + data[1] % 16);
    std::vector<std::uint8_t> records(data + 2, data + size);
    const Expected expected = shorten_and_walk(&records);

    fixture::Bytes trace = fixture::dump_start();
    const std::size_t records_start = trace.size();
    trace.insert(trace.end(), records.begin(), records.end());
    std::FILE* input = fmemopen(trace.data(), trace.size(), "rb");
    FUZZ_CHECK(input != nullptr);
    FUZZ_CHECK(std::fseek(input, static_cast<long>(records_start), SEEK_SET) == 0);
    char* out_text = nullptr;
    char* rx_text = nullptr;
    char* dec_text = nullptr;
    std::size_t out_size = 0, rx_size = 0, dec_size = 0;
    std::FILE* output = open_memstream(&out_text, &out_size);
    std::FILE* rx_log = open_memstream(&rx_text, &rx_size);
    std::FILE* dec_log = open_memstream(&dec_text, &dec_size);

    RunStatistics s{};
    std::int64_t misfits = 0;
    const std::int32_t lost =
        run_playout(fixture::ms_for_ticks(buffering_time), slots, input, output, rx_log, dec_log, &s, &misfits);
    for (std::FILE* f : {input, output, rx_log, dec_log}) std::fclose(f);

    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(misfits >= 0 && misfits <= s.packets_received);
    FUZZ_CHECK(out_size == 320u * static_cast<std::size_t>(s.frames_for_output));
    FUZZ_CHECK(s.packets_received == expected.packets);
    FUZZ_CHECK(s.frames_received == expected.frames);

    // rx_log: one line per frame with speech octets; its statuses are the counters.
    const auto rx = lines_of(rx_text, rx_size, 3);
    // A frame is late when its timestamp is below the one due at its intake:
    // one slot is played per 160 ticks from the first playout instant on, the
    // slots of an intake's own step after it; those a negative buffering time
    // leaves behind the first arrival are all played at the first step.
    const std::int64_t first_instant = std::clamp<std::int64_t>(
        std::int64_t{expected.first_arrival} + static_cast<std::int32_t>(buffering_time), 0, UINT32_MAX);
    FUZZ_CHECK(rx.size() == expected.with_octets.size());
    std::int32_t late = 0, dropped = 0;
    std::multiset<std::pair<long, long>> stored;
    for (std::size_t i = 0; i < rx.size(); ++i) {
        const auto& line = rx[i];
        const Arrival& frame = expected.with_octets[i];
        FUZZ_CHECK(static_cast<std::uint32_t>(line[0]) == frame.arrival);
        FUZZ_CHECK(static_cast<std::uint32_t>(line[1]) == frame.timestamp);
        std::int64_t played = 0;
        if (frame.intake > expected.first_arrival && frame.intake > first_instant) {
            played = (frame.intake - 1 - first_instant) / 160 + 1;
        }
        const std::int64_t due = std::int64_t{expected.first_timestamp} + 160 * played;
        FUZZ_CHECK((line[2] == 1) == (frame.timestamp < due));
        FUZZ_CHECK(line[2] >= 0 && line[2] <= 2);
        if (line[2] == 0) stored.insert({line[0], line[1]});
        late += line[2] == 1;
        dropped += line[2] == 2;
    }
    FUZZ_CHECK(late == s.delayed_frames);
    FUZZ_CHECK(dropped == s.dropped_frames);

    // dec_log: slots on one grid; every frame played was stored, once, before
    // its slot was played (at its instant, or at the first arrival for the
    // slots a negative buffering time leaves behind).
    const auto dec = lines_of(dec_text, dec_size, 4);
    FUZZ_CHECK(static_cast<std::int32_t>(dec.size()) <= s.frames_for_output);
    std::int32_t decoded = 0;
    for (std::size_t i = 0; i < dec.size(); ++i) {
        const auto& line = dec[i];
        FUZZ_CHECK(line[3] >= 0 && line[3] <= 2);
        const std::uint32_t instant = static_cast<std::uint32_t>(line[0]);
        const std::uint32_t due = static_cast<std::uint32_t>(line[2]);
        const std::int64_t since_first = std::int64_t{instant} - first_instant;
        FUZZ_CHECK(since_first >= 0 && since_first % 160 == 0);
        FUZZ_CHECK(due == static_cast<std::uint32_t>(expected.first_timestamp + since_first));
        if (i > 0) FUZZ_CHECK(instant > static_cast<std::uint32_t>(dec[i - 1][0]));
        if (line[3] == 2) continue;
        ++decoded;
        const auto found = stored.find({line[1], line[2]});
        FUZZ_CHECK(found != stored.end());
        stored.erase(found);
        FUZZ_CHECK(static_cast<std::uint32_t>(line[1]) <= std::max(instant, expected.first_arrival));
    }
    FUZZ_CHECK(decoded == s.frames_decoded);
    std::free(out_text);
    std::free(rx_text);
    std::free(dec_text);
    return 0;
}
