// Long gaps in comfort noise against opencore's decoder: runs of NO_DATA of
// many lengths after the SID_FIRST or a SID_UPDATE of a real DTX pause, in
// every mode, under faint and louder background noise, ended by a SID_UPDATE
// (of the same or another mode) or by speech, several in one pause, with the
// frames before the pause lost. Every frame is compared, the speech after the
// gap too: state carried over a long gap may first show there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "reference/reference_codec.h"

namespace {

using namespace reference;

constexpr int FAINT = 40;    // background noise amplitude
constexpr int LOUDER = 250;

const PauseStream& pause_of(AmrMode mode, AmrMode mode_after, int noise) {
    static std::map<std::tuple<int, int, int>, PauseStream> cache;
    const auto key = std::make_tuple(static_cast<int>(mode), static_cast<int>(mode_after), noise);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, encode_pause(mode, mode_after, noise, 17 + mode)).first;
    return it->second;
}

AmrMode other_mode(AmrMode mode) { return static_cast<AmrMode>((mode + 3) % 8); }

std::string gaps_text(const std::vector<int>& gaps) {
    std::string text;
    for (int g : gaps) {
        if (!text.empty()) text += '+';
        text += std::to_string(g);
    }
    return text;
}

// Our decoding equals the reference's in every frame; false after a failure.
bool expect_bit_exact(const FrameSequence& frames, const std::string& what) {
    if (frames.empty()) {
        ADD_FAILURE() << what << ": no stream (speech fixtures missing, or the pause has too few SID frames)";
        return false;
    }
    const Comparison c = compare_decoders(frames, true);  // ours reads the SID mode bits the other way round
    EXPECT_TRUE(c.bit_exact()) << what << ": " << describe(c, frames);
    return c.bit_exact();
}

class EveryMode : public ::testing::TestWithParam<int> {
protected:
    AmrMode mode() const { return static_cast<AmrMode>(GetParam()); }
    std::string name() const { return std::string("mode ") + mode_name(mode()); }
};

std::string mode_test_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"MR475", "MR515", "MR59", "MR67", "MR74", "MR795", "MR102", "MR122"};
    return names[info.param];
}

// Every length up to past the muting threshold (50 frames without a SID),
// then long ones, after either SID; the next SID_UPDATE ends the gap.
TEST_P(EveryMode, EveryGapLengthAfterSidFirstAndSidUpdate) {
    std::vector<int> lengths;
    for (int n = 1; n <= 64; ++n) lengths.push_back(n);
    for (int n : {80, 100, 127, 128, 129, 160, 200, 256, 300, 400}) lengths.push_back(n);
    const PauseStream& pause = pause_of(mode(), mode(), FAINT);
    int bad = 0;
    for (bool after_update : {false, true}) {
        for (int n : lengths) {
            const GapCase gap{after_update, 0, {n}, Resume::SID_UPDATE, mode()};
            const std::string what = name() + ", " + std::to_string(n) + " NO_DATA after " +
                                     (after_update ? "SID_UPDATE" : "SID_FIRST");
            if (!expect_bit_exact(gap_stream(pause, gap), what) && ++bad == 3) return;  // a few cases tell enough
        }
    }
}

