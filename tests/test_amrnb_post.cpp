// Post-processing high-pass, adaptive post-filter and the comfort-noise
// decoder: what each does to simple signals, and the receive DTX state
// machine over frame-type sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dtx_decoder.h"
#include "lsp.h"
#include "fixed_point/oper_32b.h"
#include "post_filter.h"
#include "post_process.h"
#include "tables.h"

namespace {

using namespace amrnb;

double rms(const Word16* x, int n) {
    double s = 0;
    for (int i = 0; i < n; i++) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / n);
}

std::vector<Word16> sine(int n, double amplitude, double hz, double phase = 0) {
    std::vector<Word16> x(n);
    for (int i = 0; i < n; i++) x[i] = static_cast<Word16>(std::lround(amplitude * std::sin(phase + 2 * M_PI * hz * i / 8000)));
    return x;
}

// --- High-pass post-processing ------------------------------------------------

TEST(PostProcess, RemovesDcAndDoublesTheSpeechBand) {
    PostProcessState dc, tone;
    Post_Process_reset(&dc);
    Post_Process_reset(&tone);

    std::vector<Word16> constant(8 * L_FRAME, 1000);
    std::vector<Word16> wave = sine(8 * L_FRAME, 4000, 1000);
    const std::vector<Word16> wave_in = wave;
    for (int f = 0; f < 8; f++) {
        Post_Process(&dc, &constant[f * L_FRAME], L_FRAME);
        Post_Process(&tone, &wave[f * L_FRAME], L_FRAME);
    }
    // The step response has died out after a few frames.
    EXPECT_GT(constant[0], 1500);
    for (int i = 7 * L_FRAME; i < 8 * L_FRAME; i++) ASSERT_LE(std::abs(constant[i]), 4) << i;

    // Twice the high-pass's own gain at 1 kHz (0.973).
    const double gain = rms(&wave[7 * L_FRAME], L_FRAME) / rms(&wave_in[7 * L_FRAME], L_FRAME);
    EXPECT_NEAR(gain, 1.946, 0.01);
}

TEST(PostProcess, ClipsTheDoubledOutputButNotItsMemory) {
    PostProcessState st;
    Post_Process_reset(&st);
    // Full-scale square wave: doubling clips; the recursive part stays bounded,
    // so a quiet tone afterwards comes out at twice its size again.
    std::vector<Word16> loud(4 * L_FRAME);
    for (int i = 0; i < 4 * L_FRAME; i++) loud[i] = (i / 20) % 2 ? Word16{-30000} : Word16{30000};
    Post_Process(&st, loud.data(), static_cast<Word16>(loud.size()));
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), MAX_16);
    EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), MIN_16);

    std::vector<Word16> quiet = sine(8 * L_FRAME, 1000, 800);
    const std::vector<Word16> quiet_in = quiet;
    Post_Process(&st, quiet.data(), static_cast<Word16>(quiet.size()));
    EXPECT_NEAR(rms(&quiet[7 * L_FRAME], L_FRAME) / rms(&quiet_in[7 * L_FRAME], L_FRAME), 1.95, 0.03);
}

TEST(PostProcess, EqualsTheDoublePrecisionChainFromQuietToClipped) {
    // The filter written with the basic operations on the hi/lo halves; levels
    // from quiet speech to full-scale noise cross the plain-sum bound both ways.
    PostProcessState st;
    Post_Process_reset(&st);
    Word16 y1_hi = 0, y1_lo = 0, y2_hi = 0, y2_lo = 0, x0 = 0, x1 = 0;
    unsigned seed = 31337;
    for (const int level : {300, 3000, 12000, 32767, 5000, 32767, 100}) {
        SCOPED_TRACE(level);
        std::vector<Word16> x(2 * L_FRAME);
        for (Word16& v : x) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<Word16>(static_cast<int>((seed >> 16) % (2 * level + 1)) - level);
        }
        std::vector<Word16> expected(x.size());
        for (std::size_t i = 0; i < x.size(); i++) {
            const Word16 x2 = x1;
            x1 = x0;
            x0 = x[i];
            Word32 L = Mpy_32_16(y1_hi, y1_lo, 15836);
            L = L_add(L, Mpy_32_16(y2_hi, y2_lo, -7667));
            L = L_mac(L, x0, 7699);
            L = L_mac(L, x1, -15398);
            L = L_mac(L, x2, 7699);
            L = L_shl(L, 2);
            expected[i] = round_fx(L_shl(L, 1));
            y2_hi = y1_hi;
            y2_lo = y1_lo;
            L_Extract(L, &y1_hi, &y1_lo);
        }
        Post_Process(&st, x.data(), L_FRAME);
        Post_Process(&st, x.data() + L_FRAME, L_FRAME);
        ASSERT_EQ(x, expected);
    }
}

