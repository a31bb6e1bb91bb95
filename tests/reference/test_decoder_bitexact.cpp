// Our decoder against opencore's, whole streams at a time: every decoded
// sample must be equal. Each case prints what it compared, so a failure names
// the mode, the path, the frames compared and the first mismatching frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "reference/reference_codec.h"

namespace {

using namespace reference;

// Modes whose 3-bit SID mode indication reads differently LSB first and MSB first.
bool sid_mode_reads_differently(AmrMode mode) {
    return mode == MODE_515 || mode == MODE_670 || mode == MODE_740 || mode == MODE_1020;
}

// Appends low-level seeded noise, so that the encoder's DTX sees real pauses.
void append_pause(Samples& speech, int frames, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int i = 0; i < frames * AMR_FRAME_SAMPLES; ++i) speech.push_back(static_cast<std::int16_t>(noise(rng)));
}

// The speech material, loaded once.
const Samples& speech_all() {  // every voice, about 80 s
    static const Samples s = load_all_speech();
    return s;
}
const Samples& speech_two_voices() {  // about 33 s
    static const Samples s = [] {
        Samples a = load_speech("speech_en_us.raw");
        const Samples b = load_speech("speech_en_scot.raw");
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }();
    return s;
}
const Samples& speech_with_pauses() {  // three voices, each followed by 1.5 s of near silence, then 0.6 s
    static const Samples s = [] {
        std::mt19937 rng(4711);
        Samples all;
        append_pause(all, 30, rng);
        for (const char* name : {"speech_en_gb.raw", "speech_en_female.raw", "speech_en_caribbean.raw"}) {
            const Samples one = load_speech(name);
            all.insert(all.end(), one.begin(), one.end());
            append_pause(all, 75, rng);
            all.insert(all.end(), one.begin(), one.begin() + 8000 * 2);
            append_pause(all, 30, rng);
        }
        return all;
    }();
    return s;
}
const Samples& speech_loud() {
    static const Samples s = load_speech("speech_loud.raw");
    return s;
}

// Encoded streams, each made once.
const FrameSequence& encoded(const Samples& speech, AmrMode mode, bool dtx) {
    static std::map<std::tuple<const Samples*, int, bool>, FrameSequence> cache;
    const auto key = std::make_tuple(&speech, static_cast<int>(mode), dtx);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, encode_reference(speech, {mode}, dtx)).first;
    return it->second;
}

// Compares the two decoders on a stream that the reference applies to: Q 1
// everywhere and no homing frame. Returns the comparison for extra checks.
Comparison check_bit_exact(const FrameSequence& frames, const std::string& what, bool reverse_sid_mode) {
    EXPECT_GT(frames.size(), 0u) << what << ": empty stream (speech fixtures missing?)";
    EXPECT_EQ(count_homing_frames(frames), 0) << what << ": stream holds a homing frame, the reference does not apply";
    const Comparison c = compare_decoders(frames, reverse_sid_mode);
    const std::string text = describe(c, frames);
    std::printf("[ bitexact ] %-36s %s %s\n", what.c_str(), c.bit_exact() ? "EXACT   " : "MISMATCH", text.c_str());
    EXPECT_TRUE(c.bit_exact()) << what << ": " << text;
    return c;
}

std::string case_name(AmrMode mode, const char* path) { return std::string("mode ") + mode_name(mode) + ", " + path; }

class PerMode : public ::testing::TestWithParam<int> {
protected:
    AmrMode mode() const { return static_cast<AmrMode>(GetParam()); }
};

std::string mode_test_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"MR475", "MR515", "MR59", "MR67", "MR74", "MR795", "MR102", "MR122"};
    return names[info.param];
}

TEST_P(PerMode, GoodSpeech) {
    check_bit_exact(encoded(speech_all(), mode(), false), case_name(mode(), "good speech"), false);
}

TEST_P(PerMode, SpeechLoudEnoughToClip) {
    check_bit_exact(encoded(speech_loud(), mode(), false), case_name(mode(), "clipping speech"), false);
}

// Frames lost one by one at random and in bursts of 2 to 12: the decoder
// conceals them from the frames before.
TEST_P(PerMode, LostFramesConcealed) {
    std::mt19937 rng(1000 + GetParam());
    FrameSequence scattered = encoded(speech_two_voices(), mode(), false);
    std::bernoulli_distribution lose(0.08);
    for (Frame& f : scattered)
        if (lose(rng)) f = {NO_DATA_TOC};
    check_bit_exact(scattered, case_name(mode(), "lost frames (scattered)"), false);

    FrameSequence bursts = encoded(speech_two_voices(), mode(), false);
    std::bernoulli_distribution burst_starts(0.03);
    std::uniform_int_distribution<int> burst_length(2, 12);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        if (!burst_starts(rng)) continue;
        for (int n = burst_length(rng); n > 0 && i < bursts.size(); --n, ++i) bursts[i] = {NO_DATA_TOC};
    }
    EXPECT_GE(count_frames(bursts).longest_no_data_run, 5);
    check_bit_exact(bursts, case_name(mode(), "lost frames (bursts)"), false);
}

