// Error concealment and background-noise handling of the speech decoder:
// gain attenuation for bad frames, background-noise detection, code-gain
// averaging and the mean LSP.
#pragma once

#include "amr_constants.h"
#include "gain_decode.h"

namespace amrnb {

struct ec_gain_pitchState {
    Word16 pbuf[5];
    Word16 past_gain_pit;
    Word16 prev_gp;
};

struct ec_gain_codeState {
    Word16 gbuf[5];
    Word16 past_gain_code;
    Word16 prev_gc;
};

struct Bgn_scdState {
    Word16 frameEnergyHist[L_ENERGYHIST];
    Word16 bgHangover;
};

struct Cb_gain_averageState {
    Word16 cbGainHistory[L_CBGAINHIST];
    Word16 hangVar;
    Word16 hangCount;
};

struct lsp_avgState {
    Word16 lsp_meanSave[M];
};

void ec_gain_pitch_reset(ec_gain_pitchState* st);
// Concealed pitch gain for a bad frame in concealment state `state` (0..6).
void ec_gain_pitch(ec_gain_pitchState* st, Word16 state, Word16* gain_pitch);
// History update after each subframe; limits the gain after a bad frame.
void ec_gain_pitch_update(ec_gain_pitchState* st, Word16 bfi, Word16 prev_bf, Word16* gain_pitch);

void ec_gain_code_reset(ec_gain_codeState* st);
// Concealed code gain; also updates the gain predictor memory.
void ec_gain_code(ec_gain_codeState* st, gc_predState* pred_state, Word16 state, Word16* gain_code);
void ec_gain_code_update(ec_gain_codeState* st, Word16 bfi, Word16 prev_bf, Word16* gain_code);

void Bgn_scd_reset(Bgn_scdState* st);
// Background-noise detection on the frame's synthesis; returns inbgNoise.
Word16 Bgn_scd(Bgn_scdState* st, Word16 ltpGainHist[], Word16 speech[], Word16* voicedHangover);

void Cb_gain_average_reset(Cb_gain_averageState* st);
// Code gain smoothed toward its recent mean in steady background noise, at
// 4.75 to 6.70 and 10.2 kbit/s; other modes get gain_code back.
Word16 Cb_gain_average(Cb_gain_averageState* st, AmrMode mode, Word16 gain_code, Word16 lsp[], Word16 lspAver[],
                       Word16 bfi, Word16 prev_bf, Word16 pdfi, Word16 prev_pdf, Word16 inBackgroundNoise,
                       Word16 voicedHangover);

void lsp_avg_reset(lsp_avgState* st);
// Running mean of the quantised LSF vector (lsp_meanSave starts at mean_lsf_5).
void lsp_avg(lsp_avgState* st, const Word16* lsp);

}  // namespace amrnb
