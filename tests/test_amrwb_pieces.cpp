// Pieces of the AMR-WB decoder checked against what they must do by
// construction: pulse positions and signs, the oversampler's exact phase, the
// ISF concealment's target, and the homing frames.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "amrwb/amrwb.h"
#include "excitation.h"
#include "filters.h"
#include "isf.h"

using namespace amrwb;

namespace {

TEST(AmrWbPulses, TrackIndicesPlacePulsesAtTheirPositionsAndSigns) {
    // 20 bits: one pulse per track, 4 position bits and a sign bit.
    const Word16 index[8] = {3, 16 + 15, 0, 16 + 7};
    Word16 code[L_SUBFR];
    dec_acelp_4p_in_64(index, 20, code);
    std::vector<int> expected(L_SUBFR, 0);
    expected[3 * 4 + 0] = 512;
    expected[15 * 4 + 1] = -512;
    expected[0 * 4 + 2] = 512;
    expected[7 * 4 + 3] = -512;
    EXPECT_EQ(std::vector<int>(code, code + L_SUBFR), expected);

    // 88 bits, all zero: six positive pulses stacked on position 0 of each track.
    const Word16 zero[8] = {};
    dec_acelp_4p_in_64(zero, 88, code);
    for (int i = 0; i < L_SUBFR; ++i) EXPECT_EQ(code[i], i < 4 ? 6 * 512 : 0) << i;

    // 12 bits (6.60): even track from bits 6-10 with sign bit 11, odd track from bits 0-4 with sign bit 5.
    dec_acelp_2p_in_64(static_cast<Word16>(0x800 | (9 << 6) | 0x20 | 4), code);
    for (int i = 0; i < L_SUBFR; ++i) EXPECT_EQ(code[i], i == 18 ? -512 : (i == 9 ? -512 : 0)) << i;
}

TEST(AmrWbPulses, EveryPulseOfEveryRateLandsOnItsTrack) {
    // Random indices of each code size: the pulses of track k sit on positions
    // k, k+4, ... and their magnitudes add up to the pulse count.
    const int sizes[] = {20, 36, 44, 52, 64, 72, 88};
    const int pulses[][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 4, 4}, {6, 6, 6, 6}};
    const int bits[][8] = {{5, 5, 5, 5}, {9, 9, 9, 9}, {13, 13, 9, 9}, {13, 13, 13, 13},
                           {2, 2, 2, 2, 14, 14, 14, 14}, {10, 10, 2, 2, 10, 10, 14, 14}, {11, 11, 11, 11, 11, 11, 11, 11}};
    std::mt19937 rng(7);
    for (int s = 0; s < 7; ++s) {
        for (int trial = 0; trial < 200; ++trial) {
            Word16 index[8] = {};
            for (int k = 0; k < 8; ++k) index[k] = bits[s][k] ? static_cast<Word16>(rng() & ((1u << bits[s][k]) - 1)) : 0;
            Word16 code[L_SUBFR];
            dec_acelp_4p_in_64(index, static_cast<Word16>(sizes[s]), code);
            for (int track = 0; track < 4; ++track) {
                int magnitude = 0;
                for (int i = track; i < L_SUBFR; i += 4) magnitude += std::abs(code[i]);
                // Pulses of opposite sign on one position cancel in pairs.
                EXPECT_LE(magnitude, pulses[s][track] * 512) << sizes[s] << " bits, track " << track;
                EXPECT_EQ((pulses[s][track] * 512 - magnitude) % 1024, 0) << sizes[s] << " bits, track " << track;
            }
        }
    }
}

TEST(AmrWbOversampling, EveryFifthOutputIsAnInputSampleTwelveBack) {
    // Output j sits at 4j/5 input samples; where that is whole, the filter's
    // phase is a unit impulse and the output is the input, 12 samples late.
    std::mt19937 rng(11);
    std::vector<Word16> in(4 * L_SUBFR), out(5 * L_SUBFR / 4 * 4);
    for (Word16& v : in) v = static_cast<Word16>(static_cast<int>(rng() % 40001) - 20000);
    Word16 mem[2 * L_FILT] = {};
    for (int s = 0; s < 4; ++s) Oversamp_16k(&in[s * L_SUBFR], L_SUBFR, &out[s * L_SUBFR16k], mem);
    for (int m = 3; 4 * m - 12 < static_cast<int>(in.size()) && 5 * m < static_cast<int>(out.size()); ++m)
        ASSERT_EQ(out[5 * m], in[4 * m - 12]) << m;
}