// Discontinuous transmission: SID_FIRST, SID_UPDATE and runs of NO_DATA in the
// pauses, comfort noise in the decoder.
TEST_P(PerMode, DtxComfortNoise) {
    const FrameSequence& frames = encoded(speech_with_pauses(), mode(), true);
    const StreamCounts counts = count_frames(frames);
    EXPECT_GT(counts.sid_first, 2) << mode_name(mode());
    EXPECT_GT(counts.sid_update, 5) << mode_name(mode());
    EXPECT_GE(counts.longest_no_data_run, 7) << mode_name(mode());
    check_bit_exact(frames, case_name(mode(), "DTX"), sid_mode_reads_differently(mode()));
}

// DTX stream with frames lost at random, SID frames among them.
TEST_P(PerMode, DtxWithLostFrames) {
    std::mt19937 rng(2000 + GetParam());
    FrameSequence frames = encoded(speech_with_pauses(), mode(), true);
    std::bernoulli_distribution lose(0.1);
    for (Frame& f : frames)
        if (lose(rng)) f = {NO_DATA_TOC};
    check_bit_exact(frames, case_name(mode(), "DTX, lost frames"), sid_mode_reads_differently(mode()));
}

TEST_P(PerMode, RandomSpeechFrames) {
    std::mt19937 rng(3000 + GetParam());
    FrameSequence frames;
    for (int i = 0; i < 2000; ++i) frames.push_back(random_speech_frame(mode(), rng));
    check_bit_exact(frames, case_name(mode(), "random speech frames"), false);
}

// Random comfort-noise parameters: in the SID frames of a real DTX stream,
// and in a stream mixing random speech frames, random SIDs and NO_DATA.
TEST_P(PerMode, RandomSidFrames) {
    std::mt19937 rng(4000 + GetParam());
    FrameSequence in_dtx = encoded(speech_with_pauses(), mode(), true);
    for (Frame& f : in_dtx)
        if (frame_type_of(f) == FT_SID) {
            const int sti = (f[5] >> 4) & 1;
            f = random_sid_frame(sti, mode(), rng);
        }
    check_bit_exact(in_dtx, case_name(mode(), "random SID in DTX stream"), sid_mode_reads_differently(mode()));

    FrameSequence mixed;
    std::discrete_distribution<int> kind({4, 1, 3, 4});  // speech, SID_FIRST, SID_UPDATE, NO_DATA
    for (int i = 0; i < 600; ++i) {
        switch (kind(rng)) {
            case 0: mixed.push_back(random_speech_frame(mode(), rng)); break;
            case 1: mixed.push_back(random_sid_frame(0, mode(), rng)); break;
            case 2: mixed.push_back(random_sid_frame(1, mode(), rng)); break;
            default: mixed.push_back({NO_DATA_TOC}); break;
        }
    }
    check_bit_exact(mixed, case_name(mode(), "random speech/SID/NO_DATA"), sid_mode_reads_differently(mode()));
}

INSTANTIATE_TEST_SUITE_P(AllModes, PerMode, ::testing::Range(0, 8), mode_test_name);

// The mode changes from frame to frame: in a fixed cycle, and at random.
TEST(ModeSwitching, CycleThroughAllModes) {
    const FrameSequence frames =
        encode_reference(speech_all(), {MODE_475, MODE_1220, MODE_515, MODE_1020, MODE_590, MODE_795, MODE_670,
                                        MODE_740},
                         false);
    EXPECT_GT(count_frames(frames).mode_changes, 1000);
    check_bit_exact(frames, "mode cycle, every frame", false);
}

TEST(ModeSwitching, RandomModePerFrame) {
    std::mt19937 rng(5000);
    std::uniform_int_distribution<int> any_mode(0, 7);
    std::vector<AmrMode> modes;
    for (std::size_t i = 0; i < speech_all().size() / AMR_FRAME_SAMPLES; ++i)
        modes.push_back(static_cast<AmrMode>(any_mode(rng)));
    const FrameSequence frames = encode_reference(speech_all(), modes, false);
    EXPECT_GT(count_frames(frames).mode_changes, 1000);
    check_bit_exact(frames, "random mode, every frame", false);
}

TEST(ModeSwitching, RandomModeWithDtxAndLosses) {
    std::mt19937 rng(6000);
    std::uniform_int_distribution<int> any_mode(0, 7);
    std::uniform_int_distribution<int> hold(1, 20);
    std::vector<AmrMode> modes;
    while (modes.size() < speech_with_pauses().size() / AMR_FRAME_SAMPLES)
        modes.insert(modes.end(), hold(rng), static_cast<AmrMode>(any_mode(rng)));
    FrameSequence frames = encode_reference(speech_with_pauses(), modes, true);
    std::bernoulli_distribution lose(0.05);
    for (Frame& f : frames)
        if (lose(rng)) f = {NO_DATA_TOC};
    // Every SID's mode bits are reversed for ours; for modes 0, 2, 5, 7 that changes nothing.
    check_bit_exact(frames, "random held modes, DTX, lost frames", true);
}

}  // namespace
