// Our wideband decoder against libopencore-amrwb, whole streams at a time:
// every decoded sample must be equal. Frames with Q = 0 reach the reference
// through its bad-frame argument (it does not read the Q bit). Each case
// prints what it compared, so a failure names the mode, the path, the frames
// compared and the first mismatching frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "reference/reference_wb.h"

namespace {

using namespace reference_wb;

// The speech material, loaded once.
const Samples& speech_all() {  // three voices, about 28 s
    static const Samples s = load_all_speech();
    return s;
}
const Samples& speech_one() {  // about 9.5 s
    static const Samples s = load_speech("speech_wb_en_us.raw");
    return s;
}
const Samples& speech_with_pauses() {  // each voice followed by 1.5 s of faint noise
    static const Samples s = with_pauses(75, 40, 4711);
    return s;
}
const Samples& speech_loud() {  // clipping: 4 times louder
    static const Samples s = louder(speech_one(), 4.0);
    return s;
}

// Encoded streams, each made once.
const FrameSequence& encoded(const Samples& speech, int mode, bool dtx) {
    static std::map<std::tuple<const Samples*, int, bool>, FrameSequence> cache;
    const auto key = std::make_tuple(&speech, mode, dtx);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, encode_reference(speech, {mode}, dtx)).first;
    return it->second;
}

// Compares the two decoders on a stream; returns the comparison for extra checks.
Comparison check_bit_exact(const FrameSequence& frames, const std::string& what) {
    EXPECT_GT(frames.size(), 0u) << what << ": empty stream (speech fixtures missing?)";
    const Comparison c = compare_decoders(frames);
    const std::string text = reference_wb::describe(c, frames);
    std::printf("[ bitexact ] %-40s %s %s\n", what.c_str(), c.bit_exact() ? "EXACT   " : "MISMATCH", text.c_str());
    EXPECT_TRUE(c.bit_exact()) << what << ": " << text;
    return c;
}

class PerMode : public ::testing::TestWithParam<int> {
protected:
    int mode() const { return GetParam(); }
    std::string name(const char* path) const { return std::string("mode ") + mode_name(mode()) + ", " + path; }
};

TEST_P(PerMode, GoodSpeech) {
    check_bit_exact(encoded(speech_all(), mode(), false), name("good speech"));
    check_bit_exact(encoded(speech_loud(), mode(), false), name("clipping speech"));
}

// Frames lost one by one and in bursts of 2 to 12, as no data (FT 15) and as
// speech lost (FT 14): the decoder conceals them from the frames before.
TEST_P(PerMode, LostFramesConcealed) {
    const FrameSequence& frames = encoded(speech_one(), mode(), false);
    const unsigned seed = 1000 + mode();
    for (const auto& [toc, what] : {std::pair{NO_DATA_TOC, "no data"}, {SPEECH_LOST_TOC, "speech lost"}}) {
        check_bit_exact(lose_frames(frames, 0.08, {toc}, seed), name(what) + " (scattered)");
        const FrameSequence bursts = lose_bursts(frames, 0.03, 12, {toc}, seed + 1);
        EXPECT_GE(count_frames(bursts).longest_no_data_run, 5);
        check_bit_exact(bursts, name(what) + " (bursts)");
    }
}

// Speech frames received damaged (Q = 0), one by one and in bursts.
TEST_P(PerMode, BadSpeechFrames) {
    std::mt19937 rng(1500 + mode());
    FrameSequence frames = encoded(speech_one(), mode(), false);
    std::bernoulli_distribution bad(0.1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!bad(rng)) continue;
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && i < frames.size(); --n, ++i) frames[i] = marked_bad(frames[i]);
    }
    EXPECT_GT(count_frames(frames).bad, 50);
    check_bit_exact(frames, name("Q = 0 speech"));
}

// Discontinuous transmission: SID_FIRST, SID_UPDATE and runs of NO_DATA in the
// pauses, comfort noise in the decoder; then with frames lost (SIDs among
// them), and with SIDs and speech received damaged.
TEST_P(PerMode, DtxComfortNoise) {
    const FrameSequence& frames = encoded(speech_with_pauses(), mode(), true);
    const StreamCounts counts = count_frames(frames);
    EXPECT_GE(counts.sid_first, 3) << mode_name(mode());
    EXPECT_GT(counts.sid_update, 10) << mode_name(mode());
    EXPECT_GE(counts.longest_no_data_run, 7) << mode_name(mode());
    check_bit_exact(frames, name("DTX"));

    std::mt19937 rng(2000 + mode());
    FrameSequence lost = frames;
    std::bernoulli_distribution lose(0.1);
    for (Frame& f : lost)
        if (lose(rng)) f = {NO_DATA_TOC};
    check_bit_exact(lost, name("DTX, lost frames"));

    FrameSequence bad = frames;
    std::bernoulli_distribution damage(0.15);
    for (Frame& f : bad)
        if (frame_type_of(f) <= FT_SID && damage(rng)) f = marked_bad(f);
    check_bit_exact(bad, name("DTX, bad SIDs and speech"));
}

