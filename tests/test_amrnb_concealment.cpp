// Concealment gains, background-noise detection, code-gain averaging, the
// mean LSF and phase dispersion of the AMR-NB decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "concealment.h"
#include "phase_dispersion.h"
#include "tables.h"

namespace {

using namespace amrnb;

// --- ec_gain_pitch / ec_gain_code --------------------------------------------------

// Good-frame history 4000 12000 10000 16000 14000: median 12000 is below the
// last gain, so the concealed gain is 12000 * pdown[state].
TEST(EcGainPitch, ConcealedGainIsMedianTimesAttenuationOfState) {
    const Word16 expected[7] = {11999, 11759, 11759, 9599, 3599, 2399, 2399};
    for (Word16 state = 0; state < 7; state++) {
        ec_gain_pitchState st;
        ec_gain_pitch_reset(&st);
        for (Word16 g : {4000, 12000, 10000, 16000, 14000}) ec_gain_pitch_update(&st, 0, 0, &g);
        Word16 gain = -1;
        ec_gain_pitch(&st, state, &gain);
        EXPECT_EQ(gain, expected[state]) << "state " << state;
    }
}

TEST(EcGainPitch, LastGainBelowMedianWinsAndResetGivesZero) {
    ec_gain_pitchState st;
    ec_gain_pitch_reset(&st);
    Word16 gain = -1;
    ec_gain_pitch(&st, 0, &gain);
    EXPECT_EQ(gain, 0);  // no past gain yet

    for (Word16 g : {12000, 12000, 12000, 12000, 3000}) ec_gain_pitch_update(&st, 0, 0, &g);
    ec_gain_pitch(&st, 1, &gain);
    EXPECT_EQ(gain, 2939);  // mult(3000, 32112)
}

TEST(EcGainPitch, UpdateLimitsFirstGoodGainAndClampsHistory) {
    ec_gain_pitchState st;
    ec_gain_pitch_reset(&st);

    Word16 g = 10000;
    ec_gain_pitch_update(&st, 0, 0, &g);  // last good gain 10000
    g = 3000;
    ec_gain_pitch_update(&st, 1, 0, &g);  // bad frame: does not become the reference
    g = 15000;
    ec_gain_pitch_update(&st, 0, 1, &g);  // first good frame after it
    EXPECT_EQ(g, 10000);
    g = 15000;
    ec_gain_pitch_update(&st, 0, 0, &g);  // later good frames are free
    EXPECT_EQ(g, 15000);

    g = 20000;
    ec_gain_pitch_update(&st, 0, 0, &g);
    EXPECT_EQ(g, 20000);              // the decoder keeps its gain ...
    EXPECT_EQ(st.pbuf[4], 16384);     // ... the history holds at most 1.0
    EXPECT_EQ(st.past_gain_pit, 16384);
}

TEST(EcGainCode, UpdateLimitsFirstGoodGainAfterBadFrame) {
    ec_gain_codeState st;
    ec_gain_code_reset(&st);
    Word16 g = 500;
    ec_gain_code_update(&st, 0, 0, &g);
    g = 100;
    ec_gain_code_update(&st, 1, 0, &g);
    g = 900;
    ec_gain_code_update(&st, 0, 1, &g);
    EXPECT_EQ(g, 500);
    EXPECT_EQ(st.gbuf[4], 500);
    EXPECT_EQ(st.gbuf[3], 100);
}

TEST(EcGainCode, ConcealedGainAndPredictorFedWithAverageEnergies) {
    ec_gain_codeState st;
    ec_gain_code_reset(&st);
    for (Word16 g : {300, 900, 700, 200, 800}) ec_gain_code_update(&st, 0, 0, &g);

    gc_predState pred;
    const Word16 en[4] = {-1000, -2000, -3000, -4000};
    const Word16 en122[4] = {-400, -800, -1200, -1600};
    for (int i = 0; i < 4; i++) {
        pred.past_qua_en[i] = en[i];
        pred.past_qua_en_MR122[i] = en122[i];
    }

    Word16 gain = -1;
    ec_gain_code(&st, &pred, 6, &gain);
    EXPECT_EQ(gain, 489);  // median 700 * 22937 (Q15)

    const Word16 want[4] = {-2500, -1000, -2000, -3000};
    const Word16 want122[4] = {-1000, -400, -800, -1200};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pred.past_qua_en[i], want[i]) << i;
        EXPECT_EQ(pred.past_qua_en_MR122[i], want122[i]) << i;
    }
}

// --- Bgn_scd ------------------------------------------------------------------------

// A frame of alternating +-a (energy 1280*a^2 / 65536 in detector units).
void square_frame(Word16 a, Word16 out[L_FRAME]) {
    for (int i = 0; i < L_FRAME; i++) out[i] = (i & 1) ? static_cast<Word16>(-a) : a;
}

