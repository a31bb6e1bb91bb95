// Our wideband decoder against libopencore-amrwb where frames go missing or
// arrive damaged: losses as no data (FT 15) and as speech lost (FT 14), speech
// and SID frames with Q = 0 (handed to the reference as bad frames, since it
// does not read the Q bit), discontinuous transmission with losses, and long
// gaps in comfort noise. Every decoded sample must be equal (docs/decoder.md
// has the figures per stream as each rule came in).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference/wb_cases.h"

namespace {

using namespace reference_wb;

// Frames lost one by one as no data, and in bursts of 2 to 12 as speech lost:
// the decoder conceals them from the frames before.
TEST_P(PerMode, LostFrames) {
    check_bit_exact(damaged_stream(Damage::LostOneByOne, mode()), name(damage_name(Damage::LostOneByOne)));
    const FrameSequence bursts = damaged_stream(Damage::LostInBursts, mode());
    EXPECT_GE(count_frames(bursts).longest_no_data_run, 5);
    check_bit_exact(bursts, name(damage_name(Damage::LostInBursts)));
}

// Speech frames received damaged (Q = 0), one by one and up to three in a row;
// then the same frames of another mode, which are decoded as no data in the
// mode of the speech around them.
TEST_P(PerMode, BadSpeechFrames) {
    const FrameSequence frames = damaged_stream(Damage::BadSpeech, mode());
    EXPECT_GT(count_frames(frames).bad, 50);
    check_bit_exact(frames, name(damage_name(Damage::BadSpeech)));
    FrameSequence other_mode = frames;
    const FrameSequence& other = encoded(speech_one(), (mode() + 4) % MODES, false);
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (!quality_of(frames[i])) other_mode[i] = marked_bad(other[i]);
    check_bit_exact(other_mode, name("Q = 0 speech of another mode"));
}

// Discontinuous transmission: SID_FIRST, SID_UPDATE and runs of NO_DATA in the
// pauses; then with frames lost as no data and speech lost, SIDs and speech
// received damaged.
TEST_P(PerMode, DtxComfortNoise) {
    const FrameSequence& frames = encoded(speech_with_pauses(), mode(), true);
    const StreamCounts counts = count_frames(frames);
    EXPECT_GE(counts.sid_first, 1) << mode_name(mode());
    EXPECT_GT(counts.sid_update, 3) << mode_name(mode());
    EXPECT_GE(counts.longest_no_data_run, 7) << mode_name(mode());
    check_bit_exact(frames, name("DTX"));
}

TEST_P(PerMode, DtxWithLostAndBadFrames) {
    check_bit_exact(damaged_stream(Damage::DtxLostAndBad, mode()), name(damage_name(Damage::DtxLostAndBad)));
}

INSTANTIATE_TEST_SUITE_P(AllModes, PerMode, ::testing::Range(0, MODES), per_mode_name);

// Long gaps in comfort noise: runs of NO_DATA of many lengths after a real
// pause's SID_FIRST, several in one pause ended by SID_UPDATEs, and the speech
// after them (in another mode).
TEST(LongGaps, ComfortNoiseThroughLongRunsWithoutFrames) {
    for (const auto& [mode, noise] : {std::pair{0, 40}, {2, 250}, {8, 40}, {5, 250}}) {
        const PauseStream pause = encode_pause(mode, (mode + 3) % MODES, noise, 17 + mode);
        for (const std::vector<int>& gaps : {std::vector<int>{1, 2, 7, 8, 9, 50, 300}, {2000}}) {
            std::string what = std::string("gap, mode ") + mode_name(mode) + ", noise " + std::to_string(noise) + ",";
            for (int g : gaps) what += " " + std::to_string(g);
            check_bit_exact(gap_stream(pause, gaps), what);
        }
    }
}

// Losses and damage in long gaps, once the comfort noise is muted as well:
// the pause's SID_UPDATE lost and FT 14 for the rest of the gap, a SID_FIRST
// after the muting, the first speech frame after the gap received bad; then
// the SID_FIRST received bad, speech frames with Q = 0 in the gap, a
// SID_UPDATE received bad after the muting.
TEST(LongGaps, LostAndBadFramesInLongGaps) {
    for (int mode : {0, 4, 8}) {
        const PauseStream pause = encode_pause(mode, mode, 40, 17 + mode);
        const FrameSequence gaps = gap_stream(pause, {60, 300});
        ASSERT_FALSE(gaps.empty());
        const int gap = pause.sid_first + 1, update = gap + 60, speech = update + 301;
        FrameSequence lost = gaps;
        lost[update] = {SPEECH_LOST_TOC};
        for (int i = update + 1; i < speech; ++i) lost[i] = {SPEECH_LOST_TOC};
        lost[update + 100] = gaps[pause.sid_first];
        lost[speech] = marked_bad(gaps[speech]);
        check_bit_exact(lost, std::string("gap, mode ") + mode_name(mode) + ", SID_UPDATE and the gap lost");
        FrameSequence bad = gaps;
        const Frame bad_speech = marked_bad(gaps[pause.sid_first - 3]);
        bad[pause.sid_first] = marked_bad(gaps[pause.sid_first]);
        for (int i : {gap + 10, gap + 55, gap + 70, update + 140}) bad[i] = bad_speech;
        bad[update + 100] = marked_bad(gaps[update]);
        check_bit_exact(bad, std::string("gap, mode ") + mode_name(mode) + ", SIDs and speech with Q = 0");
    }
}

}  // namespace
