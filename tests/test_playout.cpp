// The playout run end to end on small traces: both logs line by line, the
// six counters and the size of the speech output (320 bytes per slot).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/log_line.h"
#include "driver/playout.h"
#include "input/rtpdump_reader.h"
#include "rtpdump_fixture.h"

using fixture::add_record;
using fixture::amr_packet;
using fixture::Bytes;

namespace {

struct Replay {
    RunStatistics stats;
    std::string rx;
    std::string dec;
    std::size_t output_bytes;
    std::int64_t misfit_packets;
};

// Runs a whole trace (title, header, records) through run_playout.
Replay play(const Bytes& trace, std::uint32_t buffering_time, std::uint16_t slots) {
    std::FILE* input = fixture::stream_past_header(trace);
    EXPECT_NE(input, nullptr);
    std::FILE* output = std::tmpfile();
    std::FILE* rx_log = std::tmpfile();
    std::FILE* dec_log = std::tmpfile();

    Replay run{};
    EXPECT_EQ(run_playout(fixture::ms_for_ticks(buffering_time), slots, input, output, rx_log, dec_log, &run.stats,
                          &run.misfit_packets),
              0);
    run.rx = fixture::contents_of(rx_log);
    run.dec = fixture::contents_of(dec_log);
    run.output_bytes = fixture::contents_of(output).size();
    for (std::FILE* f : {input, output, rx_log, dec_log}) std::fclose(f);
    EXPECT_EQ(run.output_bytes, 320u * static_cast<std::size_t>(run.stats.frames_for_output));
    return run;
}

std::string rx(std::uint32_t arrival, std::uint32_t timestamp, int status) {
    char line[64];
    std::snprintf(line, sizeof line, " %10d  %10d  %3d \n", static_cast<int>(arrival), static_cast<int>(timestamp),
                  status);
    return line;
}

std::string dec(std::uint32_t instant, std::uint32_t arrival, std::uint32_t timestamp, int status) {
    char line[80];
    std::snprintf(line, sizeof line, " %10d  %10d  %10d  %3d \n", static_cast<int>(instant),
                  static_cast<int>(arrival), static_cast<int>(timestamp), status);
    return line;
}

std::string lines(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

void expect_counters(const RunStatistics& s, int packets, int received, int decoded, int output, int delayed,
                     int dropped) {
    EXPECT_EQ(s.packets_received, packets);
    EXPECT_EQ(s.frames_received, received);
    EXPECT_EQ(s.frames_decoded, decoded);
    EXPECT_EQ(s.frames_for_output, output);
    EXPECT_EQ(s.delayed_frames, delayed);
    EXPECT_EQ(s.dropped_frames, dropped);
}

constexpr std::uint32_t MS40 = 320;

TEST(Playout, WorkedExample) {
    Replay r = play(fixture::worked_example_trace(), MS40, 10);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(160, 1760, 0), rx(320, 1920, 0), rx(480, 2080, 0), rx(640, 2240, 0),
                           rx(960, 2560, 0), rx(1120, 2720, 0), rx(1200, 2400, 1), rx(1280, 2880, 0),
                           rx(1440, 3040, 0)}));
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 160, 1760, 0), dec(640, 320, 1920, 0),
                            dec(800, 480, 2080, 0), dec(960, 640, 2240, 0), dec(1120, 640, 2400, 2),
                            dec(1280, 960, 2560, 0), dec(1440, 1120, 2720, 0), dec(1600, 1280, 2880, 0),
                            dec(1760, 1440, 3040, 0)}));
    expect_counters(r.stats, 10, 10, 9, 10, 1, 0);
    EXPECT_EQ(r.misfit_packets, 0);
}

