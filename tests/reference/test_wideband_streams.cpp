// The wideband test streams are what the comparison tests claim they are:
// every mode at its frame size, DTX pauses with SID_FIRST, SID_UPDATE and
// NO_DATA, a new mode every frame, and homing frames the reference decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "reference/reference_wb.h"

namespace {

using namespace reference_wb;

// Octets after the ToC per frame type 0-9, from tests/data's homing frames
// (speech) and the SID's 40 bits; checked against what the encoder writes.
int storage_octets(int ft) { return ft < MODES ? static_cast<int>(homing_frames()[ft].size()) - 1 : 5; }

double rms(const Samples& s) {
    double sum = 0;
    for (std::int16_t v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

TEST(WidebandStreams, SpeechIsSixteenKilohertzWithHighBand) {
    const Samples speech = load_all_speech();
    ASSERT_GT(speech.size(), 25u * 16000) << "tests/data/speech_wb missing?";
    // Energy above 6.4 kHz, by the difference of neighbouring samples (a
    // crude high-pass): 8 kHz speech resampled would have next to none.
    Samples high(speech.size() - 1);
    for (std::size_t i = 0; i + 1 < speech.size(); ++i) high[i] = static_cast<std::int16_t>((speech[i + 1] - speech[i]) / 2);
    EXPECT_GT(rms(high), 0.1 * rms(speech));
}

TEST(WidebandStreams, EveryModeEncodesAtItsSizeAndDecodes) {
    const Samples speech = load_speech("speech_wb_en_us.raw");
    ASSERT_FALSE(speech.empty());
    for (int mode = 0; mode < MODES; ++mode) {
        ASSERT_EQ(homing_frames()[mode].size() > 0, true) << "homing frame " << mode;
        const FrameSequence frames = encode_reference(speech, {mode}, false);
        ASSERT_EQ(frames.size(), speech.size() / FRAME_SAMPLES);
        for (const Frame& f : frames) {
            ASSERT_EQ(frame_type_of(f), mode) << mode_name(mode);
            ASSERT_TRUE(quality_of(f));
            ASSERT_EQ(static_cast<int>(f.size()), 1 + storage_octets(mode)) << mode_name(mode);
        }
        EXPECT_EQ(count_homing_frames(frames), 0);
        const Samples decoded = decode_reference(frames);
        ASSERT_EQ(decoded.size(), frames.size() * FRAME_SAMPLES);
        EXPECT_GT(rms(decoded), 0.3 * rms(speech)) << mode_name(mode);
    }
}

TEST(WidebandStreams, DtxPausesHoldComfortNoiseFrames) {
    const Samples speech = with_pauses(75, 40, 7);
    for (int mode : {0, 4, 8}) {
        const FrameSequence frames = encode_reference(speech, {mode}, true);
        const StreamCounts counts = count_frames(frames);
        EXPECT_GE(counts.sid_first, 3) << mode_name(mode);
        EXPECT_GT(counts.sid_update, 10) << mode_name(mode);
        EXPECT_GE(counts.longest_no_data_run, 7) << mode_name(mode);
        for (const Frame& f : frames) {
            if (frame_type_of(f) != FT_SID) continue;
            ASSERT_EQ(static_cast<int>(f.size()), 1 + storage_octets(FT_SID));
            EXPECT_EQ(sid_mode_as_written(f), mode) << "the encoder writes its mode, bit 36 most significant";
            EXPECT_EQ(with_sid(f, sid_sti(f), mode), f);
        }
    }
}

TEST(WidebandStreams, ModeChangesEveryFrame) {
    const std::vector<int> cycle = {0, 8, 3, 5, 1, 7, 2, 6, 4};
    const FrameSequence frames = encode_reference(load_speech("speech_wb_en_gb.raw"), cycle, false);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frame_type_of(frames[i]), cycle[i % cycle.size()]);
    EXPECT_EQ(count_frames(frames).mode_changes, static_cast<int>(frames.size()) - 1);
}

TEST(WidebandStreams, HomingFramesResetTheReference) {
    // A homing frame after speech, then another one: the decoder is back in
    // its initial state and the second decodes to the homing output (every sample 8)
    // whatever came before.
    const FrameSequence speech = encode_reference(load_speech("speech_wb_en_female.raw"), {2}, false);
    for (int mode = 0; mode < MODES; ++mode) {
        FrameSequence frames(speech.begin(), speech.begin() + 100);
        frames.push_back(homing_frames()[mode]);
        frames.push_back(homing_frames()[mode]);
        EXPECT_EQ(count_homing_frames(frames), 2);
        const Samples decoded = decode_reference(frames);
        const auto last = decoded.end() - FRAME_SAMPLES;
        EXPECT_TRUE(std::all_of(last, decoded.end(), [](std::int16_t s) { return s == 8; })) << mode_name(mode);
    }
}

TEST(WidebandStreams, LossesAndGaps) {
    const FrameSequence frames = encode_reference(load_speech("speech_wb_en_us.raw"), {6}, false);
    const StreamCounts scattered = count_frames(lose_frames(frames, 0.1, {SPEECH_LOST_TOC}, 1));
    EXPECT_GT(scattered.speech_lost, 20);
    EXPECT_EQ(scattered.speech + scattered.speech_lost, static_cast<int>(frames.size()));
    EXPECT_GE(count_frames(lose_bursts(frames, 0.03, 12, {NO_DATA_TOC}, 2)).longest_no_data_run, 5);

    const PauseStream pause = encode_pause(2, 7, 60, 3);
    ASSERT_GE(pause.sid_first, 0);
    ASSERT_GE(pause.updates.size(), 2u);
    ASSERT_GT(pause.speech_again, pause.sid_first);
    const FrameSequence gap = gap_stream(pause, {200, 600});
    EXPECT_GE(count_frames(gap).longest_no_data_run, 600);
    EXPECT_EQ(decode_reference(gap).size(), gap.size() * FRAME_SAMPLES);
}

}  // namespace
