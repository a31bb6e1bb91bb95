// Our wideband decoder against libopencore-amrwb on speech, whole streams at a
// time: every mode, clipping speech, random frames, decoder homing frames and
// mode changes at every frame. Every decoded sample must be equal; each case
// prints what it compared, so a failure names the mode, the path, the frames
// compared and the first mismatching frame. Losses, bad frames and comfort
// noise: test_wideband_concealment.cpp. Cases named DISABLED_ are not yet
// bit-exact (run them with --gtest_also_run_disabled_tests); each is enabled
// once the decoder gets there.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference/wb_cases.h"

namespace {

using namespace reference_wb;

const Samples& speech_all() {  // three voices, about 28 s
    static const Samples s = load_all_speech();
    return s;
}
const Samples& speech_loud() {  // clipping: 4 times louder
    static const Samples s = louder(speech_one(), 4.0);
    return s;
}
const Samples& speech_louder() {  // clipping harder: 8 times louder
    static const Samples s = louder(speech_one(), 8.0);
    return s;
}

TEST_P(PerMode, GoodSpeech) {
    check_bit_exact(encoded(speech_all(), mode(), false), name("good speech"));
}

// Clipping speech: the pitch interpolation and the de-emphasis pass full
// scale and wrap around, and at 6.60 and 8.85 kbit/s the gain control of the
// sharpened excitation meets energies from 2^30 up. Clipping harder, sums
// reach the rounding's top edge (at 8.85 kbit/s from frame 73).
class ClippingSpeech : public PerMode {};

TEST_P(ClippingSpeech, EqualFrameForFrame) {
    check_bit_exact(encoded(speech_loud(), mode(), false), name("clipping speech"));
}

TEST_P(ClippingSpeech, EightTimesLouderEqualFrameForFrame) {
    check_bit_exact(encoded(speech_louder(), mode(), false), name("clipping speech, 8 times louder"));
}

INSTANTIATE_TEST_SUITE_P(AllModes, ClippingSpeech, ::testing::Range(0, MODES), per_mode_name);

// Random bits: speech frames alone, SIDs in a real DTX stream, and a stream
// mixing random speech, SIDs, speech lost and no data.
TEST_P(PerMode, RandomSpeechFrames) {
    std::mt19937 rng(3000 + mode());
    FrameSequence speech;
    for (int i = 0; i < 300; ++i) speech.push_back(random_speech_frame(mode(), rng));
    check_bit_exact(speech, name("random speech frames"));
}

TEST_P(PerMode, RandomSidFramesInDtx) {
    std::mt19937 rng(3100 + mode());
    FrameSequence in_dtx = encoded(speech_with_pauses(), mode(), true);
    for (Frame& f : in_dtx)
        if (frame_type_of(f) == FT_SID) f = random_sid_frame(sid_sti(f), mode(), rng);
    check_bit_exact(in_dtx, name("random SIDs in a DTX stream"));
}

TEST_P(PerMode, DISABLED_RandomFrameMix) {
    check_bit_exact(random_frame_mix(mode()), name("random speech/SID/lost/no data"));
}

// Decoder homing frames at the start, after speech, twice in a row, of
// another mode (reference_wb's with_homing_frames); within DTX; and some
// received damaged (Q = 0), which are not homing frames.
TEST_P(PerMode, HomingFramesInSpeech) {
    ASSERT_FALSE(homing_frames()[mode()].empty());
    const FrameSequence frames = with_homing_frames(encoded(speech_one(), mode(), false), mode(), false);
    EXPECT_GT(count_homing_frames(frames), 8);
    check_bit_exact(frames, name("homing frames in speech"));
}

TEST_P(PerMode, HomingFramesInDtx) {
    FrameSequence dtx = encoded(speech_with_pauses(), mode(), true);
    for (std::size_t i = 40; i < dtx.size(); i += 150) dtx.insert(dtx.begin() + i, homing_frames()[mode()]);
    check_bit_exact(dtx, name("homing frames in DTX"));
}

// After a homing frame: the missing frames are decoded in its mode (a frame
// with Q = 0 included); a second frame without speech bits is tested as the
// latest frame received whole, the homing frame, and resets the decoder
// again; the speech after that has its code gains limited to 0 (a reset
// decoder's previous gain), an excitation of zeros with its high band.
TEST_P(PerMode, MissingFramesAfterHomingFrames) {
    const FrameSequence& speech = encoded(speech_one(), mode(), false);
    const Frame& homing = homing_frames()[mode()];
    FrameSequence frames = {homing, marked_bad(homing), {NO_DATA_TOC}};
    frames.insert(frames.end(), speech.begin(), speech.begin() + 30);
    frames.insert(frames.end(), {homing, {NO_DATA_TOC}, {SPEECH_LOST_TOC}});
    frames.insert(frames.end(), speech.begin() + 30, speech.begin() + 60);
    check_bit_exact(frames, name("missing frames after homing frames"));
}

TEST_P(PerMode, HomingFramesReceivedDamaged) {
    const FrameSequence frames = with_homing_frames(encoded(speech_one(), mode(), false), mode(), true);
    check_bit_exact(frames, name("homing frames, some with Q = 0"));
}

INSTANTIATE_TEST_SUITE_P(AllModes, PerMode, ::testing::Range(0, MODES), per_mode_name);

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
    const Samples speech = with_pauses(75, 40, 4712);
    std::mt19937 rng(6000);
    std::uniform_int_distribution<int> any_mode(0, MODES - 1);
    std::uniform_int_distribution<int> hold(1, 20);
    std::vector<int> modes;
    while (modes.size() < speech.size() / FRAME_SAMPLES) modes.insert(modes.end(), hold(rng), any_mode(rng));
    FrameSequence frames = encode_reference(speech, modes, true);
    std::bernoulli_distribution lose(0.05);
    for (Frame& f : frames)
        if (lose(rng)) f = lose(rng) ? Frame{SPEECH_LOST_TOC} : Frame{NO_DATA_TOC};
    check_bit_exact(frames, "random held modes, DTX, lost frames");
}

}  // namespace