TEST(AmrWbIsf, BadFramesMoveTheIsfsToTheMeanOfTheLastGoodOnes) {
    Word16 past_isfq[M] = {}, isfold[M], isf_buf[L_MEANBUF * M], isf[M];
    for (int i = 0; i < M; ++i) isfold[i] = isf_init[i];
    for (int k = 0; k < L_MEANBUF; ++k)
        for (int i = 0; i < M; ++i) isf_buf[k * M + i] = isf_init[i];
    // Three good frames, then many bad ones: the ISFs settle on the average of
    // the mean ISFs and the three good frames'.
    const Word16 good[3][7] = {{10, 20, 30, 40, 50, 10, 20}, {100, 200, 3, 4, 5, 6, 7}, {49, 131, 55, 49, 38, 26, 29}};
    for (const auto& indices : good) {
        Dpisf_2s_46b(indices, isf, past_isfq, isfold, isf_buf, 0);
        for (int i = 1; i < M - 1; ++i) EXPECT_GE(isf[i] - isf[i - 1], 128) << "ISFs kept 50 Hz apart";
        for (int i = 0; i < M; ++i) isfold[i] = isf[i];
    }
    for (int n = 0; n < 200; ++n) {
        Dpisf_2s_46b(good[0], isf, past_isfq, isfold, isf_buf, 1);
        for (int i = 0; i < M; ++i) isfold[i] = isf[i];
    }
    for (int i = 0; i < M - 1; ++i) {
        const int target = (mean_isf[i] + isf_buf[i] + isf_buf[M + i] + isf_buf[2 * M + i]) / 4;
        // Each bad frame closes a tenth of the gap with two truncated products,
        // so the ISFs settle up to 20 below the target.
        EXPECT_LE(isf[i], target + 1) << i;
        EXPECT_GE(isf[i], target - 20) << i;
    }
}

std::vector<std::vector<std::uint8_t>> homing_storage_frames() {
    std::vector<std::vector<std::uint8_t>> frames(9);
    std::ifstream in(std::string(JP_TEST_DATA_DIR) + "/homing_frames_wb_storage.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int mode = -1, octet;
        fields >> mode;
        while (mode >= 0 && mode < 9 && fields >> octet) frames[mode].push_back(static_cast<std::uint8_t>(octet));
    }
    return frames;
}

TEST(AmrWbHoming, HomingFramesUnpackToTheHomingParameters) {
    const auto frames = homing_storage_frames();
    for (int mode = 0; mode < 9; ++mode) {
        ASSERT_GT(frames[mode].size(), 1u) << mode;
        std::int16_t bits[AMRWB_MAX_FRAME_BITS] = {};
        std::int32_t m = -1, sid_mode = -1;
        const std::uint8_t toc = frames[mode][0];
        EXPECT_EQ(amrwb_unpack_storage_frame((toc >> 2) & 1, (toc >> 3) & 15, &frames[mode][1], &m, &sid_mode, bits),
                  AMRWB_SPEECH_GOOD);
        EXPECT_EQ(m, mode);
        const AmrWbMode wb_mode = static_cast<AmrWbMode>(mode);
        EXPECT_EQ(amrwb_homing_test_first_subframe(bits, wb_mode), 1) << mode;
        EXPECT_EQ(amrwb_homing_test_whole_frame(bits, wb_mode), 1) << mode;
        // The last parameter bit lies after the first subframe: only the whole-frame test sees it.
        bits[mode_layout[mode].bits - 1] ^= 1;
        EXPECT_EQ(amrwb_homing_test_first_subframe(bits, wb_mode), 1) << mode;
        EXPECT_EQ(amrwb_homing_test_whole_frame(bits, wb_mode), 0) << mode;
        bits[0] ^= 1;  // the VAD flag, the first bit
        EXPECT_EQ(amrwb_homing_test_first_subframe(bits, wb_mode), 0) << mode;
        if (mode > 0) {
            EXPECT_EQ(amrwb_homing_test_whole_frame(bits, static_cast<AmrWbMode>(mode - 1)), 0);
        }
    }
}

}  // namespace
