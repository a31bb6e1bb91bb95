// What libopencore-amrwb does, found by black-box tests, so that the
// comparisons know where it is a valid reference (docs/decoder.md). Should a
// new version of the library behave otherwise, these fail first and say which
// comparison to revisit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference/reference_wb.h"

namespace {

using namespace reference_wb;

int frames_differing(const Samples& a, const Samples& b) {
    int n = 0;
    for (std::size_t f = 0; f < std::min(a.size(), b.size()) / FRAME_SAMPLES; ++f)
        if (!std::equal(a.begin() + f * FRAME_SAMPLES, a.begin() + (f + 1) * FRAME_SAMPLES, b.begin() + f * FRAME_SAMPLES))
            ++n;
    return n;
}

int peak(const Samples& s, std::size_t first_frame, std::size_t end_frame) {
    int m = 0;
    for (std::size_t i = first_frame * FRAME_SAMPLES; i < end_frame * FRAME_SAMPLES && i < s.size(); ++i)
        m = std::max(m, std::abs(s[i]));
    return m;
}

const FrameSequence& speech_in(int mode) {
    static std::vector<FrameSequence> cache(MODES);
    if (cache[mode].empty()) cache[mode] = encode_reference(load_speech("speech_wb_en_us.raw"), {mode}, false);
    return cache[mode];
}

const FrameSequence& dtx_in(int mode) {
    static std::vector<FrameSequence> cache(MODES);
    if (cache[mode].empty()) cache[mode] = encode_reference(with_pauses(75, 40, 7), {mode}, true);
    return cache[mode];
}

// Every tenth frame from frame 50 on replaced by what make gives for it.
template <typename Make>
FrameSequence every_tenth(const FrameSequence& frames, Make make) {
    FrameSequence out = frames;
    for (std::size_t i = 50; i < out.size(); i += 10) out[i] = make(out[i]);
    return out;
}

class ReferenceLimits : public ::testing::TestWithParam<int> {
protected:
    int mode() const { return GetParam(); }
};

// The Q bit is not read: a frame marked bad decodes as a good one, speech
// and SID alike. Only the decoder call's bad-frame argument marks a frame bad.
TEST_P(ReferenceLimits, IgnoresTheQualityBit) {
    for (const FrameSequence* frames : {&speech_in(mode()), &dtx_in(mode())}) {
        FrameSequence marked = *frames;
        for (std::size_t i = 50; i < marked.size(); i += 7) marked[i] = marked_bad(marked[i]);
        ASSERT_GT(count_frames(marked).bad, 30);
        EXPECT_EQ(decode_reference(marked), decode_reference(*frames)) << mode_name(mode());
    }
}

// A speech frame passed as bad decodes like a lost one: its bits are not
// used. Speech lost (FT 14), no data (FT 15) and the reserved types 10-13 all
// decode alike within speech.
TEST_P(ReferenceLimits, BadLostAndReservedSpeechFramesDecodeAlike) {
    const FrameSequence& good = speech_in(mode());
    std::vector<int> bfi(good.size(), 0);
    for (std::size_t i = 50; i < good.size(); i += 10) bfi[i] = 1;
    const Samples as_bad = decode_reference(good, bfi);
    EXPECT_GT(frames_differing(as_bad, decode_reference(good)), 30);
    for (int ft : {10, 11, 12, 13, FT_SPEECH_LOST, FT_NO_DATA}) {
        const Frame toc_only{static_cast<std::uint8_t>(ft << 3 | 0x04)};
        EXPECT_EQ(decode_reference(every_tenth(good, [&](const Frame&) { return toc_only; })), as_bad)
            << mode_name(mode()) << ", FT " << ft;
    }
}

// With DTX too, a speech frame passed as bad is no data, even of another mode
// than the speech around it (decoded in the latest good frame's mode), and
// counted as no data towards the comfort noise's hangover: a SID_FIRST
// after it decodes as after no data, not as after speech lost (FT 14).
TEST_P(ReferenceLimits, BadSpeechFramesAreNoDataInDtx) {
    const FrameSequence& frames = dtx_in(mode());
    const Frame& other_mode = speech_in((mode() + 4) % MODES)[60];
    FrameSequence with_bad = frames;
    std::vector<int> bfi(frames.size(), 0);
    FrameSequence no_data = frames, speech_lost = frames;
    int before_sid_first = 0;
    for (std::size_t i = 50; i + 1 < frames.size(); ++i) {
        const bool before_first = sid_sti(frames[i + 1]) == 0 && frame_type_of(frames[i]) < MODES;
        if (i % 10 != 0 && !before_first) continue;
        before_sid_first += before_first;
        with_bad[i] = other_mode;
        bfi[i] = 1;
        no_data[i] = {NO_DATA_TOC};
        speech_lost[i] = {SPEECH_LOST_TOC};
    }
    ASSERT_GE(before_sid_first, 2);
    const Samples as_bad = decode_reference(with_bad, bfi);
    EXPECT_EQ(as_bad, decode_reference(no_data)) << mode_name(mode());
    EXPECT_GT(frames_differing(as_bad, decode_reference(speech_lost)), 0) << mode_name(mode());
}

// The SID's 4 mode-indication bits change nothing, whatever their value
// (even 9-15); its STI bit is read (SID_FIRST and SID_UPDATE differ), and a
// SID passed as bad decodes otherwise than a good one.
TEST_P(ReferenceLimits, ReadsTheSidUpdateFlagButNotItsModeBits) {
    const FrameSequence& frames = dtx_in(mode());
    const Samples plain = decode_reference(frames);
    const auto each_sid = [&](auto change) {
        FrameSequence out = frames;
        for (Frame& f : out)
            if (frame_type_of(f) == FT_SID) f = change(f);
        return decode_reference(out);
    };
    ASSERT_GT(count_frames(frames).sid_update, 10);
    for (int indication : {0, 5, 8, 9, 15})
        EXPECT_EQ(each_sid([&](const Frame& f) { return with_sid(f, sid_sti(f), indication); }), plain)
            << mode_name(mode()) << ", mode indication " << indication;
    EXPECT_GT(frames_differing(each_sid([](const Frame& f) { return with_sid(f, 1, sid_mode_as_written(f)); }), plain),
              20)
        << "SID_FIRST read as SID_UPDATE";

    std::vector<int> bfi(frames.size(), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) bfi[i] = frame_type_of(frames[i]) == FT_SID;
    const Samples sids_bad = decode_reference(frames, bfi);
    EXPECT_GT(frames_differing(sids_bad, plain), 20) << "SIDs passed as bad";
    // A SID passed as bad is no data, wherever it comes.
    EXPECT_EQ(sids_bad, each_sid([](const Frame&) { return Frame{NO_DATA_TOC}; })) << mode_name(mode());
}

// Decoder homing: a homing frame after speech puts the decoder back in its
// initial state (what follows decodes as on a new decoder), and a homing
// frame in that state gives the homing output, every sample 8; not so a
// homing frame passed as bad.
TEST_P(ReferenceLimits, DoesDecoderHoming) {
    const FrameSequence& good = speech_in(mode());
    const Frame& homing = homing_frames()[mode()];
    ASSERT_FALSE(homing.empty());
    FrameSequence frames(good.begin(), good.begin() + 100);
    frames.push_back(homing);
    const FrameSequence after(good.begin() + 150, good.end());
    frames.insert(frames.end(), after.begin(), after.end());
    const Samples decoded = decode_reference(frames);
    EXPECT_GT(peak(decoded, 100, 101), 8) << "the first homing frame is decoded as speech";
    EXPECT_EQ(Samples(decoded.begin() + 101 * FRAME_SAMPLES, decoded.end()), decode_reference(after));

    const Samples fresh = decode_reference({homing, homing});
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::int16_t s) { return s == 8; })) << mode_name(mode());

    // Passed as bad, a homing frame is not one: it neither resets the decoder
    // nor gives the homing output.
    std::vector<int> bfi(frames.size(), 0);
    bfi[100] = 1;
    const Samples bad = decode_reference(frames, bfi);
    EXPECT_NE(Samples(bad.begin() + 101 * FRAME_SAMPLES, bad.end()), decode_reference(after));
    const Samples bad_in_home_state = decode_reference({homing, homing}, {0, 1});
    EXPECT_FALSE(std::all_of(bad_in_home_state.begin() + FRAME_SAMPLES, bad_in_home_state.end(),
                             [](std::int16_t s) { return s == 8; }));
}

