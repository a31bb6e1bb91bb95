// LPC side of the decoder: LSF/LSP conversions, LSP-to-LPC, LSF dequantisation
// and the synthesis/inverse filters. Bit-exactness is proven by comparing the
// whole decoder with the reference; these tests catch structural faults
// (wrong sign, shift, table row, state update) in isolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lpc_filters.h"
#include "lsf_dequant.h"
#include "lsp.h"
#include "tables.h"

using namespace amrnb;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Coefficients of A(z) in floating point from the LSPs (Q15 cosines):
// A = (P + Q) / 2 with P = (1 + z^-1) prod(1 - 2 q_even z^-1 + z^-2) and
// Q = (1 - z^-1) prod(1 - 2 q_odd z^-1 + z^-2).
std::vector<double> float_az(const Word16 lsp[M]) {
    auto pol = [&](int first, double edge) {
        std::vector<double> f{1.0, edge};
        for (int k = first; k < M; k += 2) {
            std::vector<double> g(f.size() + 2, 0.0);
            const double q = lsp[k] / 32768.0;
            for (size_t i = 0; i < f.size(); i++) {
                g[i] += f[i];
                g[i + 1] -= 2 * q * f[i];
                g[i + 2] += f[i];
            }
            f = g;
        }
        return f;
    };
    const std::vector<double> p = pol(0, 1.0), q = pol(1, -1.0);
    std::vector<double> a(MP1);
    for (int i = 0; i <= M; i++) a[i] = (p[i] + q[i]) / 2;
    return a;
}

}  // namespace

TEST(LspLsf, TableKnotsConvertExactlyBothWays) {
    // On the cosine table's knots the interpolation offset is zero.
    for (Word16 k = 0; k < 64; k++) {
        Word16 lsf = static_cast<Word16>(k * 256), lsp;
        Lsf_lsp(&lsf, &lsp, 1);
        EXPECT_EQ(lsp, cos_table_Q15[k]) << "knot " << k;
    }
    Word16 lsp[M], lsf[M];
    const Word16 knots[M] = {3, 7, 12, 18, 25, 31, 38, 44, 51, 60};
    for (int i = 0; i < M; i++) lsp[i] = cos_table_Q15[knots[i]];
    Lsp_lsf(lsp, lsf, M);
    for (int i = 0; i < M; i++) EXPECT_EQ(lsf[i], knots[i] * 256) << "coefficient " << i;
}

TEST(LspLsf, FollowCosineAndRoundTripOnInitialLsps) {
    Word16 lsf[M], lsp[M];
    Lsp_lsf(lsp_init_data_Q15, lsf, M);
    Lsf_lsp(lsf, lsp, M);
    for (int i = 0; i < M; i++) {
        // lsf is the normalised frequency in Q15 (0.5 = 16384): lsp = cos(pi * lsf / 16384).
        EXPECT_NEAR(std::acos(lsp_init_data_Q15[i] / 32768.0) * 16384 / kPi, lsf[i], 40) << i;
        EXPECT_NEAR(lsp[i], lsp_init_data_Q15[i], 40) << i;
        if (i > 0) {
            EXPECT_GT(lsf[i], lsf[i - 1]);
        }
    }
}

TEST(LspAz, MatchesFloatingPolynomialAndGivesStableFilter) {
    Word16 a[MP1];
    Lsp_Az(lsp_init_data_Q15, a);
    EXPECT_EQ(a[0], 4096);
    std::vector<double> ref = float_az(lsp_init_data_Q15);
    for (int i = 0; i <= M; i++) EXPECT_NEAR(a[i], ref[i] * 4096, 2.0) << "a[" << i << "]";

    // Impulse response of 1/A(z) dies out: the LSPs interlace, so A(z) is minimum phase.
    Word16 x[L_FRAME] = {};
    Word16 y[L_FRAME];
    Word16 mem[M] = {};
    x[0] = 4096;
    Syn_filt(a, x, y, L_FRAME, mem, 0);
    int early = 0, late = 0;
    for (int i = 0; i < 40; i++) early = std::max(early, std::abs(y[i]));
    for (int i = L_FRAME - 40; i < L_FRAME; i++) late = std::max(late, std::abs(y[i]));
    EXPECT_GT(early, 1000);
    EXPECT_LT(early, 32767) << "no output saturates";
    EXPECT_LT(late, early / 20);
}