// --- Adaptive post-filter -------------------------------------------------------

// Four subframes of one LPC filter: a stable resonance from a real LSP set.
std::vector<Word16> resonant_az() {
    Word16 a[MP1];
    Lsp_Az(lsp_init_data_Q15, a);
    std::vector<Word16> az;
    for (int k = 0; k < 4; k++) az.insert(az.end(), a, a + MP1);
    return az;
}

std::vector<Word16> flat_az() {
    std::vector<Word16> az(4 * MP1, 0);
    for (int k = 0; k < 4; k++) az[k * MP1] = 4096;
    return az;
}

TEST(PostFilter, SilenceStaysSilent) {
    PostFilterState st;
    Post_Filter_reset(&st);
    const std::vector<Word16> az = resonant_az();
    for (int f = 0; f < 3; f++) {
        std::vector<Word16> syn(L_FRAME, 0);
        Post_Filter(&st, MODE_740, syn.data(), az.data());
        for (Word16 s : syn) ASSERT_EQ(s, 0);
    }
}

TEST(PostFilter, FlatSpectrumPassesUnchanged) {
    // With A(z) = 1 the formant and tilt filters are identities and the gain
    // control settles at 1: the output is the input to within rounding.
    PostFilterState st;
    Post_Filter_reset(&st);
    const std::vector<Word16> az = flat_az();
    const std::vector<Word16> in = sine(3 * L_FRAME, 3000, 440);
    std::vector<Word16> out = in;
    for (int f = 0; f < 3; f++) Post_Filter(&st, MODE_475, &out[f * L_FRAME], az.data());
    for (int i = 0; i < 3 * L_FRAME; i++) ASSERT_NEAR(out[i], in[i], 8) << i;
}

TEST(PostFilter, GainControlKeepsTheInputEnergy) {
    // Through a strong formant filter each subframe comes out at the level it went in.
    for (AmrMode mode : {MODE_475, MODE_1220}) {
        PostFilterState st;
        Post_Filter_reset(&st);
        const std::vector<Word16> az = resonant_az();
        std::vector<Word16> in(4 * L_FRAME);
        unsigned seed = 1;
        for (Word16& s : in) {
            seed = seed * 1103515245u + 12345u;
            s = static_cast<Word16>(static_cast<int>((seed >> 16) % 8001) - 4000);
        }
        std::vector<Word16> out = in;
        for (int f = 0; f < 4; f++) Post_Filter(&st, mode, &out[f * L_FRAME], az.data());
        for (int sf = 4; sf < 16; sf++) {
            const double ratio = rms(&out[sf * L_SUBFR], L_SUBFR) / rms(&in[sf * L_SUBFR], L_SUBFR);
            EXPECT_GT(ratio, 0.8) << "mode " << mode << " subframe " << sf;
            EXPECT_LT(ratio, 1.25) << "mode " << mode << " subframe " << sf;
        }
    }
}

TEST(PostFilter, TenAndTwelveKbitShareTheWeakerFormantWeighting) {
    const std::vector<Word16> az = resonant_az();
    const std::vector<Word16> in = sine(L_FRAME, 3000, 700);
    auto filtered = [&](AmrMode mode) {
        PostFilterState st;
        Post_Filter_reset(&st);
        std::vector<Word16> out = in;
        Post_Filter(&st, mode, out.data(), az.data());
        return out;
    };
    EXPECT_EQ(filtered(MODE_1020), filtered(MODE_1220));
    EXPECT_EQ(filtered(MODE_795), filtered(MODE_475));
    EXPECT_NE(filtered(MODE_795), filtered(MODE_1020));
}

