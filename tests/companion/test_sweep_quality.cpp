// The sweep's quality measure: the played speech against the loss-free
// decoding, both checked against jitterplay's own output; decoding only when
// the measure is asked for (this test's link wraps decode_frame to count
// its calls); the same figures on one thread and on many.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decoding/decode_step.h"
#include "engine/trace.h"
#include "input/amr_payload.h"
#include "program_run.h"
#include "rtpdump_fixture.h"
#include "sweep_traces.h"
#include "sweep/sweep.h"

// Every call of decode_frame passes through here (-Wl,--wrap on its symbol).
std::atomic<long> decoded_frames{0};
// The linker's --wrap sends calls of the mangled symbol to __wrap_ plus that symbol and binds
// __real_ plus it to the true function. extern "C" keeps both names exactly as written here. A
// changed signature of decode_frame changes its mangled name, so these two names and the link
// option must change with it.
extern "C" void __real__Z12decode_frameP13DecodeContextPKhPs(DecodeContext*, const std::uint8_t*, std::int16_t*);
extern "C" void __wrap__Z12decode_frameP13DecodeContextPKhPs(DecodeContext* context, const std::uint8_t* record,
                                                             std::int16_t* samples) {
    // The counter is atomic because a sweep may decode on several threads at once.
    ++decoded_frames;
    __real__Z12decode_frameP13DecodeContextPKhPs(context, record, samples);
}

namespace {

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
constexpr std::size_t SLOT_BYTES = AMR_FRAME_SAMPLES * 2;

// The state keep_first fills through its user pointer: first is the timestamp of slot 0, and
// by_slot maps a slot number to the record bytes kept for it. Slots without a frame have no entry.
struct FirstCopies {
    std::uint32_t first;
    std::map<std::uint32_t, fixture::Bytes> by_slot;
};

void keep_first(void* user, std::uint32_t timestamp, const FrameRecord* record, int octets) {
    auto* copies = static_cast<FirstCopies*>(user);
    // Leaves out empty frames, frames from before slot 0 and timestamps off the 160-tick grid.
    // With first at 1000, a timestamp of 1320 is slot 2, while 1400 is skipped.
    if (octets == 0 || timestamp < copies->first || (timestamp - copies->first) % 160 != 0) return;
    // emplace does nothing when the slot already has an entry, so a later duplicate can't replace
    // the first copy. The extra octet is the record's header, which goes before the speech octets.
    copies->by_slot.emplace((timestamp - copies->first) / 160, fixture::Bytes(record->bytes, record->bytes + octets + 1));
}

class SweepQuality : public program_run::WorkDirTest {
protected:
    // The check is an EXPECT because a gtest ASSERT can't be used in a function that returns a
    // value. After a failed pack the path is still returned and the test goes on.
    std::string mktrace(const std::string& amr, const std::string& name, const std::string& options) {
        const std::string trace = dir_ + "/" + name + ".rtpdump";
        EXPECT_TRUE(sweep_traces::pack(amr, trace, options)) << options;
        return trace;
    }