// A wide-band trace is played as narrow band, as the run's rules say, and
// every packet is counted as not octet-aligned AMR-NB, so the run can warn;
// one damaged packet of a narrow-band trace is counted alone.
TEST(Playout, PacketsOfAnotherFormatAreCounted) {
    Bytes wideband = fixture::dump_start();
    for (std::uint32_t k = 0; k < 4; ++k) {
        add_record(wideband, 20 * k, amr_packet(1600 + 320 * k, {2}, k, static_cast<std::uint16_t>(k), AMR_WB_FRAMES));
    }
    EXPECT_EQ(play(wideband, MS40, 4).misfit_packets, 4);

    Bytes damaged = fixture::dump_start();
    add_record(damaged, 0, amr_packet(1600, {7}));
    Bytes cut = amr_packet(1760, {7});
    cut.pop_back();
    add_record(damaged, 20, cut);
    add_record(damaged, 40, amr_packet(1920, {7, 15}));
    EXPECT_EQ(play(damaged, MS40, 4).misfit_packets, 1);
}

TEST(Playout, ArrivalAtTheSlotInstantPlaysAndOneStepLaterIsLate) {
    // Arriving at 60 ms (tick 480) with the timestamp due at the slot of 480.
    Bytes on_time = fixture::dump_start();
    add_record(on_time, 0, amr_packet(1600, {7}));
    add_record(on_time, 60, amr_packet(1760, {7}));
    Replay a = play(on_time, MS40, 4);
    EXPECT_EQ(a.rx, lines({rx(0, 1600, 0), rx(480, 1760, 0)}));
    EXPECT_EQ(a.dec, lines({dec(320, 0, 1600, 0), dec(480, 480, 1760, 0)}));
    expect_counters(a.stats, 2, 2, 2, 2, 0, 0);

    // Slots at 7 + 160k (a buffering time of 7 ticks): a packet at 21 ms
    // (tick 168) comes one step after the slot of 167 that wanted it.
    Bytes late = fixture::dump_start();
    add_record(late, 0, amr_packet(1600, {7}));
    add_record(late, 21, amr_packet(1760, {7}));
    Replay b = play(late, 7, 4);
    EXPECT_EQ(b.rx, lines({rx(0, 1600, 0), rx(168, 1760, 1)}));
    EXPECT_EQ(b.dec, lines({dec(7, 0, 1600, 0), dec(167, 0, 1760, 2)}));
    expect_counters(b.stats, 2, 2, 1, 2, 1, 0);
}

TEST(Playout, TimestampsBelowTheFirstAreLateBeforeAnySlot) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 10, amr_packet(1440, {7}));
    add_record(trace, 10, amr_packet(1599, {8}));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(80, 1440, 1), rx(80, 1599, 1)}));
    EXPECT_EQ(r.dec, dec(320, 0, 1600, 0));
    expect_counters(r.stats, 3, 3, 1, 1, 2, 0);
}

TEST(Playout, EmptyTableOfContentsEntryTakesATimestampOnly) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7, 15, 7}));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(0, 1920, 0)}));
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 0, 1760, 2), dec(640, 0, 1920, 0)}));
    expect_counters(r.stats, 1, 3, 2, 3, 0, 0);
}

TEST(Playout, OneSlotBufferDropsTheSecondFrameOfEachPacket) {
    Bytes trace = fixture::dump_start();
    for (std::uint32_t k = 0; k < 3; ++k) add_record(trace, 40 * k, amr_packet(1600 + 320 * k, {7, 7}, k));
    Replay r = play(trace, 0, 1);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(0, 1760, 2), rx(320, 1920, 0), rx(320, 2080, 2), rx(640, 2240, 0),
                           rx(640, 2400, 2)}));
    EXPECT_EQ(r.dec, lines({dec(0, 0, 1600, 0), dec(160, 0, 1760, 2), dec(320, 320, 1920, 0), dec(480, 320, 2080, 2),
                            dec(640, 640, 2240, 0)}));
    expect_counters(r.stats, 3, 6, 3, 5, 0, 3);
}

TEST(Playout, EqualArrivalTimesAreTakenInTogetherInFileOrder) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 20, amr_packet(1920, {7}));
    add_record(trace, 20, amr_packet(1760, {7}));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(160, 1920, 0), rx(160, 1760, 0)}));
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 160, 1760, 0), dec(640, 160, 1920, 0)}));
    expect_counters(r.stats, 3, 3, 3, 3, 0, 0);
}

