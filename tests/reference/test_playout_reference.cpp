// The built program end to end on traces of real speech: opencore's encoder
// makes the frames, the test packs them into RTP-dump records behind a seeded
// network (jitter, loss, reordering), runs jitterplay on them in a fresh
// working directory, and checks that
// - the output equals, sample for sample, opencore's decoding of the slot
//   sequence that dec_log.txt describes (found frames by their timestamp,
//   no-frame and silent slots as the no-data record 0x7C), and
// - the report's counters agree with the two logs and the trace.
// Only Q 1 frames and no homing frames occur, so the reference decoder applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "reference/reference_codec.h"
#include "rtpdump_fixture.h"

namespace {

using namespace reference;

constexpr std::uint32_t FIRST_TIMESTAMP = 48000;

struct TraceCase {
    const char* name;
    const char* speech;
    std::vector<AmrMode> modes;  // modes[(frame / mode_run) % size]
    int mode_run;                // frames per mode before the next one
    bool dtx;
    int frames_per_packet;
    double jitter_ms;   // uniform extra delay on top of 30 ms
    double loss;        // random packet loss
    double reorder;     // packets held back by 1.5 packet times
    int buffering_ms;   // -bt
    int buffer_slots;   // -bs
    bool expect_dropped;
    unsigned seed;
    double stall_ms = 0;  // from the SID_FIRST of every other pause on, the network holds packets this long
};

// Palindromic 3-bit mode indications (000, 010, 101, 111): opencore writes
// the SID mode indication LSB first, the tool reads bit 3 as the MSB, so with
// these both see the same mode.
const std::vector<AmrMode> DTX_MODES = {MODE_475, MODE_590, MODE_795, MODE_1220};
const std::vector<AmrMode> ALL_MODES = {MODE_475, MODE_515, MODE_590, MODE_670,
                                        MODE_740, MODE_795, MODE_1020, MODE_1220};

const TraceCase CASES[] = {
    {"mr122_jitter_loss", "speech_en_us.raw", {MODE_1220}, 1, false, 1, 70, 0.03, 0.05, 40, 50, false, 1},
    {"all_modes_two_per_packet_small_buffer", "speech_en_gb.raw", ALL_MODES, 40, false, 2, 60, 0.02, 0.05, 60, 5,
     true, 2},
    {"dtx_four_modes_jitter_loss", "speech_en_scot.raw", DTX_MODES, 60, true, 1, 80, 0.05, 0.05, 20, 20, false, 3},
    {"dtx_mr795_two_per_packet_small_buffer", "speech_en_female.raw", {MODE_795}, 1, true, 2, 70, 0.03, 0.08, 80,
     5, true, 4},
    {"dtx_mr475_one_slot_buffer", "speech_en_caribbean.raw", {MODE_475, MODE_1220}, 100, true, 1, 50, 0.04, 0.05,
     30, 1, true, 5},
    // Stalls of 3 s right after a SID_FIRST: the SID_UPDATEs and the speech
    // that follow arrive late, so the slots hold long gaps in comfort noise.
    {"dtx_stalls_after_sid_first", "speech_en_female.raw", DTX_MODES, 120, true, 1, 10, 0.02, 0.0, 40, 20, false, 6,
     3000},
};

struct SentPacket {
    std::uint32_t arrival_ms;
    fixture::Bytes bytes;
    int entries;         // table-of-contents entries
    int speech_entries;  // entries with speech octets
};

struct Trace {
    std::map<std::uint32_t, Frame> frame_at;  // every frame sent with speech octets, by RTP timestamp
    std::vector<SentPacket> arrived;          // in arrival (file) order
};

fixture::Bytes rtp_packet(std::uint32_t timestamp, std::uint16_t sequence, const FrameSequence& frames,
                          std::size_t first, std::size_t count) {
    fixture::Bytes out{0x80, 97};
    fixture::put16(out, sequence);
    fixture::put32(out, timestamp);
    fixture::put32(out, 0x4A505459);
    out.push_back(0xF0);  // CMR: no request
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(static_cast<std::uint8_t>((frames[first + k][0] & 0x7C) | (k + 1 < count ? 0x80 : 0)));
    for (std::size_t k = 0; k < count; ++k)
        out.insert(out.end(), frames[first + k].begin() + 1, frames[first + k].end());
    return out;
}

// Packs the frames, frames_per_packet to a packet (a no-data frame beside a
// sent one becomes an FT 15 entry; packets of no-data frames only are not
// sent), and sends them through the network model.
Trace make_trace(const TraceCase& c, const FrameSequence& frames) {
    Trace trace;
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double packet_ms = 20.0 * c.frames_per_packet;
    std::vector<std::pair<double, SentPacket>> arrivals;
    std::uint16_t sequence = 0;
    int pauses = 0;
    double stall_end = -1.0;  // send time until which the network holds packets
    for (std::size_t first = 0; first < frames.size(); first += c.frames_per_packet) {
        const std::size_t count = std::min<std::size_t>(c.frames_per_packet, frames.size() - first);
        const double sent = 20.0 * static_cast<double>(first + count);
        int speech_entries = 0;
        bool stall_after = false;  // the packets after this one are held
        for (std::size_t k = 0; k < count; ++k) {
            const Frame& f = frames[first + k];
            if (frame_type_of(f) > FT_SID) continue;
            ++speech_entries;
            trace.frame_at[FIRST_TIMESTAMP + 160 * static_cast<std::uint32_t>(first + k)] = f;
            const bool sid_first = frame_type_of(f) == FT_SID && ((f[5] >> 4) & 1) == 0;
            if (sid_first && c.stall_ms > 0 && pauses++ % 2 == 0) stall_after = true;
        }
        if (speech_entries == 0) continue;  // a DTX pause
        const std::uint32_t timestamp = FIRST_TIMESTAMP + 160 * static_cast<std::uint32_t>(first);
        const double lost = unit(rng), jitter = unit(rng), held = unit(rng);
        if (lost < c.loss) continue;
        const double arrival = std::max(sent, stall_end) + 30.0 + jitter * c.jitter_ms +
                               (held < c.reorder ? 1.5 * packet_ms : 0.0);
        if (stall_after) stall_end = sent + c.stall_ms;
        arrivals.push_back({arrival, {0, rtp_packet(timestamp, sequence++, frames, first, count),
                                      static_cast<int>(count), speech_entries}});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [ms, packet] : arrivals) {
        packet.arrival_ms = static_cast<std::uint32_t>(ms);
        trace.arrived.push_back(std::move(packet));
    }
    return trace;
}

struct DecLine {
    int instant, arrival, timestamp, status;
};
struct RxLine {
    int arrival, timestamp, status;
};

std::vector<DecLine> parse_dec(const std::string& text) {
    std::vector<DecLine> out;
    std::istringstream in(text);
    DecLine d{};
    while (in >> d.instant >> d.arrival >> d.timestamp >> d.status) out.push_back(d);
    return out;
}

std::vector<RxLine> parse_rx(const std::string& text) {
    std::vector<RxLine> out;
    std::istringstream in(text);
    RxLine r{};
    while (in >> r.arrival >> r.timestamp >> r.status) out.push_back(r);
    return out;
}

// The value after label in the report; -1 when the label is missing.
int report_value(const std::string& err, const std::string& label) {
    const std::size_t at = err.find(label);
    if (at == std::string::npos) return -1;
    return std::atoi(err.c_str() + at + label.size());
}

std::string percentage_line(const char* label, int count, int received) {
    char line[96];
    std::snprintf(line, sizeof line, " %s%5d  (%5.2f%%) \n", label, count,
                  count * 100.0 / static_cast<double>(static_cast<float>(received)));
    return line;
}

// For gtest's messages: the case's name, not its bytes.
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class PlayoutReference : public program_run::WorkDirTest, public ::testing::WithParamInterface<TraceCase> {
protected:
    std::string read(const std::string& name) const { return program_run::read_file(dir_ + "/" + name); }

    // Runs the program in the working directory; the exit status, stderr in err.
    int run(const std::vector<std::string>& args, std::string* err) const {
        program_run::Outcome outcome = program_run::run(dir_, args);
        *err = outcome.err;
        return outcome.status;
    }

};

TEST_P(PlayoutReference, OutputEqualsReferenceDecodingOfTheSlotsAndCountersMatchTheLogs) {
    const TraceCase& c = GetParam();
    const Samples speech = load_speech(c.speech);
    ASSERT_GE(speech.size(), 8000u * 10) << c.speech;
    std::vector<AmrMode> modes;
    for (AmrMode m : c.modes) modes.insert(modes.end(), c.mode_run, m);
    const FrameSequence frames = encode_reference(speech, modes, c.dtx);
    ASSERT_EQ(count_homing_frames(frames), 0);
    for (const Frame& f : frames) ASSERT_EQ(f[0] & 0x04, 0x04) << "a frame with Q 0";
    if (c.dtx) {
        ASSERT_GT(count_frames(frames).no_data, 20) << "no DTX pause in the speech";
    }

    const Trace trace = make_trace(c, frames);
    fixture::Bytes file = fixture::dump_start();
    int entries = 0, speech_entries = 0;
    for (const SentPacket& p : trace.arrived) {
        fixture::add_record(file, p.arrival_ms, p.bytes);
        entries += p.entries;
        speech_entries += p.speech_entries;
    }
    fixture::write_file(dir_ + "/trace.rtp", file);

    std::string err;
    ASSERT_EQ(run({"-bt", std::to_string(c.buffering_ms), "-bs", std::to_string(c.buffer_slots), "-if", "trace.rtp",
                   "-of", "out.raw"},
                  &err),
              0)
        << err;
    const int packets = report_value(err, " Packets received:");
    const int received = report_value(err, " Frames received:");
    const int decoded = report_value(err, " Frames decoded:");
    const int slots = report_value(err, " Frames for output:");
    const int delayed = report_value(err, " Delayed frames:");
    const int dropped = report_value(err, " Dropped frames:");

    // Arrivals: one line per frame with speech octets of every packet.
    const std::vector<RxLine> rx = parse_rx(read("rx_log.txt"));
    EXPECT_EQ(packets, static_cast<int>(trace.arrived.size()));
    EXPECT_EQ(received, entries);
    ASSERT_EQ(static_cast<int>(rx.size()), speech_entries);
    std::set<int> stored;
    int late_lines = 0, dropped_lines = 0;
    for (const RxLine& r : rx) {
        if (r.status == 0) {
            EXPECT_TRUE(stored.insert(r.timestamp).second) << "stored twice: " << r.timestamp;
        }
        late_lines += r.status == 1;
        dropped_lines += r.status == 2;
    }
    EXPECT_EQ(delayed, late_lines);
    EXPECT_EQ(dropped, dropped_lines);
    EXPECT_NE(err.find(percentage_line("Delayed frames:     ", delayed, received)), std::string::npos) << err;
    EXPECT_NE(err.find(percentage_line("Dropped frames:     ", dropped, received)), std::string::npos) << err;
    EXPECT_GT(delayed, 0) << "the network should make some frames late";
    if (c.expect_dropped) {
        EXPECT_GT(dropped, 0) << "the buffer should overflow";
    }

    // Slots: the lines of dec_log.txt are slots at consecutive instants 160
    // apart; a slot without a line must follow a played SID frame.
    const std::vector<DecLine> dec = parse_dec(read("dec_log.txt"));
    ASSERT_FALSE(dec.empty());
    ASSERT_GT(slots, 0);
    const std::uint32_t first_due = static_cast<std::uint32_t>(dec[0].timestamp);
    const std::uint32_t first_instant = static_cast<std::uint32_t>(dec[0].instant);
    FrameSequence slot_records;
    std::set<int> played;
    int no_frame_lines = 0, silent_slots = 0, sid_played = 0;
    bool after_sid = false;
    std::size_t line = 0;
    for (int k = 0; k < slots; ++k) {
        const std::uint32_t due = first_due + 160u * static_cast<std::uint32_t>(k);
        if (line < dec.size() && static_cast<std::uint32_t>(dec[line].timestamp) == due) {
            const DecLine& d = dec[line++];
            ASSERT_EQ(static_cast<std::uint32_t>(d.instant), first_instant + 160u * static_cast<std::uint32_t>(k));
            if (d.status == 2) {
                ASSERT_FALSE(after_sid) << "a no-frame line after a SID frame, slot " << k;
                ++no_frame_lines;
                slot_records.push_back({NO_DATA_TOC});
                continue;
            }
            ASSERT_TRUE(d.status == 0 || d.status == 1) << "slot " << k;
            const auto sent = trace.frame_at.find(d.timestamp);
            ASSERT_NE(sent, trace.frame_at.end()) << "slot " << k << " played an unsent timestamp " << due;
            ASSERT_EQ(d.status == 1, frame_type_of(sent->second) == FT_SID) << "slot " << k;
            played.insert(d.timestamp);
            slot_records.push_back(sent->second);
            after_sid = d.status == 1;
            sid_played += d.status == 1;
        } else {
            ASSERT_TRUE(after_sid) << "slot " << k << " (timestamp " << due << ") left no line";
            ++silent_slots;
            slot_records.push_back({NO_DATA_TOC});
        }
    }
    ASSERT_EQ(line, dec.size()) << "dec_log.txt has lines beyond frames_for_output";
    EXPECT_EQ(slots, static_cast<int>(dec.size()) + silent_slots);
    EXPECT_EQ(decoded, static_cast<int>(played.size()));
    EXPECT_EQ(played, stored) << "every stored frame is played, and only those";
    EXPECT_GT(no_frame_lines, 0);
    if (c.dtx) {
        EXPECT_GT(sid_played, 0);
        EXPECT_GT(silent_slots, 0);
    }
    if (c.stall_ms > 0) {
        EXPECT_GE(count_frames(slot_records).longest_no_data_run, static_cast<int>(c.stall_ms / 20) - 10)
            << "the stalls should leave long gaps after a SID";
    }

    std::printf("  %d packets, %d slots: %d decoded (%d SID), %d no-frame lines, %d silent; %d late, %d dropped\n",
                packets, slots, decoded, sid_played, no_frame_lines, silent_slots, delayed, dropped);

    const std::string raw = read("out.raw");
    ASSERT_EQ(raw.size(), 320u * static_cast<std::size_t>(slots));
    Samples output(raw.size() / 2);
    std::memcpy(output.data(), raw.data(), raw.size());
    const Comparison cmp = compare_streams(decode_reference(slot_records), output);
    EXPECT_TRUE(cmp.bit_exact()) << describe(cmp, slot_records);
}

INSTANTIATE_TEST_SUITE_P(RealSpeech, PlayoutReference, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

}  // namespace