// Random bits: speech frames alone, SIDs in a real DTX stream, and a stream
// mixing random speech, SIDs, speech lost and no data.
TEST_P(PerMode, RandomFrames) {
    std::mt19937 rng(3000 + mode());
    FrameSequence speech;
    for (int i = 0; i < 500; ++i) speech.push_back(random_speech_frame(mode(), rng));
    check_bit_exact(speech, name("random speech frames"));

    FrameSequence in_dtx = encoded(speech_with_pauses(), mode(), true);
    for (Frame& f : in_dtx)
        if (frame_type_of(f) == FT_SID) f = random_sid_frame(sid_sti(f), mode(), rng);
    check_bit_exact(in_dtx, name("random SIDs in a DTX stream"));

    FrameSequence mixed;
    std::discrete_distribution<int> kind({4, 1, 3, 1, 4});  // speech, SID_FIRST, SID_UPDATE, speech lost, no data
    for (int i = 0; i < 500; ++i) {
        switch (kind(rng)) {
            case 0: mixed.push_back(random_speech_frame(mode(), rng)); break;
            case 1: mixed.push_back(random_sid_frame(0, mode(), rng)); break;
            case 2: mixed.push_back(random_sid_frame(1, mode(), rng)); break;
            case 3: mixed.push_back({SPEECH_LOST_TOC}); break;
            default: mixed.push_back({NO_DATA_TOC}); break;
        }
    }
    check_bit_exact(mixed, name("random speech/SID/lost/no data"));
}

// Decoder homing frames after speech, twice in a row, at the start, within DTX.
TEST_P(PerMode, HomingFrames) {
    const Frame& homing = homing_frames()[mode()];
    ASSERT_FALSE(homing.empty());
    FrameSequence frames = {homing, homing};
    const FrameSequence& speech = encoded(speech_one(), mode(), false);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        frames.push_back(speech[i]);
        if (i % 97 == 50) frames.push_back(homing);
        if (i % 211 == 100) frames.insert(frames.end(), 2, homing);
        if (i % 307 == 150) frames.push_back(homing_frames()[(mode() + 4) % MODES]);
    }
    EXPECT_GT(count_homing_frames(frames), 8);
    check_bit_exact(frames, name("homing frames in speech"));

    FrameSequence dtx = encoded(speech_with_pauses(), mode(), true);
    for (std::size_t i = 40; i < dtx.size(); i += 150) dtx.insert(dtx.begin() + i, homing);
    check_bit_exact(dtx, name("homing frames in DTX"));
}

INSTANTIATE_TEST_SUITE_P(AllModes, PerMode, ::testing::Range(0, MODES),
                         [](const ::testing::TestParamInfo<int>& info) { return mode_test_name(info.param); });

// The mode changes from frame to frame: in a fixed cycle, at random, and held
// for random spans with DTX and losses.
TEST(ModeSwitching, EveryFrame) {
    const FrameSequence cycle = encode_reference(speech_all(), {0, 8, 3, 5, 1, 7, 2, 6, 4}, false);
    EXPECT_GT(count_frames(cycle).mode_changes, 1000);
    check_bit_exact(cycle, "mode cycle, every frame");

    std::mt19937 rng(5000);
    std::uniform_int_distribution<int> any_mode(0, MODES - 1);
    std::vector<int> modes;
    for (std::size_t i = 0; i < speech_all().size() / FRAME_SAMPLES; ++i) modes.push_back(any_mode(rng));
    check_bit_exact(encode_reference(speech_all(), modes, false), "random mode, every frame");
}

TEST(ModeSwitching, RandomHeldModesWithDtxAndLosses) {
    std::mt19937 rng(6000);
    std::uniform_int_distribution<int> any_mode(0, MODES - 1);
    std::uniform_int_distribution<int> hold(1, 20);
    std::vector<int> modes;
    while (modes.size() < speech_with_pauses().size() / FRAME_SAMPLES) modes.insert(modes.end(), hold(rng), any_mode(rng));
    FrameSequence frames = encode_reference(speech_with_pauses(), modes, true);
    std::bernoulli_distribution lose(0.05);
    for (Frame& f : frames)
        if (lose(rng)) f = lose(rng) ? Frame{SPEECH_LOST_TOC} : Frame{NO_DATA_TOC};
    check_bit_exact(frames, "random held modes, DTX, lost frames");
}

// Long gaps in comfort noise: runs of NO_DATA of many lengths after a real
// pause's SID_FIRST, several in one pause, and the speech after them.
TEST(LongGaps, ComfortNoiseThroughLongRunsWithoutFrames) {
    for (int mode : {0, 2, 8}) {
        for (int noise : {40, 250}) {
            const PauseStream pause = encode_pause(mode, (mode + 3) % MODES, noise, 17 + mode);
            for (const std::vector<int>& gaps : {std::vector<int>{1, 2, 7, 8, 9}, {50, 300}, {1000}, {3000, 20}}) {
                std::string what = std::string("gap, mode ") + mode_name(mode) + ", noise " + std::to_string(noise);
                for (int g : gaps) what += " " + std::to_string(g);
                check_bit_exact(gap_stream(pause, gaps), what);
            }
        }
    }
}

}  // namespace