TEST(Playout, NoFrameLinesAfterAPlayedSidUntilSpeechIsPlayed) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 20, amr_packet(1760, {8}));  // SID, then a DTX pause
    add_record(trace, 80, amr_packet(2240, {7}));
    add_record(trace, 120, amr_packet(2560, {7}));
    Replay r = play(trace, MS40, 8);
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 160, 1760, 1), dec(960, 640, 2240, 0),
                            dec(1120, 640, 2400, 2), dec(1280, 960, 2560, 0)}));
    // Seven slots: five lines and the two silent slots after the SID frame.
    expect_counters(r.stats, 4, 4, 4, 7, 0, 0);
}

TEST(Playout, NegativeBufferingTimePlaysSeveralSlotsAtTheFirstStep) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 1000, amr_packet(1600, {7}));
    Replay r = play(trace, static_cast<std::uint32_t>(-319), 4);  // -40 ms
    EXPECT_EQ(r.dec, lines({dec(7681, 8000, 1600, 0), dec(7841, 8000, 1760, 2)}));
    expect_counters(r.stats, 1, 1, 1, 2, 0, 0);

    // More negative than the first arrival: the first instant is held at 0,
    // so the first step plays the slots of ticks 0 to 8000.
    Replay far = play(trace, static_cast<std::uint32_t>(-16000), 4);  // -2000 ms
    EXPECT_EQ(far.stats.frames_for_output, 51);
    EXPECT_EQ(far.dec.substr(0, dec(0, 8000, 1600, 0).size()), dec(0, 8000, 1600, 0));
    EXPECT_EQ(far.stats.frames_decoded, 1);
}

TEST(Playout, FileWithoutPacketsDoesNothing) {
    Replay r = play(fixture::dump_start(), MS40, 4);
    EXPECT_EQ(r.rx + r.dec, "");
    expect_counters(r.stats, 0, 0, 0, 0, 0, 0);
}

TEST(Playout, TailAfterTheInputEndsPlaysGapsUntilTheBufferIsEmpty) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 0, amr_packet(2080, {7}));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 0, 1760, 2), dec(640, 0, 1920, 2), dec(800, 0, 2080, 0)}));
    expect_counters(r.stats, 2, 2, 2, 4, 0, 0);
}

TEST(Playout, FramesThatCanNeverBecomeDueEndTheRun) {
    // A duplicate of a timestamp and a timestamp off the 160 grid stay stored
    // for good; the run ends after the last frame that could still be played.
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 0, amr_packet(1600, {7}, 2));
    add_record(trace, 0, amr_packet(1700, {7}));
    add_record(trace, 0, amr_packet(1920, {7}));
    Replay r = play(trace, MS40, 8);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(0, 1600, 0), rx(0, 1700, 0), rx(0, 1920, 0)}));
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 0, 1760, 2), dec(640, 0, 1920, 0)}));
    expect_counters(r.stats, 4, 4, 2, 3, 0, 0);

    // Only never-due frames left when the input ends: no further slot.
    Bytes stale = fixture::dump_start();
    add_record(stale, 0, amr_packet(1600, {7}));
    add_record(stale, 0, amr_packet(1601, {7}));
    Replay s = play(stale, 0, 4);
    EXPECT_EQ(s.dec, dec(0, 0, 1600, 0));
    expect_counters(s.stats, 2, 2, 1, 1, 0, 0);
}

TEST(Playout, NoFrameBeforeAnyFrameShowsTheFirstArrival) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 1000, amr_packet(1600, {15, 7}));
    Replay r = play(trace, 0, 4);
    EXPECT_EQ(r.rx, rx(8000, 1760, 0));
    EXPECT_EQ(r.dec, lines({dec(8000, 8000, 1600, 2), dec(8160, 8000, 1760, 0)}));
    expect_counters(r.stats, 1, 2, 1, 2, 0, 0);
}

TEST(Playout, PacketsShorterThanTheRtpHeaderAreSkipped) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, Bytes(11, 0x80));              // skipped: does not set the first timestamp
    add_record(trace, 0, amr_packet(1600, {7}));
    add_record(trace, 20, Bytes(5, 0xFF));              // skipped
    Bytes header_only = amr_packet(1760, {7});
    header_only.resize(12);
    add_record(trace, 20, header_only);  // counted, but carries no frame
    add_record(trace, 40, amr_packet(1920, {7}));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx, lines({rx(0, 1600, 0), rx(320, 1920, 0)}));
    EXPECT_EQ(r.dec, lines({dec(320, 0, 1600, 0), dec(480, 0, 1760, 2), dec(640, 320, 1920, 0)}));
    expect_counters(r.stats, 3, 2, 2, 3, 0, 0);
}

