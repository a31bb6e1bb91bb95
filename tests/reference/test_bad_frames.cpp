// Frames marked bad (quality bit 0): the reference decoder ignores the bit,
// so here only what can be shown without it is checked. A bad speech frame
// goes through the same concealment as a lost one (which the bit-exactness
// tests cover), but with the received parameters in place of random ones.
#include <gtest/gtest.h>

#include <random>

#include "reference/reference_codec.h"

namespace {

using namespace reference;

// Real speech in mode, with every frame in `bad` (a seeded 10%) marked Q 0.
struct MarkedStream {
    FrameSequence good;
    FrameSequence marked;
    std::vector<bool> bad;
};

MarkedStream marked_speech(AmrMode mode, bool dtx) {
    MarkedStream s;
    Samples speech = load_speech("speech_en_us.raw");
    s.good = encode_reference(speech, {mode}, dtx);
    s.marked = s.good;
    std::mt19937 rng(17 + mode);
    for (Frame& f : s.marked) {
        const bool mark = frame_type_of(f) <= FT_SID && rng() % 10 == 0;
        if (mark) f[0] &= static_cast<std::uint8_t>(~0x04);
        s.bad.push_back(mark);
    }
    return s;
}

bool frame_differs(const Samples& a, const Samples& b, size_t frame) {
    for (size_t i = frame * 160; i < (frame + 1) * 160; i++)
        if (a[i] != b[i]) return true;
    return false;
}

// A frame with audible speech in it (silence is concealed as silence).
bool frame_is_loud(const Samples& s, size_t frame) {
    for (size_t i = frame * 160; i < (frame + 1) * 160; i++)
        if (s[i] > 1024 || s[i] < -1024) return true;
    return false;
}

class BadFrames : public ::testing::TestWithParam<AmrMode> {};

TEST_P(BadFrames, AreConcealedDeterministicallyAtThirteenBits) {
    const AmrMode mode = GetParam();
    // DTX only where both decoders agree on the SID mode indication.
    const bool dtx = mode == MODE_475 || mode == MODE_590 || mode == MODE_795 || mode == MODE_1220;
    MarkedStream s = marked_speech(mode, dtx);
    const Samples good = decode_ours(s.good);
    const Samples first = decode_ours(s.marked);
    const Samples second = decode_ours(s.marked);

    ASSERT_EQ(first.size(), s.marked.size() * 160);
    EXPECT_EQ(first, second) << "bad frames must decode the same way every time";
    for (std::int16_t v : first) ASSERT_EQ(v & 7, 0) << "samples keep 13-bit resolution";

    // A bad speech frame is concealed, not decoded as if it were good: where
    // the good frame holds speech, the output differs. The same stream
    // without marks is the reference's.
    int bad = 0, concealed = 0;
    for (size_t f = 0; f < s.marked.size(); f++) {
        if (!s.bad[f] || frame_type_of(s.marked[f]) == FT_SID || !frame_is_loud(good, f)) continue;
        bad++;
        if (frame_differs(first, good, f)) concealed++;
    }
    ASSERT_GT(bad, 10) << mode_name(mode);
    EXPECT_EQ(concealed, bad) << mode_name(mode);
    EXPECT_TRUE(compare_streams(decode_reference(s.good), good).bit_exact());
}

INSTANTIATE_TEST_SUITE_P(AllModes, BadFrames,
                         ::testing::Values(MODE_475, MODE_515, MODE_590, MODE_670, MODE_740, MODE_795, MODE_1020,
                                           MODE_1220),
                         [](const ::testing::TestParamInfo<AmrMode>& info) {
                             std::string name = mode_name(info.param);
                             for (char& c : name) if (c == '.') c = '_';
                             return "MR" + name;
                         });

}  // namespace