TEST(LspInterpolation, SubframeWeightsOfOldAndNew) {
    Word16 old_v[M], new_v[M];
    for (int i = 0; i < M; i++) {
        old_v[i] = static_cast<Word16>(1000 * (i + 1));
        new_v[i] = static_cast<Word16>(1000 * (i + 1) + 400);
    }
    // Int_lsf: 3/4 old + 1/4 new, halfway, 1/4 old + 3/4 new, new.
    const Word16 steps[4] = {100, 200, 300, 400};
    for (int s = 0; s < 4; s++) {
        Word16 out[M];
        Int_lsf(old_v, new_v, static_cast<Word16>(s * L_SUBFR), out);
        for (int i = 0; i < M; i++) EXPECT_EQ(out[i], old_v[i] + steps[s]) << "subframe " << s << " lsf " << i;
    }

    // 12.2 kbit/s: halfway old-mid, mid, halfway mid-new, new.
    Word16 lsp_new[M], lsp_mid[M];
    for (int i = 0; i < M; i++) {
        lsp_new[i] = static_cast<Word16>(lsp_init_data_Q15[i] - 600);
        lsp_mid[i] = static_cast<Word16>(lsp_init_data_Q15[i] - 300);
    }
    Word16 lsp_first[M], lsp_third[M];
    for (int i = 0; i < M; i++) {
        lsp_first[i] = static_cast<Word16>(lsp_init_data_Q15[i] - 150);
        lsp_third[i] = static_cast<Word16>(lsp_init_data_Q15[i] - 450);
    }
    Word16 az[4 * MP1], a_new[MP1], a_mid[MP1], a_first[MP1], a_third[MP1];
    Lsp_Az(lsp_new, a_new);
    Lsp_Az(lsp_mid, a_mid);
    Lsp_Az(lsp_first, a_first);
    Lsp_Az(lsp_third, a_third);
    // Other modes: 3/4 old + 1/4 new, halfway (= mid here), 1/4 old + 3/4 new, new.
    Int_lpc_1to3(lsp_init_data_Q15, lsp_new, az);
    for (int i = 0; i <= M; i++) {
        EXPECT_EQ(az[i], a_first[i]);
        EXPECT_EQ(az[MP1 + i], a_mid[i]);
        EXPECT_EQ(az[2 * MP1 + i], a_third[i]);
        EXPECT_EQ(az[3 * MP1 + i], a_new[i]);
    }
    Int_lpc_1and3(lsp_init_data_Q15, lsp_mid, lsp_new, az);
    for (int i = 0; i <= M; i++) {
        EXPECT_EQ(az[i], a_first[i]);
        EXPECT_EQ(az[MP1 + i], a_mid[i]);
        EXPECT_EQ(az[2 * MP1 + i], a_third[i]);
        EXPECT_EQ(az[3 * MP1 + i], a_new[i]);
    }
}

TEST(ReorderLsf, EnforcesMinimumGap) {
    struct Case {
        Word16 in[M];
        Word16 out[M];
    };
    const Case cases[] = {
        // already spaced: unchanged
        {{300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000},
         {300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000}},
        // first below the gap, a cluster, and a reversal
        {{100, 1000, 1010, 1020, 5000, 4000, 6000, 6100, 6400, 9000},
         {205, 1000, 1205, 1410, 5000, 5205, 6000, 6205, 6410, 9000}},
    };
    for (const Case& c : cases) {
        Word16 lsf[M];
        for (int i = 0; i < M; i++) lsf[i] = c.in[i];
        Reorder_lsf(lsf, 205, M);
        for (int i = 0; i < M; i++) EXPECT_EQ(lsf[i], c.out[i]) << i;
    }
}