TEST(Playout, RunEndsWhereThirtyTwoBitSampleTimeEnds) {
    // First arrival at tick 4294967200: the slot after it would lie beyond
    // 2^32 - 1, so the run ends there and the second packet is never taken in.
    Bytes trace = fixture::dump_start();
    add_record(trace, 536870900, amr_packet(1600, {7}));
    add_record(trace, 536870910, amr_packet(1760, {7}));
    Replay r = play(trace, 0, 4);
    EXPECT_EQ(r.dec, dec(4294967200u, 4294967200u, 1600, 0));
    expect_counters(r.stats, 2, 1, 1, 1, 0, 0);

    // A first instant past 2^32 - 1 is held at the last tick.
    Bytes late = fixture::dump_start();
    add_record(late, 536870911, amr_packet(1600, {7}));
    Replay h = play(late, MS40, 4);
    EXPECT_EQ(h.dec, dec(4294967295u, 4294967288u, 1600, 0));
    expect_counters(h.stats, 1, 1, 1, 1, 0, 0);
}

TEST(Playout, LogNumbersPrintAsSigned32BitValues) {
    // Arrival 2^31 ms * 8 and timestamps from 2^31 on print negative; INT32_MIN
    // needs all eleven characters, small values are padded to the width.
    Bytes trace = fixture::dump_start();
    add_record(trace, 268435456, amr_packet(2147483648u, {7}));
    add_record(trace, 268435476, amr_packet(2147483648u + 160, {7}));
    add_record(trace, 268435476, amr_packet(5, {7}));
    add_record(trace, 268435476, amr_packet(4294967200u, {7}));  // far ahead: never due
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx.substr(0, 32), " -2147483648  -2147483648    0 \n");
    EXPECT_EQ(r.rx, lines({rx(2147483648u, 2147483648u, 0), rx(2147483808u, 2147483808u, 0),
                           rx(2147483808u, 5, 1), rx(2147483808u, 4294967200u, 0)}));
    EXPECT_EQ(r.dec, lines({dec(2147483968u, 2147483648u, 2147483648u, 0),
                            dec(2147484128u, 2147483808u, 2147483808u, 0)}));
    expect_counters(r.stats, 4, 4, 2, 2, 1, 0);
}

TEST(Playout, LogLinesAreThoseOfPrintf) {
    // Each digit count either side of the two-digits-a-step conversion, both
    // signs, the extremes, and INT32_MIN wider than its field.
    const std::uint32_t values[] = {0u,          5u,          9u,          10u,         99u,
                                    100u,        999u,        1000u,       12345u,      999999u,
                                    1000000u,    99999999u,   100000000u,  999999999u,  1000000000u,
                                    2147483647u, 2147483648u, 4294967295u, 4294967287u, 4294967206u,
                                    4294967196u, 4294867296u, 3294967296u, 3147483648u, 2147483649u};
    for (const std::uint32_t v : values) {
        for (const int status : {0, 1, 2, 3}) {
            char line[LOG_LINE_BYTES];
            const int length = format_log_line(line, {v, 4294967295u - v}, status);
            EXPECT_EQ(std::string(line, static_cast<std::size_t>(length)), rx(v, 4294967295u - v, status)) << v;
            const int dec_length = format_log_line(line, {v, 7u, v / 3}, status);
            EXPECT_EQ(std::string(line, static_cast<std::size_t>(dec_length)), dec(v, 7u, v / 3, status)) << v;
        }
    }
}

TEST(Playout, OnlyShortPacketsIsAnEmptyRun) {
    Bytes trace = fixture::dump_start();
    add_record(trace, 0, Bytes(4, 0x80));
    Replay r = play(trace, MS40, 4);
    EXPECT_EQ(r.rx + r.dec, "");
    expect_counters(r.stats, 0, 0, 0, 0, 0, 0);
}

}  // namespace