TEST(BgnScd, FrameEnergySaturatesInsteadOfWrapping) {
    struct Case {
        Word16 amplitude;
        Word16 energy;
    };
    // 2000: the sum fits but its shift saturates; 8000: the sum saturates.
    for (Case c : {Case{100, 195}, Case{2000, 32767}, Case{8000, 32767}}) {
        Bgn_scdState st;
        Bgn_scd_reset(&st);
        Word16 speech[L_FRAME];
        square_frame(c.amplitude, speech);
        Word16 ltp[9] = {};
        Word16 voiced = 0;
        Bgn_scd(&st, ltp, speech, &voiced);
        EXPECT_EQ(st.frameEnergyHist[L_ENERGYHIST - 1], c.energy) << c.amplitude;
    }
}

TEST(BgnScd, StationaryQuietNoiseIsBackgroundAfterHangoverLoudFrameIsNot) {
    Bgn_scdState st;
    Bgn_scd_reset(&st);
    Word16 noise[L_FRAME];
    square_frame(100, noise);
    Word16 ltp[9] = {};
    Word16 voiced = 0;

    // The maximum ignores the newest four frames, so the sixth frame is the
    // first seen as noise and the seventh the first flagged.
    for (int frame = 0; frame < L_ENERGYHIST + 5; frame++) {
        EXPECT_EQ(Bgn_scd(&st, ltp, noise, &voiced), frame >= 6 ? 1 : 0) << "frame " << frame;
    }
    EXPECT_EQ(voiced, 10);  // unvoiced throughout; capped
    EXPECT_EQ(st.bgHangover, 30);

    Word16 loud[L_FRAME];
    square_frame(3000, loud);
    EXPECT_EQ(Bgn_scd(&st, ltp, loud, &voiced), 0);
    EXPECT_EQ(st.bgHangover, 0);
    // Back in noise: the hangover starts again.
    EXPECT_EQ(Bgn_scd(&st, ltp, noise, &voiced), 0);
    EXPECT_EQ(Bgn_scd(&st, ltp, noise, &voiced), 1);
}

TEST(BgnScd, SilenceIsNotBackgroundNoise) {
    Bgn_scdState st;
    Bgn_scd_reset(&st);
    Word16 silence[L_FRAME];
    square_frame(30, silence);  // energy 17, below the lower noise limit
    Word16 ltp[9] = {};
    Word16 voiced = 0;
    for (int frame = 0; frame < 20; frame++) EXPECT_EQ(Bgn_scd(&st, ltp, silence, &voiced), 0);
}

// Last five pitch gains high, the nine-frame median low: voiced until the
// noise has lasted more than 20 frames, then the long median decides.
TEST(BgnScd, VoicedHangoverFollowsShortThenLongMedian) {
    Bgn_scdState st;
    Bgn_scd_reset(&st);
    Word16 noise[L_FRAME];
    square_frame(100, noise);
    Word16 ltp[9] = {0, 0, 0, 0, 0, 0, 20000, 20000, 20000};
    Word16 voiced = 5;
    for (int frame = 0; frame < 28; frame++) {
        Bgn_scd(&st, ltp, noise, &voiced);
        // bgHangover reaches 21 at frame 25.
        EXPECT_EQ(voiced, frame < 25 ? 0 : frame - 24) << "frame " << frame;
    }
}

// --- Cb_gain_average ------------------------------------------------------------------

struct CbCase {
    AmrMode mode;
    Word16 bfi, prev_bf, pdfi, prev_pdf, inBackgroundNoise, voicedHangover;
    Word16 expected;
};

// 40 calls with gain 1000 and LSPs 1/16 off their mean (diff 0.625), then
// gain 2000: smoothing toward the mean of 1000...2000 where the mode allows.
TEST(CbGainAverage, MixesGainWithHistoryMeanByModeAndErrors) {
    const CbCase cases[] = {
        {MODE_475, 0, 0, 0, 0, 0, 0, 1920},  // 0.9*2000 + 0.1*mean5 (1200)
        {MODE_670, 0, 0, 0, 0, 0, 0, 1920},
        {MODE_1020, 0, 0, 0, 0, 0, 0, 1920},
        {MODE_740, 0, 0, 0, 0, 0, 0, 2000},  // never smoothed
        {MODE_795, 1, 1, 0, 0, 1, 5, 2000},
        {MODE_1220, 0, 0, 0, 0, 0, 0, 2000},
        {MODE_475, 1, 0, 0, 0, 1, 2, 1400},  // errors in noise: 0.3*2000 + 0.7*mean7 (1143)
        {MODE_590, 1, 0, 0, 0, 1, 0, 1914},  // voiced recently: 0.9, but mean7
        {MODE_515, 0, 0, 1, 1, 1, 2, 1440},  // degraded frames: 0.3, mean5
        {MODE_670, 1, 0, 0, 0, 1, 2, 1920},  // stronger smoothing only at 4.75-5.9
    };
    Word16 lspAver[M], lsp[M];
    for (int i = 0; i < M; i++) {
        lspAver[i] = 8192;
        lsp[i] = 8192 + 512;
    }
    for (const CbCase& c : cases) {
        Cb_gain_averageState st;
        Cb_gain_average_reset(&st);
        for (int k = 0; k < 40; k++) {
            EXPECT_EQ(Cb_gain_average(&st, c.mode, 1000, lsp, lspAver, 0, 0, 0, 0, 0, 0), 1000);
        }
        EXPECT_EQ(Cb_gain_average(&st, c.mode, 2000, lsp, lspAver, c.bfi, c.prev_bf, c.pdfi, c.prev_pdf,
                                  c.inBackgroundNoise, c.voicedHangover),
                  c.expected)
            << "mode " << c.mode << " bfi " << c.bfi << " pdfi " << c.pdfi;
    }
}