TEST(DPlsf3, GoodFramesAddressTheModesCodebooks) {
    // From the home state the prediction is the mean alone, so the LSFs are
    // mean + codevector and the kept residual is the codevector.
    struct Case {
        AmrMode mode;
        Word16 indice[3];
        const Word16* cb1;
        int row2;  // row of dico2_lsf_3
        const Word16* cb3;
    };
    const Case cases[] = {
        {MODE_475, {17, 100, 55}, dico1_lsf_3, 200, mr515_3_lsf},
        {MODE_515, {3, 255, 127}, dico1_lsf_3, 510, mr515_3_lsf},
        {MODE_795, {400, 300, 200}, mr795_1_lsf, 300, dico3_lsf_3},
        {MODE_1020, {200, 511, 511}, dico1_lsf_3, 511, dico3_lsf_3},
    };
    for (const Case& c : cases) {
        D_plsfState st;
        D_plsf_reset(&st);
        Word16 lsp[M];
        D_plsf_3(&st, c.mode, 0, c.indice, lsp);
        Word16 r[M];
        for (int i = 0; i < 3; i++) r[i] = c.cb1[3 * c.indice[0] + i];
        for (int i = 0; i < 3; i++) r[3 + i] = dico2_lsf_3[3 * c.row2 + i];
        for (int i = 0; i < 4; i++) r[6 + i] = c.cb3[4 * c.indice[2] + i];
        Word16 lsf[M];
        for (int i = 0; i < M; i++) lsf[i] = static_cast<Word16>(mean_lsf_3[i] + r[i]);
        Reorder_lsf(lsf, 205, M);
        Word16 lsp_expected[M];
        Lsf_lsp(lsf, lsp_expected, M);
        for (int i = 0; i < M; i++) {
            EXPECT_EQ(st.past_r_q[i], r[i]) << "mode " << c.mode << " residual " << i;
            EXPECT_EQ(st.past_lsf_q[i], lsf[i]) << "mode " << c.mode << " lsf " << i;
            EXPECT_EQ(lsp[i], lsp_expected[i]) << "mode " << c.mode << " lsp " << i;
        }
    }
}

TEST(DPlsf3, PredictionUsesPastResidualWithModeFactors) {
    const Word16 idx[3] = {10, 20, 30};
    D_plsfState st;
    D_plsf_reset(&st);
    Word16 lsp[M];
    D_plsf_3(&st, MODE_590, 0, idx, lsp);
    Word16 past[M];
    for (int i = 0; i < M; i++) past[i] = st.past_r_q[i];
    D_plsf_3(&st, MODE_590, 0, idx, lsp);
    // The same residual again, now on top of the predicted part.
    Word16 expected[M];
    for (int i = 0; i < M; i++) {
        expected[i] = static_cast<Word16>(mean_lsf_3[i] + ((past[i] * pred_fac_3_Q15[i]) >> 15) + past[i]);
    }
    Reorder_lsf(expected, 205, M);
    for (int i = 0; i < M; i++) EXPECT_EQ(st.past_lsf_q[i], expected[i]) << i;

    // Comfort noise predicts with factor 1 from the SID reference vector.
    const Word16 zero[3] = {0, 0, 0};
    D_plsf_reset(&st);
    Init_D_plsf_3(&st, 4);
    D_plsf_3(&st, MODE_SID, 0, zero, lsp);
    Word16 lsf[M];
    for (int i = 0; i < M; i++) {
        Word16 r = i < 3 ? dico1_lsf_3[i] : i < 6 ? dico2_lsf_3[i - 3] : dico3_lsf_3[i - 6];
        lsf[i] = static_cast<Word16>(mean_lsf_3[i] + past_rq_init[4 * M + i] + r);
    }
    Reorder_lsf(lsf, 205, M);
    for (int i = 0; i < M; i++) EXPECT_EQ(st.past_lsf_q[i], lsf[i]) << i;
}

TEST(DPlsf3, BadFramesDriftFromHomeLsfsToTheMean) {
    D_plsfState st;
    D_plsf_reset(&st);
    for (int i = 0; i < M; i++) EXPECT_EQ(st.past_lsf_q[i], mean_lsf_5[i]);
    Word16 lsp[M];
    const Word16 unused[3] = {0, 0, 0};
    D_plsf_3(&st, MODE_740, 1, unused, lsp);
    for (int i = 0; i < M; i++) {
        // 0.9 * past + 0.1 * mean, and a residual that reproduces it from the prediction
        Word16 lsf = static_cast<Word16>(((mean_lsf_5[i] * 29491) >> 15) + ((mean_lsf_3[i] * 3277) >> 15));
        EXPECT_EQ(st.past_lsf_q[i], lsf) << i;
        EXPECT_EQ(st.past_r_q[i], lsf - mean_lsf_3[i]) << i;
    }
    // Far from the mean each frame closes a tenth of the distance; truncation
    // leaves the fixed point a few units below the mean.
    int previous = 1 << 30;
    for (int frame = 0; frame < 60; frame++) {
        D_plsf_3(&st, MODE_740, 1, unused, lsp);
        int distance = 0;
        for (int i = 0; i < M; i++) distance += std::abs(st.past_lsf_q[i] - mean_lsf_3[i]);
        if (frame < 15) {
            EXPECT_LT(distance, previous) << "frame " << frame;
        }
        previous = distance;
    }
    for (int i = 0; i < M; i++) EXPECT_NEAR(st.past_lsf_q[i], mean_lsf_3[i], 20) << i;
    Word16 lsp_mean[M];
    Lsf_lsp(st.past_lsf_q, lsp_mean, M);
    for (int i = 0; i < M; i++) EXPECT_EQ(lsp[i], lsp_mean[i]);
}