// A lost speech frame is muted: its output is the LP synthesis filter ringing
// out, as if the frame had no excitation at all (our decoder does the same;
// the attenuation tables would keep 0.95 of the pitch gain and half the code
// gain in a first lost frame). In the last 5 ms of single lost frames after
// loud speech, the reference's level is a small fraction of the frame before's.
TEST_P(ReferenceLimits, MutesLostSpeechFrames) {
    const FrameSequence& good = speech_in(mode());
    const auto rms = [](const Samples& s, std::size_t first, std::size_t n) {
        double e = 0;
        for (std::size_t i = first; i < first + n; ++i) e += double(s[i]) * s[i];
        return std::sqrt(e / double(n));
    };
    const Samples plain = decode_reference(good);
    FrameSequence lost = good;
    std::vector<std::size_t> losses;
    for (std::size_t i = 50; i + 1 < good.size(); i += 9)
        if (rms(plain, (i - 1) * FRAME_SAMPLES, FRAME_SAMPLES) > 1500) {
            lost[i] = {NO_DATA_TOC};
            losses.push_back(i);
        }
    ASSERT_GT(losses.size(), 10u);
    const Samples ref = decode_reference(lost);
    std::vector<double> ratio;
    for (std::size_t i : losses)
        ratio.push_back(rms(ref, i * FRAME_SAMPLES + 240, 80) / rms(plain, (i - 1) * FRAME_SAMPLES, FRAME_SAMPLES));
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::printf("[ limits   ] %s: %zu lost frames, level in their last 5 ms over the frame before's: %.3f (median)\n",
                mode_name(mode()), losses.size(), median(ratio));
    EXPECT_LT(median(ratio), 0.1) << mode_name(mode());
}