TEST(CbGainAverage, LongSpectralChangeRestartsHangover) {
    Word16 mean[M], same[M], far[M];
    for (int i = 0; i < M; i++) {
        mean[i] = 8192;
        same[i] = 8192;
        far[i] = 12288;  // 0.5 off on every coefficient
    }
    Cb_gain_averageState st;
    Cb_gain_average_reset(&st);
    for (int k = 0; k < 45; k++) Cb_gain_average(&st, MODE_475, 1000, same, mean, 0, 0, 0, 0, 0, 0);
    // Steady spectrum: the mixing weight is 0, the mean alone is output.
    EXPECT_EQ(Cb_gain_average(&st, MODE_475, 2000, same, mean, 0, 0, 0, 0, 0, 0), 1200);
    // 11 frames of change mean speech: the next 40 are not smoothed.
    for (int k = 0; k < 11; k++) EXPECT_EQ(Cb_gain_average(&st, MODE_475, 1000, far, mean, 0, 0, 0, 0, 0, 0), 1000);
    EXPECT_EQ(st.hangCount, 1);
    for (int k = 0; k < 39; k++) EXPECT_EQ(Cb_gain_average(&st, MODE_475, 1500, same, mean, 0, 0, 0, 0, 0, 0), 1500);
    EXPECT_EQ(Cb_gain_average(&st, MODE_475, 2000, same, mean, 0, 0, 0, 0, 0, 0), 1600);
}

// --- lsp_avg ----------------------------------------------------------------------------

TEST(LspAvg, StartsAtMeanLsfAndMovesSixteenPercent) {
    lsp_avgState st;
    lsp_avg_reset(&st);
    Word16 target[M];
    for (int i = 0; i < M; i++) {
        EXPECT_EQ(st.lsp_meanSave[i], mean_lsf_5[i]) << i;
        target[i] = static_cast<Word16>(mean_lsf_5[i] + 1000);
    }
    lsp_avg(&st, target);
    for (int i = 0; i < M; i++) EXPECT_EQ(st.lsp_meanSave[i], mean_lsf_5[i] + 160) << i;
}

// --- ph_disp ------------------------------------------------------------------------------

constexpr Word16 PULSE = 8191;
constexpr int PULSE_POS = 5;

void pulse_inno(Word16 inno[L_SUBFR]) {
    std::fill(inno, inno + L_SUBFR, Word16{0});
    inno[PULSE_POS] = PULSE;
}

// The pulse spread circularly by the impulse response h.
void expect_dispersed(const Word16 inno[L_SUBFR], const Word16* h, const char* what) {
    for (int i = 0; i < L_SUBFR; i++) {
        Word16 want = static_cast<Word16>((PULSE * h[(i - PULSE_POS + L_SUBFR) % L_SUBFR]) >> 15);
        ASSERT_EQ(inno[i], want) << what << " sample " << i;
    }
}

void expect_undispersed(const Word16 inno[L_SUBFR], const char* what) {
    for (int i = 0; i < L_SUBFR; i++) ASSERT_EQ(inno[i], i == PULSE_POS ? PULSE : 0) << what << " sample " << i;
}

// One subframe with zero LTP excitation; returns the innovation ph_disp used.
void run_subframe(ph_dispState* st, AmrMode mode, Word16 ltpGain, Word16 cbGain, Word16 inno[L_SUBFR]) {
    Word16 x[L_SUBFR] = {};
    pulse_inno(inno);
    ph_disp(st, mode, x, cbGain, ltpGain, inno, ltpGain, 1);
}