// The other ways into and out of a long gap, at lengths around the muting
// threshold and far beyond it.
TEST_P(EveryMode, GapsEndedOtherwiseSeveralInAPauseAndLossesBeforeIt) {
    struct Shape {
        const char* what;
        int noise;
        bool after_update;
        int lost_before;
        std::vector<int> gaps;
        Resume resume;
        bool other_mode;  // what ends the last run is of another mode
    };
    const Shape shapes[] = {
        {"louder noise", LOUDER, false, 0, {49}, Resume::SID_UPDATE, false},
        {"louder noise", LOUDER, true, 0, {52}, Resume::SID_UPDATE, false},
        {"louder noise", LOUDER, false, 0, {300}, Resume::SID_UPDATE, false},
        {"speech ends it", FAINT, false, 0, {51}, Resume::SPEECH, false},
        {"speech ends it", FAINT, true, 0, {200}, Resume::SPEECH, false},
        {"speech ends it", LOUDER, false, 0, {120}, Resume::SPEECH, false},
        {"speech of another mode ends it", FAINT, false, 0, {75}, Resume::SPEECH, true},
        {"speech of another mode ends it", LOUDER, true, 0, {260}, Resume::SPEECH, true},
        {"SID_UPDATE of another mode ends it", FAINT, false, 0, {60}, Resume::SID_UPDATE, true},
        {"SID_UPDATE of another mode ends it", FAINT, true, 0, {150}, Resume::SID_UPDATE, true},
        {"several gaps in one pause", FAINT, false, 0, {51, 51, 120}, Resume::SID_UPDATE, false},
        {"several gaps in one pause", LOUDER, true, 0, {8, 70, 33, 200}, Resume::SPEECH, false},
        {"SID_FIRST lost", FAINT, false, 1, {60}, Resume::SID_UPDATE, false},
        {"SID_FIRST and 3 speech frames lost", FAINT, false, 4, {100}, Resume::SPEECH, false},
        {"SID_FIRST and 8 speech frames lost", LOUDER, false, 9, {55}, Resume::SID_UPDATE, false},
        {"first SID_UPDATE and the frames before lost", FAINT, true, 5, {250}, Resume::SID_UPDATE, false},
    };
    for (const Shape& s : shapes) {
        const AmrMode resume_mode = s.other_mode ? other_mode(mode()) : mode();
        const PauseStream& pause = pause_of(mode(), s.resume == Resume::SPEECH ? resume_mode : mode(), s.noise);
        const GapCase gap{s.after_update, s.lost_before, s.gaps, s.resume, resume_mode};
        expect_bit_exact(gap_stream(pause, gap), name() + ", " + s.what + ", NO_DATA " + gaps_text(s.gaps) +
                                                     " after " + (s.after_update ? "SID_UPDATE" : "SID_FIRST"));
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, EveryMode, ::testing::Range(0, 8), mode_test_name);

// Comfort noise from a SID whose filter the post-filter all but cancels: at
// the floor of a long gap a subframe leaves the post-filter almost no energy,
// and the gain that restores its level reaches 8 and more.
TEST(ComfortNoiseGaps, PostFilterGainOfEightOrMoreAtTheFloor) {
    const PauseStream& pause = pause_of(MODE_740, MODE_740, FAINT);
    ASSERT_GE(pause.updates.size(), 1u);
    FrameSequence frames(pause.frames.begin(), pause.frames.begin() + pause.updates[0]);
    frames.push_back({0x44, 0x1E, 0x33, 0x87, 0xA8, 0x92});  // SID_UPDATE, 7.40 kbit/s in opencore's bit order
    frames.insert(frames.end(), 130, Frame{NO_DATA_TOC});
    expect_bit_exact(frames, "mode 7.40, resonant comfort noise, 130 NO_DATA after SID_UPDATE");
}

// A SID_UPDATE of energy index 0 stands for silence. After 50 frames without
// a SID the comfort noise fades to its floor, and silence rises no further
// than that floor. (opencore's fade wraps around below the 16-bit minimum and
// turns this silence into loud noise for seconds: no reference here.)
TEST(SilentComfortNoise, StaysAtTheFloorThroughALongGap) {
    constexpr int GAP = 300;
    for (AmrMode mode : {MODE_475, MODE_1220}) {
        const PauseStream& pause = pause_of(mode, mode, FAINT);
        ASSERT_GE(pause.updates.size(), 1u) << mode_name(mode);
        FrameSequence frames(pause.frames.begin(), pause.frames.begin() + pause.updates[0] + 1);
        Frame& sid = frames.back();
        sid[4] = static_cast<std::uint8_t>(sid[4] & 0xF8);  // energy index: comfort-noise bits 29-34
        sid[5] = static_cast<std::uint8_t>(sid[5] & 0x1F);
        frames.insert(frames.end(), GAP, Frame{NO_DATA_TOC});

        const Samples ours = decode_ours(frames);
        const std::size_t gap_start = (frames.size() - GAP) * AMR_FRAME_SAMPLES;
        int loudest = 0;
        for (std::size_t i = gap_start; i < ours.size(); ++i) loudest = std::max(loudest, std::abs(ours[i]));
        EXPECT_LE(loudest, 16) << mode_name(mode);

        const Samples theirs = decode_reference(frames);
        int theirs_loudest = 0;
        for (std::size_t i = gap_start; i < theirs.size(); ++i) theirs_loudest = std::max(theirs_loudest, std::abs(theirs[i]));
        std::printf("[ silence  ] mode %s: loudest sample in %d NO_DATA after a silent SID: ours %d, opencore %d\n",
                    mode_name(mode), GAP, loudest, theirs_loudest);
    }
}

}  // namespace