    // jitterplay's speech output for a setting.
    std::string replayed(const std::string& trace, const std::string& bt, const std::string& bs) {
        // Every call writes the same out.raw, so the speech is returned as a string and two
        // replays can be compared without keeping their files.
        const program_run::Outcome run =
            program_run::run(dir_, {"-bt", bt, "-bs", bs, "-if", trace, "-of", "out.raw"});
        EXPECT_EQ(run.status, 0) << run.err;
        return program_run::read_file(dir_ + "/out.raw");
    }

};

// The figures from two speech files: played (missing slots are silence)
// against the reference, slot by slot.
void expected_figures(const std::string& played, const std::string& reference, double* snr, double* differing) {
    const std::size_t slots = reference.size() / SLOT_BYTES;
    std::size_t differ = 0, snr_slots = 0;
    double sum = 0;
    for (std::size_t k = 0; k < slots; ++k) {
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < AMR_FRAME_SAMPLES; ++i) {
            // p stays 0 when the played file ends before this slot, which makes a missing slot
            // count as silence.
            std::int16_t e = 0, p = 0;
            std::memcpy(&e, reference.data() + k * SLOT_BYTES + 2 * i, 2);
            if ((k + 1) * SLOT_BYTES <= played.size()) std::memcpy(&p, played.data() + k * SLOT_BYTES + 2 * i, 2);
            signal += double(e) * e;
            noise += (double(e) - p) * (double(e) - p);
        }
        // Counted before the silent-slot test below, so a slot that is silent in the reference but
        // not in the played speech still counts as differing.
        differ += noise > 0;
        // A silent reference slot has no meaningful signal-to-noise ratio, so it stays out of the
        // mean and out of its divisor.
        if (signal == 0) continue;
        ++snr_slots;
        // An exact slot takes the 35 dB cap, which also avoids dividing by zero. A signal of
        // 1000000 with noise of 10000 gives 20 dB; silence played for speech makes the noise equal
        // the signal and gives 0 dB.
        sum += noise == 0 ? 35.0 : std::clamp(10 * std::log10(signal / noise), -10.0, 35.0);
    }
    *snr = snr_slots ? sum / snr_slots : 0;
    *differing = slots ? differ * 100.0 / slots : 0;
}