// --- Comfort-noise decoder and the receive DTX state machine --------------------

// The part of the speech decoder that drives the DTX decoder: state from
// the frame type, comfort noise or (for speech) a history update, then the
// new state becomes the global one.
struct ReceiveLoop {
    dtx_decState dtx;
    D_plsfState lsf;
    gc_predState pred;
    Cb_gain_averageState aver;
    Word16 mem_syn[M] = {};
    Word16 synth[L_FRAME] = {};
    Word16 A_t[4 * MP1] = {};
    Word16 sid[5] = {0, 10, 20, 30, 40};  // reference index, 3 LSF indices, log energy
    Word16 speech_lsf[M];
    Word16 speech_level = 1024;

    ReceiveLoop() {
        dtx_dec_reset(&dtx);
        D_plsf_reset(&lsf);
        gc_pred_reset(&pred);
        Cb_gain_average_reset(&aver);
        std::copy(mean_lsf_3, mean_lsf_3 + M, speech_lsf);
    }

    DTXStateType frame(ReceiveFrameType type, AmrMode mode = MODE_1220) {
        const DTXStateType s = rx_dtx_handler(&dtx, type);
        if (s != SPEECH) {
            dtx_dec(&dtx, mem_syn, &lsf, &pred, &aver, s, mode, sid, synth, A_t);
        } else {
            std::fill(synth, synth + L_FRAME, speech_level);
            dtx_dec_activity_update(&dtx, speech_lsf, synth);
        }
        dtx.dtxGlobalState = s;
        return s;
    }

    void run(ReceiveFrameType type, int n) {
        for (int i = 0; i < n; i++) frame(type);
    }
};

TEST(RxDtxHandler, StateSequence) {
    struct Step {
        ReceiveFrameType type;
        int count;
        DTXStateType state;  // expected for every frame of the run
        Word16 sid_frame, valid_data;
    };
    const Step steps[] = {
        {NO_DATA, 2, DTX, 0, 0},          // a decoder starts in comfort noise
        {SPEECH_GOOD, 3, SPEECH, 0, 0},
        {SPEECH_BAD, 1, SPEECH, 0, 0},    // lost speech is concealed as speech
        {NO_DATA, 1, SPEECH, 0, 0},
        {SPEECH_GOOD, 2, SPEECH, 0, 0},
        {SID_FIRST, 1, DTX, 1, 0},
        {NO_DATA, 2, DTX, 0, 0},
        {SID_UPDATE, 1, DTX, 1, 1},
        {SPEECH_BAD, 1, DTX, 0, 0},       // in a pause a bad frame is no speech
        {ONSET, 1, DTX, 0, 0},
        {SID_BAD, 1, DTX, 1, 0},
        {SID_UPDATE, 1, DTX, 1, 1},
        {NO_DATA, 50, DTX, 0, 0},         // 50 frames without an update ...
        {NO_DATA, 1, DTX_MUTE, 0, 0},     // ... then the noise is muted
        {NO_DATA, 3, DTX_MUTE, 0, 0},
        {ONSET, 1, DTX_MUTE, 0, 0},
        {SID_FIRST, 1, DTX_MUTE, 1, 0},
        {SID_BAD, 1, DTX_MUTE, 1, 0},
        {SID_UPDATE, 1, DTX, 1, 1},       // fresh parameters end the muting
        {NO_DATA, 5, DTX, 0, 0},
        {SPEECH_GOOD, 1, SPEECH, 0, 0},
    };
    ReceiveLoop rx;
    int frame = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.count; i++, frame++) {
            ASSERT_EQ(rx.frame(step.type), step.state) << "frame " << frame << " type " << step.type;
            if (step.state != SPEECH) {
                EXPECT_EQ(rx.dtx.sid_frame, step.sid_frame) << "frame " << frame;
                EXPECT_EQ(rx.dtx.valid_data, step.valid_data) << "frame " << frame;
            }
        }
    }
}

