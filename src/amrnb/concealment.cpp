// Error concealment and background-noise handling of the speech decoder.
#include "concealment.h"

#include "amr_math.h"
#include "tables.h"

namespace amrnb {

namespace {

// Background-noise detector thresholds (frame energy units of Bgn_scd).
constexpr Word16 FRAMEENERGYLIMIT = 17578;  // above: too loud to be noise
constexpr Word16 LOWERNOISELIMIT = 20;      // below: silence, not noise
constexpr Word16 UPPERNOISELIMIT = 1953;    // recent maximum below: noise

constexpr Word16 EXPCONST = 5243;  // 0.16 in Q15, LSP mean smoothing

}  // namespace

// --- Pitch gain -------------------------------------------------------------

void ec_gain_pitch_reset(ec_gain_pitchState* st) {
    for (int i = 0; i < 5; i++) st->pbuf[i] = 1640;  // 0.1 in Q14
    st->past_gain_pit = 0;
    st->prev_gp = 16384;  // 1.0 in Q14
}

void ec_gain_pitch(ec_gain_pitchState* st, Word16 state, Word16* gain_pitch) {
    // min(median of the last five gains, last gain) * pdown[state]
    Word16 tmp = gmed_n(st->pbuf, 5);
    if (sub(tmp, st->past_gain_pit) > 0) tmp = st->past_gain_pit;
    *gain_pitch = mult(tmp, pdown_Q15[state]);
}

void ec_gain_pitch_update(ec_gain_pitchState* st, Word16 bfi, Word16 prev_bf, Word16* gain_pitch) {
    if (bfi == 0) {
        // A good frame after a bad one may not raise the gain above the last good one.
        if (prev_bf != 0 && sub(*gain_pitch, st->prev_gp) > 0) *gain_pitch = st->prev_gp;
        st->prev_gp = *gain_pitch;
    }

    st->past_gain_pit = *gain_pitch;
    if (sub(st->past_gain_pit, 16384) > 0) st->past_gain_pit = 16384;  // history kept <= 1.0

    for (int i = 1; i < 5; i++) st->pbuf[i - 1] = st->pbuf[i];
    st->pbuf[4] = st->past_gain_pit;
}

// --- Code gain --------------------------------------------------------------

void ec_gain_code_reset(ec_gain_codeState* st) {
    for (int i = 0; i < 5; i++) st->gbuf[i] = 1;
    st->past_gain_code = 0;
    st->prev_gc = 1;
}

void ec_gain_code(ec_gain_codeState* st, gc_predState* pred_state, Word16 state, Word16* gain_code) {
    Word16 tmp = gmed_n(st->gbuf, 5);
    if (sub(tmp, st->past_gain_code) > 0) tmp = st->past_gain_code;
    *gain_code = mult(tmp, cdown_Q15[state]);

    // The predictor forgets the lost energy: feed it the (limited) average.
    Word16 qua_ener_MR122;
    Word16 qua_ener;
    gc_pred_average_limited(pred_state, &qua_ener_MR122, &qua_ener);
    gc_pred_update(pred_state, qua_ener_MR122, qua_ener);
}

void ec_gain_code_update(ec_gain_codeState* st, Word16 bfi, Word16 prev_bf, Word16* gain_code) {
    if (bfi == 0) {
        if (prev_bf != 0 && sub(*gain_code, st->prev_gc) > 0) *gain_code = st->prev_gc;
        st->prev_gc = *gain_code;
    }

    st->past_gain_code = *gain_code;
    for (int i = 1; i < 5; i++) st->gbuf[i - 1] = st->gbuf[i];
    st->gbuf[4] = *gain_code;
}

// --- Background-noise detection ----------------------------------------------

void Bgn_scd_reset(Bgn_scdState* st) {
    for (int i = 0; i < L_ENERGYHIST; i++) st->frameEnergyHist[i] = 0;
    st->bgHangover = 0;
}

Word16 Bgn_scd(Bgn_scdState* st, Word16 ltpGainHist[], Word16 speech[], Word16* voicedHangover) {
    // Frame energy; the sum and the shift saturate, so loud frames pin at 32767.
    Word32 s = L_shl(energy_sum(speech, L_FRAME), 2);
    Word16 currEnergy = extract_h(s);

    Word16 frameEnergyMin = 32767;
    for (int i = 0; i < L_ENERGYHIST; i++) {
        if (sub(st->frameEnergyHist[i], frameEnergyMin) < 0) frameEnergyMin = st->frameEnergyHist[i];
    }
    Word16 noiseFloor = shl(frameEnergyMin, 4);  // margin of 16 over the minimum

    // Maximum of all but the last four frames, and of the last third.
    Word16 maxEnergy = st->frameEnergyHist[0];
    for (int i = 1; i < L_ENERGYHIST - 4; i++) {
        if (sub(maxEnergy, st->frameEnergyHist[i]) < 0) maxEnergy = st->frameEnergyHist[i];
    }
    Word16 maxEnergyLastPart = st->frameEnergyHist[2 * L_ENERGYHIST / 3];
    for (int i = 2 * L_ENERGYHIST / 3 + 1; i < L_ENERGYHIST; i++) {
        if (sub(maxEnergyLastPart, st->frameEnergyHist[i]) < 0) maxEnergyLastPart = st->frameEnergyHist[i];
    }

    // Noise: not silence, not loud, and near the floor or quiet of late.
    if (sub(maxEnergy, LOWERNOISELIMIT) > 0 && sub(currEnergy, FRAMEENERGYLIMIT) < 0 &&
        sub(currEnergy, LOWERNOISELIMIT) > 0 &&
        (sub(currEnergy, noiseFloor) < 0 || sub(maxEnergyLastPart, UPPERNOISELIMIT) < 0)) {
        if (sub(add(st->bgHangover, 1), 30) > 0) {
            st->bgHangover = 30;
        } else {
            st->bgHangover = add(st->bgHangover, 1);
        }
    } else {
        st->bgHangover = 0;
    }

    Word16 inbgNoise = 0;
    if (sub(st->bgHangover, 1) > 0) inbgNoise = 1;

    for (int i = 0; i < L_ENERGYHIST - 1; i++) st->frameEnergyHist[i] = st->frameEnergyHist[i + 1];
    st->frameEnergyHist[L_ENERGYHIST - 1] = currEnergy;

    // Voicing threshold tightens the longer the noise lasts.
    Word16 ltpLimit = 13926;  // 0.85 in Q14
    if (sub(st->bgHangover, 8) > 0) ltpLimit = 15565;   // 0.95
    if (sub(st->bgHangover, 15) > 0) ltpLimit = 16383;  // 1.00

    Word16 prevVoiced = 0;
    if (sub(gmed_n(&ltpGainHist[4], 5), ltpLimit) > 0) prevVoiced = 1;
    if (sub(st->bgHangover, 20) > 0) {
        prevVoiced = sub(gmed_n(ltpGainHist, 9), ltpLimit) > 0 ? 1 : 0;
    }

    if (prevVoiced) {
        *voicedHangover = 0;
    } else {
        Word16 temp = add(*voicedHangover, 1);
        *voicedHangover = sub(temp, 10) > 0 ? static_cast<Word16>(10) : temp;
    }
    return inbgNoise;
}

// --- Code-gain averaging ---------------------------------------------------------

void Cb_gain_average_reset(Cb_gain_averageState* st) {
    for (int i = 0; i < L_CBGAINHIST; i++) st->cbGainHistory[i] = 0;
    st->hangVar = 0;
    st->hangCount = 0;
}

Word16 Cb_gain_average(Cb_gain_averageState* st, AmrMode mode, Word16 gain_code, Word16 lsp[], Word16 lspAver[],
                       Word16 bfi, Word16 prev_bf, Word16 pdfi, Word16 prev_pdf, Word16 inBackgroundNoise,
                       Word16 voicedHangover) {
    Word16 cbGainMix = gain_code;  // the result for 7.4, 7.95 and 12.2

    for (int i = 0; i < L_CBGAINHIST - 1; i++) st->cbGainHistory[i] = st->cbGainHistory[i + 1];
    st->cbGainHistory[L_CBGAINHIST - 1] = gain_code;

    // Relative distance of the LSPs from their mean, summed (Q13).
    Word16 tmp[M];
    for (int i = 0; i < M; i++) {
        Word16 tmp1 = abs_s(sub(lspAver[i], lsp[i]));
        Word16 shift1 = sub(norm_s(tmp1), 1);
        tmp1 = shl(tmp1, shift1);
        Word16 shift2 = norm_s(lspAver[i]);
        Word16 tmp2 = shl(lspAver[i], shift2);
        tmp[i] = div_s(tmp1, tmp2);
        Word16 shift = sub(add(2, shift1), shift2);
        if (shift >= 0) {
            tmp[i] = shr(tmp[i], shift);
        } else {
            tmp[i] = shl(tmp[i], negate(shift));
        }
    }
    Word16 diff = tmp[0];
    for (int i = 1; i < M; i++) diff = add(diff, tmp[i]);

    // Spectral change hangover: a long change means speech.
    if (sub(diff, 5325) > 0) {  // 0.65 in Q13
        st->hangVar = add(st->hangVar, 1);
    } else {
        st->hangVar = 0;
    }
    if (sub(st->hangVar, 10) > 0) st->hangCount = 0;

    if (mode <= MODE_670 || mode == MODE_1020) {
        const bool lowRate = mode == MODE_475 || mode == MODE_515 || mode == MODE_590;

        // bgMix = min(0.25, max(0, diff - threshold)) / 0.25; a lower
        // threshold (stronger smoothing) with errors in voiceless noise.
        Word16 threshold = 3277;  // 0.40 in Q13
        if ((((pdfi != 0) && (prev_pdf != 0)) || bfi != 0 || prev_bf != 0) && sub(voicedHangover, 1) > 0 &&
            inBackgroundNoise != 0 && lowRate) {
            threshold = 4506;  // 0.55 in Q13
        }
        Word16 tmp_diff = sub(diff, threshold);
        Word16 tmp1 = tmp_diff > 0 ? tmp_diff : static_cast<Word16>(0);
        Word16 bgMix = sub(2048, tmp1) < 0 ? static_cast<Word16>(8192) : shl(tmp1, 2);

        // No mixing shortly after speech or during a spectral change.
        if (sub(st->hangCount, 40) < 0 || sub(diff, 5325) > 0) bgMix = 8192;

        // Mean of the last five gains, or of all seven with errors in noise.
        Word32 L_sum = L_mult(6554, st->cbGainHistory[2]);  // 0.2 in Q15
        for (int i = 3; i < L_CBGAINHIST; i++) L_sum = L_mac(L_sum, 6554, st->cbGainHistory[i]);
        Word16 cbGainMean = round_fx(L_sum);

        if ((bfi != 0 || prev_bf != 0) && inBackgroundNoise != 0 && lowRate) {
            L_sum = L_mult(4681, st->cbGainHistory[0]);  // 1/7 in Q15
            for (int i = 1; i < L_CBGAINHIST; i++) L_sum = L_mac(L_sum, 4681, st->cbGainHistory[i]);
            cbGainMean = round_fx(L_sum);
        }

        // cbGainMix = bgMix*gain_code + (1-bgMix)*cbGainMean
        L_sum = L_mult(bgMix, cbGainMix);
        L_sum = L_mac(L_sum, 8192, cbGainMean);
        L_sum = L_msu(L_sum, bgMix, cbGainMean);
        cbGainMix = round_fx(L_shl(L_sum, 2));
    }

    st->hangCount = add(st->hangCount, 1);
    return cbGainMix;
}

// --- Mean LSF ----------------------------------------------------------------------

void lsp_avg_reset(lsp_avgState* st) {
    for (int i = 0; i < M; i++) st->lsp_meanSave[i] = mean_lsf_5[i];
}

void lsp_avg(lsp_avgState* st, const Word16* lsp) {
    for (int i = 0; i < M; i++) {
        // mean = 0.84*mean + 0.16*new
        Word32 L_tmp = L_deposit_h(st->lsp_meanSave[i]);
        L_tmp = L_msu(L_tmp, EXPCONST, st->lsp_meanSave[i]);
        L_tmp = L_mac(L_tmp, EXPCONST, lsp[i]);
        st->lsp_meanSave[i] = round_fx(L_tmp);
    }
}

}  // namespace amrnb