TEST_F(SweepQuality, FiguresEqualThoseOfJitterplaysSpeechAgainstTheLossFreeReplay) {
    fixture::write_file(dir_ + "/speech.amr", sweep_traces::dtx_amr_file(500));
    const std::string trace = mktrace(dir_ + "/speech.amr", "impaired",
                                      "-fpp 2 -ts 8000 -jitter 90 -loss 0.05 -reorder 0.1 -dup 0.1 -seed 6");

    // The loss-free sequence of this trace: its first copies from the first
    // packet's timestamp on, no-data where it holds none, as a clean trace
    // that jitterplay replays with nothing late or dropped.
    Trace loaded;
    std::string error;
    ASSERT_TRUE(trace_load(trace.c_str(), &loaded, &error)) << error;
    FirstCopies copies{loaded.packets.front().timestamp, {}};
    // Packets are visited in the order the trace holds them, which is what makes the copy kept for
    // each slot the first one.
    for (const TracePacket& p : loaded.packets) {
        amr_split_payload(loaded.payload_bytes.data() + p.payload_offset, static_cast<int>(p.payload_length),
                          p.timestamp, keep_first, &copies);
    }
    fixture::Bytes amr;
    fixture::put_text(amr, "#!AMR\n");
    // Runs up to and including the highest slot held, as the map is ordered by slot number. Each
    // gap gets a no-data record, so later frames keep their place in time.
    for (std::uint32_t k = 0; k <= copies.by_slot.rbegin()->first; ++k) {
        const auto found = copies.by_slot.find(k);
        if (found == copies.by_slot.end()) {
            amr.push_back(AMR_NO_DATA_RECORD);
        } else {
            amr.insert(amr.end(), found->second.begin(), found->second.end());
        }
    }
    fixture::write_file(dir_ + "/loss_free.amr", amr);
    // Starting at the same timestamp as the impaired trace gives both traces the same slot 0, so
    // their speech files can be compared slot by slot.
    const std::string clean = mktrace(dir_ + "/loss_free.amr", "clean", "-ts " + std::to_string(copies.first));
    const std::string reference = replayed(clean, "100", "32767");
    // One slot of speech for each record written: a shorter or longer reference would shift or cut
    // the comparison below.
    ASSERT_EQ(reference.size(), (copies.by_slot.rbegin()->first + 1) * SLOT_BYTES);

    // The pairs must stay in the order of the --bt and --bs lists of the sweep below, because the
    // loop finds each pair's point by its index.
    const std::vector<std::pair<std::string, std::string>> settings = {{"0", "3"}, {"37.5", "32767"}, {"-20", "10"},
                                                                       {"120", "1"}};
    const program_run::Captured sweep = program_run::run_program(
        JITTERLAB, dir_, {"sweep", trace, "--bt", "0,37.5,-20,120", "--bs", "3,32767,10,1", "--format", "jsonl", "--quality"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    std::vector<nlohmann::json> points;
    std::istringstream lines(sweep.out);
    for (std::string line; std::getline(lines, line);) points.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(points.size(), 16u);
    for (std::size_t s = 0; s < settings.size(); ++s) {
        const auto& [bt, bs] = settings[s];
        SCOPED_TRACE("-bt " + bt + " -bs " + bs);
        // Points come with the buffer size varying fastest, four to a buffering time. The pairs
        // are therefore at 0, 5, 10 and 15; index 10, for example, is -bt -20 with -bs 10.
        const nlohmann::json& point = points[s * 4 + s];  // the diagonal of the grid
        ASSERT_EQ(point["bs"].get<int>(), std::stoi(bs));
        double snr = 0, differing = 0;
        expected_figures(replayed(trace, bt, bs), reference, &snr, &differing);
        EXPECT_NEAR(point["segmental_snr_db"].get<double>(), snr, 1e-9);
        EXPECT_NEAR(point["differing_slots_percent"].get<double>(), differing, 1e-9);
        // These two bounds make sure that the impairments reach the speech at each setting.
        // Otherwise, the comparison could pass on figures of a perfect replay.
        EXPECT_GT(differing, 0.0);
        EXPECT_LT(snr, 35.0);
    }

    // The clean trace itself: every slot as the loss-free decoding.
    const program_run::Captured exact = program_run::run_program(
        JITTERLAB, dir_, {"sweep", clean, "--bt", "100", "--bs", "32767", "--format", "jsonl", "--quality"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    const nlohmann::json point = nlohmann::json::parse(exact.out);
    EXPECT_EQ(point["differing_slots_percent"].get<double>(), 0.0);
    // Exact equality holds because every slot that enters the mean contributes the same 35 dB cap.
    EXPECT_EQ(point["segmental_snr_db"].get<double>(), 35.0);
}

TEST_F(SweepQuality, DecodesOnlyWhenAskedAndGivesTheSameFiguresOnEveryThreadCount) {
    fixture::write_file(dir_ + "/speech.amr", sweep_traces::dtx_amr_file(400));
    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(mktrace(dir_ + "/speech.amr", "t", "-fpp 1 -jitter 70 -loss 0.03 -seed 8").c_str(), &trace,
                           &error))
        << error;
    // The sizes must be in ascending order, as the count of replayed slots below walks them in
    // grid order as smallest first.
    const SweepGrid grid{{-10, 0, 20, 40, 60, 80}, {1, 2, 5, 50}};

    std::vector<SweepMetrics> counted;
    // The count starts here and is read again after the one-thread quality sweep. It must be read
    // before the last sweep, which would add its own decoding.
    decoded_frames = 0;
    ASSERT_TRUE(sweep_run(trace, grid, SweepOptions{4, false, {}}, &counted, &error)) << error;
    EXPECT_EQ(decoded_frames.load(), 0) << "a sweep without the quality measure decodes nothing";
    EXPECT_FALSE(counted[0].has_quality);

    std::vector<SweepMetrics> one, many;
    ASSERT_TRUE(sweep_run(trace, grid, SweepOptions{1, true, {}}, &one, &error)) << error;
    // Each buffering time's sizes are replayed smallest first until one drops
    // nothing; the larger ones take its figures, so their slots are not
    // decoded again.
    long slots = 0, replayed_slots = 0;
    for (std::size_t b = 0; b < grid.buffering_times_ms.size(); ++b) {
        bool clean = false;
        for (std::size_t s = 0; s < grid.buffer_sizes.size(); ++s) {
            const SweepMetrics& m = one[b * grid.buffer_sizes.size() + s];
            slots += m.counters.frames_for_output;
            // Added before the flag is updated, so the first size that drops nothing is itself
            // counted as replayed. If 1 and 2 drop frames and 5 doesn't, then 1, 2 and 5 are
            // counted and 50 is not.
            if (!clean) replayed_slots += m.counters.frames_for_output;
            clean = clean || m.counters.dropped_frames == 0;
        }
    }
    EXPECT_GT(decoded_frames.load(), replayed_slots) << "every slot replayed, and the loss-free decoding once";
    EXPECT_LT(decoded_frames.load(), slots) << "a point taken from a smaller size is not decoded again";
    ASSERT_TRUE(sweep_run(trace, grid, SweepOptions{0, true, {}}, &many, &error)) << error;
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(one[i].has_quality);
        // Compared with EXPECT_EQ, not a tolerance: the doubles must be identical, so the result
        // may not depend on how the work is divided among threads.
        EXPECT_EQ(one[i].segmental_snr_db, many[i].segmental_snr_db) << i;
        EXPECT_EQ(one[i].differing_slots_percent, many[i].differing_slots_percent) << i;
        // Measuring quality must leave the replay's own counters as they are without it.
        EXPECT_EQ(one[i].counters.frames_decoded, counted[i].counters.frames_decoded) << i;
    }
}

// A real capture whose RTP timestamps cross 2^32 half way (the sender's
// impaired stream, every timestamp moved by one constant): the figures are
// those of jitterplay's speech for the wrapped trace against the loss-free
// decoding, which is the unmoved trace's speech with nothing late, and the
// report's loss-free audio is as long as the played one.
TEST_F(SweepQuality, FiguresHoldAcrossATimestampWrap) {
    const std::string captures = JP_SOURCE_DIR "/tests/data/captures/";
    const std::string wrapped = dir_ + "/wrapped.rtpdump", original = dir_ + "/original.rtpdump";
    for (const auto& [capture, trace] : {std::pair{"gst_amrnb_impaired_wrap.pcap", wrapped},
                                         std::pair{"gst_amrnb_impaired.pcap", original}}) {
        const program_run::Captured run =
            program_run::run_program(JITTERLAB, dir_, {"extract", captures + capture, "-o", trace});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string reference = replayed(original, "200", "50");  // 4 frames lost, none late
    ASSERT_EQ(reference.size(), 200 * SLOT_BYTES);

    const program_run::Captured sweep = program_run::run_program(
        JITTERLAB, dir_, {"sweep", wrapped, "--bt", "0,60,200", "--bs", "3,50", "--format", "jsonl", "--quality"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    std::istringstream lines(sweep.out);
    int checked = 0;
    for (std::string line; std::getline(lines, line); ++checked) {
        const nlohmann::json point = nlohmann::json::parse(line);
        const std::string bt = std::to_string(point["bt_ms"].get<int>()), bs = std::to_string(point["bs"].get<int>());
        SCOPED_TRACE("-bt " + bt + " -bs " + bs);
        double snr = 0, differing = 0;
        expected_figures(replayed(wrapped, bt, bs), reference, &snr, &differing);
        EXPECT_NEAR(point["segmental_snr_db"].get<double>(), snr, 1e-9);
        EXPECT_NEAR(point["differing_slots_percent"].get<double>(), differing, 1e-9);
        // The reference itself lacks 4 frames, so more than 4 concealed slots shows that the wrap
        // costs further frames at each setting, even at 200 ms.
        EXPECT_GT(point["concealed_slots"].get<int>(), 4);
    }
    // Three buffering times by two sizes; without this, a sweep that printed nothing would pass
    // the loop unchecked.
    EXPECT_EQ(checked, 6);

    const program_run::Captured report = program_run::run_program(
        JITTERLAB, dir_, {"report", wrapped, "--bt", "60", "--bs", "50", "-o", dir_ + "/page.html"});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = program_run::read_file(dir_ + "/page.html");
    const std::size_t played = page.find("\"played_slots\":"), loss_free = page.find("\"loss_free_slots\":");
    ASSERT_NE(played, std::string::npos);
    ASSERT_NE(loss_free, std::string::npos);
    // 15 and 18 are the lengths of the two searched keys with their quotes and colon, so stoi
    // starts right after the colon and stops at the first character that isn't part of the number.
    EXPECT_EQ(std::stoi(page.substr(played + 15)), 200);
    EXPECT_EQ(std::stoi(page.substr(loss_free + 18)), 200);
}

}  // namespace