TEST(DPlsf5, SignBitNegatesSplitThreeAndBothVectorsShareThePrediction) {
    const Word16 row = 37;
    Word16 r_pos[M], r_neg[M], lsp1[M], lsp2[M];
    for (int sign = 0; sign < 2; sign++) {
        D_plsfState st;
        D_plsf_reset(&st);
        const Word16 idx[5] = {5, 6, static_cast<Word16>(2 * row + sign), 8, 9};
        D_plsf_5(&st, 0, idx, lsp1, lsp2);
        Word16* r = sign ? r_neg : r_pos;
        for (int i = 0; i < M; i++) r[i] = st.past_r_q[i];
        // The kept residual is the second vector's; the LSFs are mean + residual.
        EXPECT_EQ(r[0], dico1_lsf_5[5 * 4 + 2]);
        EXPECT_EQ(r[9], dico5_lsf_5[9 * 4 + 3]);
        Word16 lsp2_expected[M];
        Lsf_lsp(st.past_lsf_q, lsp2_expected, M);
        for (int i = 0; i < M; i++) EXPECT_EQ(lsp2[i], lsp2_expected[i]);
        Word16 lsf1[M];
        lsf1[0] = static_cast<Word16>(mean_lsf_5[0] + dico1_lsf_5[5 * 4 + 0]);
        Lsf_lsp(lsf1, lsp2_expected, 1);
        EXPECT_EQ(lsp1[0], lsp2_expected[0]);
    }
    EXPECT_EQ(r_pos[4], dico3_lsf_5[row * 4 + 2]);
    EXPECT_EQ(r_pos[5], dico3_lsf_5[row * 4 + 3]);
    EXPECT_EQ(r_neg[4], -r_pos[4]);
    EXPECT_EQ(r_neg[5], -r_pos[5]);
    for (int i : {0, 1, 2, 3, 6, 7, 8, 9}) EXPECT_EQ(r_neg[i], r_pos[i]);

    // Bad frame from home: 0.95 * mean + 0.05 * mean, two identical vectors.
    D_plsfState st;
    D_plsf_reset(&st);
    D_plsf_5(&st, 1, nullptr, lsp1, lsp2);
    for (int i = 0; i < M; i++) {
        EXPECT_EQ(lsp1[i], lsp2[i]);
        EXPECT_EQ(st.past_lsf_q[i], ((mean_lsf_5[i] * 31128) >> 15) + ((mean_lsf_5[i] * 1639) >> 15));
    }
}

TEST(SynFilt, ResiduInvertsItAndMemoryCarriesOver) {
    Word16 a[MP1];
    Lsp_Az(lsp_init_data_Q15, a);
    // 80 samples of a deterministic signal, filtered in two halves with memory.
    Word16 x[2 * L_SUBFR];
    unsigned seed = 12345;
    for (Word16& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<Word16>(static_cast<int>((seed >> 16) % 2001) - 1000);
    }
    Word16 mem[M] = {};
    Word16 buf[M + 2 * L_SUBFR] = {};  // synthesis with M zero samples of history
    Syn_filt(a, x, &buf[M], L_SUBFR, mem, 1);
    for (int i = 0; i < M; i++) EXPECT_EQ(mem[i], buf[M + L_SUBFR - M + i]);
    Syn_filt(a, &x[L_SUBFR], &buf[M + L_SUBFR], L_SUBFR, mem, 1);

    Word16 whole[2 * L_SUBFR], mem0[M] = {};
    Syn_filt(a, x, whole, 2 * L_SUBFR, mem0, 0);
    for (int i = 0; i < 2 * L_SUBFR; i++) EXPECT_EQ(buf[M + i], whole[i]) << i;
    for (int i = 0; i < M; i++) EXPECT_EQ(mem0[i], 0) << "update 0 keeps the memory";

    Word16 e[2 * L_SUBFR];
    Residu(a, &buf[M], e, 2 * L_SUBFR);
    for (int i = 0; i < 2 * L_SUBFR; i++) EXPECT_NEAR(e[i], x[i], 8) << i;

    // In place, with the memory inside the buffer (the post-filter's impulse response).
    Word16 h[22] = {}, h_in[22], out[22], zero[M] = {};
    for (int i = 0; i <= M; i++) h[i] = a[i];
    for (int i = 0; i < 22; i++) h_in[i] = h[i];
    Syn_filt(a, h_in, out, 22, zero, 0);
    Syn_filt(a, h, h, 22, &h[M + 1], 0);
    for (int i = 0; i < 22; i++) EXPECT_EQ(h[i], out[i]) << i;
}