INSTANTIATE_TEST_SUITE_P(AllModes, ReferenceLimits, ::testing::Range(0, MODES),
                         [](const ::testing::TestParamInfo<int>& info) { return mode_test_name(info.param); });

// Two minutes without a frame after a SID: the comfort noise fades within
// 500 frames to a floor of +-4 and stays there (no wrap into loud noise, as
// the narrow-band library has); reserved frame types 10-13 in the gap change
// nothing. Lost speech (FT 14) in a pause is read otherwise than no data.
TEST(ReferenceLimitsGaps, LongComfortNoiseGapsFadeToAFloor) {
    for (int noise : {0, 250}) {
        for (int mode : {0, 8}) {
            const PauseStream pause = encode_pause(mode, mode, noise, 5);
            ASSERT_GE(pause.sid_first, 0);
            const FrameSequence gap = gap_stream(pause, {6000});
            const Samples decoded = decode_reference(gap);
            const std::size_t start = pause.sid_first + 1 + 500, end = pause.sid_first + 1 + 6000;
            EXPECT_LE(peak(decoded, start, end), 4) << "noise " << noise << ", mode " << mode_name(mode);

            FrameSequence reserved = gap;
            for (std::size_t i = pause.sid_first + 1; i < end; ++i) reserved[i] = {static_cast<std::uint8_t>(11 << 3 | 4)};
            EXPECT_EQ(decode_reference(reserved), decoded);

            FrameSequence lost = pause.frames;
            for (int i = pause.sid_first + 1; i < pause.speech_again; ++i)
                if (frame_type_of(lost[i]) == FT_NO_DATA) lost[i] = {SPEECH_LOST_TOC};
            EXPECT_GT(frames_differing(decode_reference(lost), decode_reference(pause.frames)), 5);
        }
    }
}

}  // namespace