TEST(RxDtxHandler, LateSidUpdateIsNotMuted) {
    // A SID_UPDATE arriving after more than 50 empty frames still gives
    // comfort noise from its parameters, not muting.
    ReceiveLoop rx;
    rx.frame(SID_UPDATE);
    rx.dtx.since_last_sid = 60;
    EXPECT_EQ(rx.frame(SID_UPDATE), DTX);
    EXPECT_EQ(rx.dtx.since_last_sid, 0);
}

TEST(RxDtxHandler, HangoverFollowsTheEncoderAnalysisCount) {
    // The encoder adds its 7-frame hangover (and the decoder analyses the
    // speech history) only when more than 30 frames passed since the last
    // one. A short burst of speech between pauses gets none.
    struct Case {
        int speech_frames;
        Word16 hangover_added;
    };
    for (const Case c : {Case{29, 0}, Case{30, 1}, Case{5, 0}, Case{100, 1}}) {
        ReceiveLoop rx;
        rx.run(SPEECH_GOOD, 40);
        rx.frame(SID_FIRST);
        ASSERT_EQ(rx.dtx.dtxHangoverAdded, 1) << "first pause after a long talk spurt";
        rx.run(SPEECH_GOOD, c.speech_frames);
        rx.frame(SID_FIRST);
        EXPECT_EQ(rx.dtx.dtxHangoverAdded, c.hangover_added) << c.speech_frames << " speech frames";
    }
}

TEST(DtxDecoder, SpeechHistoryGivesTheFirstComfortNoise) {
    // Eight speech frames of constant amplitude 1024 and fixed LSFs: the
    // comfort noise after the hangover starts from their LSPs and from their
    // log energy log2(1024^2) = 20 (Q10), without the mode's level adjustment.
    ReceiveLoop rx;
    rx.run(SPEECH_GOOD, 40);
    EXPECT_NEAR(rx.dtx.log_en_hist[rx.dtx.log_en_hist_ptr], 20 * 1024, 2);
    const DTXStateType s = rx_dtx_handler(&rx.dtx, SID_FIRST);
    ASSERT_EQ(rx.dtx.dtxHangoverAdded, 1);
    dtx_dec(&rx.dtx, rx.mem_syn, &rx.lsf, &rx.pred, &rx.aver, s, MODE_475, rx.sid, rx.synth, rx.A_t);

    Word16 lsp[M];
    Lsf_lsp(rx.speech_lsf, lsp, M);
    for (int i = 0; i < M; i++) EXPECT_EQ(rx.dtx.lsp[i], lsp[i]) << i;
    EXPECT_NEAR(rx.dtx.log_en, 20 * 1024 - dtx_log_en_adjust[MODE_475], 8);
    EXPECT_GT(rms(rx.synth, L_FRAME), 0.0);
}

TEST(DtxDecoder, SidEnergyIndexSetsTheNoiseLevel) {
    // Each energy step is a quarter of a binary order of magnitude: 8 steps
    // make the noise 4 times as loud. Index 0 stands for silence.
    auto level_of = [](Word16 energy_index) {
        ReceiveLoop rx;
        rx.sid[4] = energy_index;
        rx.frame(SID_UPDATE);
        return rms(rx.synth, L_FRAME);
    };
    EXPECT_NEAR(level_of(48) / level_of(40), 4.0, 0.1);
    EXPECT_EQ(level_of(0), 0.0);
}

TEST(DtxDecoder, MutedNoiseFadesOut) {
    ReceiveLoop rx;
    rx.frame(SID_UPDATE);
    rx.run(NO_DATA, 50);
    const double before = rms(rx.synth, L_FRAME);
    rx.run(NO_DATA, 40);  // muted from the 51st empty frame on
    ASSERT_EQ(rx.dtx.dtxGlobalState, DTX_MUTE);
    EXPECT_LT(rms(rx.synth, L_FRAME), before / 4);
}

}  // namespace