TEST(SynFilt, SaturatesOnlyWhenTheOutputExceeds16Bits) {
    // Narrow formant pairs: the impulse response peaks above its first sample.
    const Word16 lsf[M] = {1000, 1205, 4000, 4205, 7000, 7205, 10000, 10205, 13000, 13205};
    Word16 lsp[M], a[MP1];
    Lsf_lsp(lsf, lsp, M);
    Lsp_Az(lsp, a);
    struct Case {
        Word16 impulse;
        bool saturates;
    };
    for (const Case c : {Case{1000, false}, Case{30000, true}}) {
        Word16 x[L_SUBFR] = {}, y[L_SUBFR], mem[M] = {};
        x[0] = c.impulse;
        Syn_filt(a, x, y, L_SUBFR, mem, 0);
        const bool clipped = std::any_of(y, y + L_SUBFR, [](Word16 v) { return v == MAX_16 || v == MIN_16; });
        EXPECT_EQ(clipped, c.saturates) << "impulse " << c.impulse;
    }
}

TEST(SynFilt, ExactAndSaturatingChainsAgreeWithTheBasicOperations) {
    // Coefficient sets whose absolute sum lies just below 32768 (the plain
    // sums), just above and far above (the saturating operations), on
    // full-scale noise: every output equals the L_mac/L_msu chain.
    unsigned seed = 4242;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>(seed >> 16);  // 0 .. 65535
    };
    for (const int mass : {1000, 32767, 32768, 40000, 200000}) {
        for (int trial = 0; trial < 20; trial++) {
            SCOPED_TRACE(::testing::Message() << "mass " << mass << " trial " << trial);
            Word16 a[MP1];
            int left = mass;
            for (int j = 0; j <= M; j++) {
                const int share = j == M ? left : std::min(left, next() % (mass / 5 + 1));
                const int v = std::min(share, 32767);
                a[j] = static_cast<Word16>(next() % 2 ? v : -v);
                left -= v;
            }
            Word16 buf[M + L_FRAME], mem[M];
            for (Word16& v : buf) v = static_cast<Word16>(next() - 32768);
            for (int i = 0; i < M; i++) mem[i] = buf[i];
            const Word16* in = &buf[M];

            // Definitions: residual and synthesis through the basic operations.
            Word16 e_def[L_FRAME], y_def[M + L_FRAME];
            for (int i = 0; i < L_FRAME; i++) {
                Word32 s = L_mult(in[i], a[0]);
                for (int j = 1; j <= M; j++) s = L_mac(s, a[j], in[i - j]);
                e_def[i] = round_fx(static_cast<Word32>(static_cast<std::uint32_t>(s) << 3));
            }
            for (int i = 0; i < M; i++) y_def[i] = mem[i];
            for (int i = 0; i < L_FRAME; i++) {
                Word32 s = L_mult(in[i], a[0]);
                for (int j = 1; j <= M; j++) s = L_msu(s, a[j], y_def[M + i - j]);
                y_def[M + i] = round_fx(L_shl(s, 3));
            }

            Word16 e[L_FRAME], y[L_FRAME];
            Residu(a, in, e, L_FRAME);
            Syn_filt(a, in, y, L_FRAME, mem, 1);
            ASSERT_TRUE(std::equal(e, e + L_FRAME, e_def));
            ASSERT_TRUE(std::equal(y, y + L_FRAME, y_def + M));
            ASSERT_TRUE(std::equal(mem, mem + M, y_def + L_FRAME));
        }
    }
}