TEST(PhDisp, FullPitchGainLeavesInnovationAndBuildsExcitation) {
    ph_dispState st;
    ph_disp_reset(&st);
    for (int sub = 0; sub < 6; sub++) {
        Word16 x[L_SUBFR], inno[L_SUBFR];
        for (int i = 0; i < L_SUBFR; i++) {
            x[i] = static_cast<Word16>((i * 1237) % 6000 - 3000);
            inno[i] = (i % 7 == 2) ? static_cast<Word16>((i & 1) ? -8191 : 8191) : 0;
        }
        x[3] = 32000;  // with inno[3] this sample saturates in the shift
        inno[3] = 8191;
        Word16 x0[L_SUBFR], inno0[L_SUBFR];
        std::copy(x, x + L_SUBFR, x0);
        std::copy(inno, inno + L_SUBFR, inno0);

        const Word16 pitch_fac = 16000, cbGain = 8000;
        ph_disp(&st, MODE_475, x, cbGain, 16000, inno, pitch_fac, 1);
        for (int i = 0; i < L_SUBFR; i++) {
            ASSERT_EQ(inno[i], inno0[i]) << "subframe " << sub << " sample " << i;
            std::int64_t acc = (2LL * x0[i] * pitch_fac + 2LL * inno0[i] * cbGain) * 2;
            acc = std::clamp<std::int64_t>(acc, INT32_MIN, INT32_MAX);
            ASSERT_EQ(x[i], static_cast<Word16>(std::min<std::int64_t>((acc + 0x8000) >> 16, 32767)))
                << "subframe " << sub << " sample " << i;
        }
    }
}

TEST(PhDisp, OnsetThenLowGainSelectsMediumThenStrongResponse) {
    struct Case {
        AmrMode mode;
        const Word16* mid;
        const Word16* low;
    };
    const Case cases[] = {
        {MODE_475, ph_imp_mid, ph_imp_low},
        {MODE_515, ph_imp_mid, ph_imp_low},
        {MODE_590, ph_imp_mid, ph_imp_low},
        {MODE_670, ph_imp_mid, ph_imp_low},
        {MODE_795, ph_imp_mid_MR795, ph_imp_low_MR795},
        {MODE_740, nullptr, nullptr},
        {MODE_1020, nullptr, nullptr},
        {MODE_1220, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ph_dispState st;
        ph_disp_reset(&st);
        Word16 inno[L_SUBFR];
        // Gain rising from 0 is an onset for two subframes: one step weaker.
        for (int sub = 0; sub < 2; sub++) {
            run_subframe(&st, c.mode, 0, 1000, inno);
            if (c.mid) expect_dispersed(inno, c.mid, "onset"); else expect_undispersed(inno, "onset");
        }
        run_subframe(&st, c.mode, 0, 1000, inno);
        if (c.low) expect_dispersed(inno, c.low, "low gain"); else expect_undispersed(inno, "low gain");
    }
}

TEST(PhDisp, DispersionWeakensOneStepAtATime) {
    ph_dispState st;
    ph_disp_reset(&st);
    Word16 inno[L_SUBFR];
    for (int sub = 0; sub < 4; sub++) run_subframe(&st, MODE_475, 16000, 1000, inno);
    expect_undispersed(inno, "high gain");
    run_subframe(&st, MODE_475, 5000, 1000, inno);
    expect_dispersed(inno, ph_imp_low, "one low gain");
    run_subframe(&st, MODE_475, 16000, 1000, inno);
    expect_dispersed(inno, ph_imp_mid, "back to high gain");
    run_subframe(&st, MODE_475, 16000, 1000, inno);
    expect_undispersed(inno, "high gain again");
    run_subframe(&st, MODE_475, 12000, 1000, inno);
    expect_dispersed(inno, ph_imp_mid, "medium gain");
    // More than two low gains in the memory keep strong dispersion at high gain.
    for (int sub = 0; sub < 3; sub++) run_subframe(&st, MODE_475, 5000, 1000, inno);
    for (int sub = 0; sub < 2; sub++) {
        run_subframe(&st, MODE_475, 16000, 1000, inno);
        expect_dispersed(inno, ph_imp_low, "high gain, three low in memory");
    }
    run_subframe(&st, MODE_475, 16000, 1000, inno);
    expect_dispersed(inno, ph_imp_mid, "high gain, two low in memory");
}

TEST(PhDisp, LowLevelDisablesAndLockForcesStrongDispersion) {
    ph_dispState st;
    ph_disp_reset(&st);
    Word16 inno[L_SUBFR];
    for (int sub = 0; sub < 4; sub++) run_subframe(&st, MODE_475, 0, 9, inno);
    expect_undispersed(inno, "code gain below 10");

    ph_disp_lock(&st);
    run_subframe(&st, MODE_475, 16000, 9, inno);
    expect_dispersed(inno, ph_imp_low, "locked");
    ph_disp_release(&st);
    run_subframe(&st, MODE_475, 16000, 9, inno);
    expect_undispersed(inno, "released");
}

}  // namespace
