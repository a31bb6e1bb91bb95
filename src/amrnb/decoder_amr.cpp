// The speech decoder proper: one frame of parameters to 160 synthesis
// samples, with bad-frame concealment, background-noise handling and the
// switch to comfort noise. A fixed-point transcription of the standard's
// decoder frame; every step keeps the standard's order of basic operations.
#include "decoder_amr.h"

#include "amr_math.h"
#include "fixed_codebook.h"
#include "gain_control.h"
#include "lpc_filters.h"
#include "lsp.h"
#include "pitch.h"
#include "tables.h"

namespace amrnb {

namespace {

constexpr int EXC_HIST = 9;       // excitation-energy history (subframes)
constexpr int LTPG_MEM_SIZE = 9;  // LTP-gain history of the background detector

// First 200 entries of the 240-point LPC analysis window of the lower modes
// (half Hamming, 0.54 - 0.46*cos(2*pi*n/399), Q15). The decoder takes the
// parameters of frames without data from it, as the standard does.
const Word16 window_200_40[200] = {
    2621, 2623, 2629, 2638, 2651, 2668, 2689, 2713, 2741, 2772, 2808, 2847,
    2890, 2936, 2986, 3040, 3097, 3158, 3223, 3291, 3363, 3438, 3517, 3599,
    3685, 3774, 3867, 3963, 4063, 4166, 4272, 4382, 4495, 4611, 4731, 4853,
    4979, 5108, 5240, 5376, 5514, 5655, 5800, 5947, 6097, 6250, 6406, 6565,
    6726, 6890, 7057, 7227, 7399, 7573, 7750, 7930, 8112, 8296, 8483, 8672,
    8863, 9057, 9252, 9450, 9650, 9852, 10055, 10261, 10468, 10677, 10888, 11101,
    11315, 11531, 11748, 11967, 12187, 12409, 12632, 12856, 13082, 13308, 13536, 13764,
    13994, 14225, 14456, 14688, 14921, 15155, 15389, 15624, 15859, 16095, 16331, 16568,
    16805, 17042, 17279, 17516, 17754, 17991, 18228, 18465, 18702, 18939, 19175, 19411,
    19647, 19882, 20117, 20350, 20584, 20816, 21048, 21279, 21509, 21738, 21967, 22194,
    22420, 22644, 22868, 23090, 23311, 23531, 23749, 23965, 24181, 24394, 24606, 24816,
    25024, 25231, 25435, 25638, 25839, 26037, 26234, 26428, 26621, 26811, 26999, 27184,
    27368, 27548, 27727, 27903, 28076, 28247, 28415, 28581, 28743, 28903, 29061, 29215,
    29367, 29515, 29661, 29804, 29944, 30081, 30214, 30345, 30472, 30597, 30718, 30836,
    30950, 31062, 31170, 31274, 31376, 31474, 31568, 31659, 31747, 31831, 31911, 31988,
    32062, 32132, 32198, 32261, 32320, 32376, 32428, 32476, 32521, 32561, 32599, 32632,
    32662, 32688, 32711, 32729, 32744, 32755, 32763, 32767,
};

// Pseudo-random parameters for a frame without data (or an onset), drawn
// from the analysis window at an offset given by a linear congruential seed.
void build_CN_param(Word16* seed, Word16 n_param, const Word16 param_size_table[], Word16 parm[]) {
    const Word16* p = &window_200_40[Random(seed) & 0x7F];
    for (Word16 i = 0; i < n_param; i++) {
        parm[i] = static_cast<Word16>(*p++ & ~(0xFFFF << param_size_table[i]));
    }
}

// Conceals drops of excitation energy in background noise after bad frames.
void Ex_ctrl(Word16 excitation[], Word16 excEnergy, const Word16 exEnergyHist[], Word16 voicedHangover,
             Word16 prevBFI, Word16 carefulFlag) {
    Word16 avgEnergy = gmed_n(exEnergyHist, 9);
    Word16 prevEnergy = shr(add(exEnergyHist[7], exEnergyHist[8]), 1);
    if (sub(exEnergyHist[8], prevEnergy) < 0) prevEnergy = exEnergyHist[8];

    // Up-scaling only, and limited, to avoid too rapid energy rises.
    if (sub(excEnergy, avgEnergy) < 0 && sub(excEnergy, 5) > 0) {
        Word16 testEnergy = shl(prevEnergy, 2);  // 4*prevEnergy
        if (sub(voicedHangover, 7) < 0 || prevBFI != 0) {
            testEnergy = sub(testEnergy, prevEnergy);  // 3*prevEnergy
        }
        if (sub(avgEnergy, testEnergy) > 0) avgEnergy = testEnergy;

        // scaleFactor = avgEnergy / excEnergy in Q10
        Word16 exp = norm_s(excEnergy);
        excEnergy = shl(excEnergy, exp);
        excEnergy = div_s(16383, excEnergy);
        Word32 t0 = L_mult(avgEnergy, excEnergy);
        t0 = L_shr(t0, sub(20, exp));
        if (L_sub(t0, 32767) > 0) t0 = 32767;
        Word16 scaleFactor = extract_l(t0);

        if (carefulFlag != 0 && sub(scaleFactor, 3072) > 0) scaleFactor = 3072;  // at most 3.0

        for (int i = 0; i < L_SUBFR; i++) {
            t0 = L_mult(scaleFactor, excitation[i]);
            t0 = L_shr(t0, 11);
            excitation[i] = extract_l(t0);
        }
    }
}

bool is_low_rate(AmrMode mode) { return mode == MODE_475 || mode == MODE_515 || mode == MODE_590; }

// Code gain of the scalar quantiser of 7.95 and 12.2, or its concealment.
Word16 scalar_code_gain(DecoderAmrState* st, AmrMode mode, Word16 index, const Word16 code[], Word16 bfi) {
    Word16 gain_code;
    if (bfi == 0) {
        d_gain_code(&st->pred_state, mode, index, code, &gain_code);
    } else {
        ec_gain_code(&st->ec_gain_c_st, &st->pred_state, st->state, &gain_code);
    }
    ec_gain_code_update(&st->ec_gain_c_st, bfi, st->prev_bf, &gain_code);
    return gain_code;
}

}  // namespace

Word16 Bin2int(Word16 no_of_bits, const Word16* bitstream) {
    // Parameters are at most 13 bits wide: the shifts never saturate.
    Word16 value = 0;
    for (Word16 i = 0; i < no_of_bits; i++) value = static_cast<Word16>((value << 1) | (bitstream[i] == 1));
    return value;
}

void Bits2prm(AmrMode mode, const Word16 bits[], Word16 prm[]) {
    for (Word16 i = 0; i < prmno[mode]; i++) {
        prm[i] = Bin2int(bitno[mode][i], bits);
        bits += bitno[mode][i];
    }
}

void Decoder_amr_reset(DecoderAmrState* st, AmrMode mode) {
    st->exc = st->old_exc + PIT_MAX + L_INTERPOL;
    for (int i = 0; i < PIT_MAX + L_INTERPOL; i++) st->old_exc[i] = 0;

    if (mode != MODE_SID) {
        for (int i = 0; i < M; i++) st->mem_syn[i] = 0;
    }

    st->sharp = SHARPMIN;
    st->old_T0 = 40;

    if (mode != MODE_SID) {
        for (int i = 0; i < M; i++) st->lsp_old[i] = lsp_init_data_Q15[i];
    }

    st->prev_bf = 0;
    st->prev_pdf = 0;
    st->state = 0;

    st->T0_lagBuff = 40;
    st->inBackgroundNoise = 0;
    st->voicedHangover = 0;
    if (mode != MODE_SID) {
        for (int i = 0; i < EXC_HIST; i++) st->excEnergyHist[i] = 0;
    }
    for (int i = 0; i < LTPG_MEM_SIZE; i++) st->ltpGainHistory[i] = 0;

    Cb_gain_average_reset(&st->Cb_gain_averState);
    if (mode != MODE_SID) lsp_avg_reset(&st->lsp_avg_st);
    D_plsf_reset(&st->lsfState);
    ec_gain_pitch_reset(&st->ec_gain_p_st);
    ec_gain_code_reset(&st->ec_gain_c_st);
    if (mode != MODE_SID) gc_pred_reset(&st->pred_state);
    Bgn_scd_reset(&st->background_state);
    st->nodataSeed = 21845;
    ph_disp_reset(&st->ph_disp_st);
    if (mode != MODE_SID) dtx_dec_reset(&st->dtxDecoderState);
}

void Decoder_amr(DecoderAmrState* st, AmrMode mode, Word16 parm[], ReceiveFrameType frame_type, Word16 synth[],
                 Word16 A_t[]) {
    Word16 lsp_new[M];
    Word16 lsp_mid[M];
    Word16 prev_lsf[M];
    Word16 lsf_i[M];
    Word16 code[L_SUBFR];
    Word16 excp[L_SUBFR];
    Word16 exc_enhanced[L_SUBFR];

    Word16 T0 = 0, T0_frac = 0, index, index_mr475 = 0;
    Word16 gain_pit = 0, gain_code = 0, gain_code_mix, pit_sharp, pitch_fac;
    Word16 tmp_shift, temp;
    Word32 L_temp;

    Word16 bfi = 0;   // bad frame
    Word16 pdfi = 0;  // potentially degraded frame

    DTXStateType newDTXState = rx_dtx_handler(&st->dtxDecoderState, frame_type);

    if (newDTXState != SPEECH) {
        // Comfort noise: reset what speech decoding would carry over, keep
        // the parts comfort noise continues from.
        Decoder_amr_reset(st, MODE_SID);
        dtx_dec(&st->dtxDecoderState, st->mem_syn, &st->lsfState, &st->pred_state, &st->Cb_gain_averState,
                newDTXState, mode, parm, synth, A_t);
        Lsf_lsp(st->lsfState.past_lsf_q, st->lsp_old, M);
        lsp_avg(&st->lsp_avg_st, st->lsfState.past_lsf_q);
        st->dtxDecoderState.dtxGlobalState = newDTXState;
        return;
    }

    // Concealment state machine.
    if (frame_type == SPEECH_BAD || frame_type == NO_DATA || frame_type == ONSET) {
        bfi = 1;
        if (frame_type == NO_DATA || frame_type == ONSET) {
            build_CN_param(&st->nodataSeed, prmno[mode], bitno[mode], parm);
        }
    } else if (frame_type == SPEECH_DEGRADED) {
        pdfi = 1;
    }

    if (bfi != 0) {
        st->state = add(st->state, 1);
    } else if (sub(st->state, 6) == 0) {
        st->state = 5;
    } else {
        st->state = 0;
    }
    if (sub(st->state, 6) > 0) st->state = 6;

    // First speech frame after comfort noise: muted if the noise was muted.
    if (st->dtxDecoderState.dtxGlobalState == DTX) {
        st->state = 5;
        st->prev_bf = 0;
    } else if (st->dtxDecoderState.dtxGlobalState == DTX_MUTE) {
        st->state = 5;
        st->prev_bf = 1;
    }

    // Old LSFs for the code-gain smoothing.
    for (int i = 0; i < M; i++) prev_lsf[i] = st->lsfState.past_lsf_q[i];

    if (mode != MODE_1220) {
        D_plsf_3(&st->lsfState, mode, bfi, parm, lsp_new);
        parm += 3;
        Int_lpc_1to3(st->lsp_old, lsp_new, A_t);
    } else {
        D_plsf_5(&st->lsfState, bfi, parm, lsp_mid, lsp_new);
        parm += 5;
        Int_lpc_1and3(st->lsp_old, lsp_mid, lsp_new, A_t);
    }
    for (int i = 0; i < M; i++) st->lsp_old[i] = lsp_new[i];

    Word16* Az = A_t;
    Word16 evenSubfr = 0;
    Word16 subfrNr = -1;
    for (Word16 i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR) {
        subfrNr = add(subfrNr, 1);
        evenSubfr = sub(1, evenSubfr);

        // pit_flag 0: absolute lag (first subframe, and the third except at
        // 4.75/5.15); otherwise relative to the previous subframe's lag.
        Word16 pit_flag = i_subfr;
        if (i_subfr == L_FRAME_BY2) {
            if (mode != MODE_475 && mode != MODE_515) pit_flag = 0;
        }

        index = *parm++;

        // Pitch lag and adaptive codebook vector.
        if (mode != MODE_1220) {
            // 4-bit relative lag of the four lowest modes.
            Word16 flag4 = 0;
            if (mode == MODE_475 || mode == MODE_515 || mode == MODE_590 || mode == MODE_670) flag4 = 1;

            Word16 delta_frc_low = 5;
            Word16 delta_frc_range = 9;
            if (mode == MODE_795) {
                delta_frc_low = 10;
                delta_frc_range = 19;
            }
            Word16 t0_min = sub(st->old_T0, delta_frc_low);
            if (sub(t0_min, PIT_MIN) < 0) t0_min = PIT_MIN;
            Word16 t0_max = add(t0_min, delta_frc_range);
            if (sub(t0_max, PIT_MAX) > 0) {
                t0_max = PIT_MAX;
                t0_min = sub(t0_max, delta_frc_range);
            }

            Dec_lag3(index, t0_min, t0_max, pit_flag, st->old_T0, &T0, &T0_frac, flag4);
            st->T0_lagBuff = T0;

            if (bfi != 0) {
                if (sub(st->old_T0, PIT_MAX) < 0) st->old_T0 = add(st->old_T0, 1);  // graceful degradation
                T0 = st->old_T0;
                T0_frac = 0;
                if (st->inBackgroundNoise != 0 && sub(st->voicedHangover, 4) > 0 && is_low_rate(mode)) {
                    T0 = st->T0_lagBuff;
                }
            }
            Pred_lt_3or6(st->exc, T0, T0_frac, L_SUBFR, 1);
        } else {
            Dec_lag6(index, PIT_MIN_MR122, PIT_MAX, pit_flag, &T0, &T0_frac);
            if (!(bfi == 0 && (pit_flag == 0 || sub(index, 61) < 0))) {
                st->T0_lagBuff = T0;
                T0 = st->old_T0;
                T0_frac = 0;
            }
            Pred_lt_3or6(st->exc, T0, T0_frac, L_SUBFR, 0);
        }

        // Innovation (and the 12.2 pitch gain), pitch sharpening factor.
        if (mode == MODE_475 || mode == MODE_515) {
            index = *parm++;        // positions
            Word16 sign = *parm++;  // signs
            decode_2i40_9bits(subfrNr, sign, index, code);
            pit_sharp = shl(st->sharp, 1);
        } else if (mode == MODE_590) {
            index = *parm++;
            Word16 sign = *parm++;
            decode_2i40_11bits(sign, index, code);
            pit_sharp = shl(st->sharp, 1);
        } else if (mode == MODE_670) {
            index = *parm++;
            Word16 sign = *parm++;
            decode_3i40_14bits(sign, index, code);
            pit_sharp = shl(st->sharp, 1);
        } else if (mode <= MODE_795) {
            index = *parm++;
            Word16 sign = *parm++;
            decode_4i40_17bits(sign, index, code);
            pit_sharp = shl(st->sharp, 1);
        } else if (mode == MODE_1020) {
            dec_8i40_31bits(parm, code);
            parm += 7;
            pit_sharp = shl(st->sharp, 1);
        } else {
            index = *parm++;
            if (bfi != 0) {
                ec_gain_pitch(&st->ec_gain_p_st, st->state, &gain_pit);
            } else {
                gain_pit = d_gain_pitch(mode, index);
            }
            ec_gain_pitch_update(&st->ec_gain_p_st, bfi, st->prev_bf, &gain_pit);
            dec_10i40_35bits(parm, code);
            parm += 10;
            pit_sharp = shl(gain_pit, 1);
        }

        // Pitch contribution to the innovation.
        for (Word16 i = T0; i < L_SUBFR; i++) {
            temp = mult(code[i - T0], pit_sharp);
            code[i] = add(code[i], temp);
        }

        // Gains; the sharpening factor follows the decoded pitch gain.
        if (mode <= MODE_740 || mode == MODE_1020) {
            // Joint pitch and code gain; 4.75 sends one index for two subframes.
            if (mode == MODE_475) {
                if (evenSubfr != 0) index_mr475 = *parm++;
                index = index_mr475;
            } else {
                index = *parm++;
            }
            if (bfi == 0) {
                Dec_gain(&st->pred_state, mode, index, code, evenSubfr, &gain_pit, &gain_code);
            } else {
                ec_gain_pitch(&st->ec_gain_p_st, st->state, &gain_pit);
                ec_gain_code(&st->ec_gain_c_st, &st->pred_state, st->state, &gain_code);
            }
            ec_gain_pitch_update(&st->ec_gain_p_st, bfi, st->prev_bf, &gain_pit);
            ec_gain_code_update(&st->ec_gain_c_st, bfi, st->prev_bf, &gain_code);
            pit_sharp = gain_pit;
            if (sub(pit_sharp, SHARPMAX) > 0) pit_sharp = SHARPMAX;
            if (mode == MODE_1020) {
                if (sub(st->old_T0, add(L_SUBFR, 5)) > 0) pit_sharp = shr(pit_sharp, 2);
            }
        } else {
            index = *parm++;
            if (mode == MODE_795) {
                if (bfi != 0) {
                    ec_gain_pitch(&st->ec_gain_p_st, st->state, &gain_pit);
                } else {
                    gain_pit = d_gain_pitch(mode, index);
                }
                ec_gain_pitch_update(&st->ec_gain_p_st, bfi, st->prev_bf, &gain_pit);

                index = *parm++;
                gain_code = scalar_code_gain(st, mode, index, code, bfi);
                pit_sharp = gain_pit;
                if (sub(pit_sharp, SHARPMAX) > 0) pit_sharp = SHARPMAX;
            } else {  // 12.2: the pitch gain came with the innovation
                gain_code = scalar_code_gain(st, mode, index, code, bfi);
                pit_sharp = gain_pit;
            }
        }

        // Sharpening for the next subframe; 4.75 keeps it over each pair.
        if (mode != MODE_475 || evenSubfr == 0) {
            st->sharp = gain_pit;
            if (sub(st->sharp, SHARPMAX) > 0) st->sharp = SHARPMAX;
        }

        // Pitch-enhanced excitation for strongly voiced subframes.
        pit_sharp = shl(pit_sharp, 1);
        if (sub(pit_sharp, 16384) > 0) {
            const Word16 down = mode == MODE_1220 ? 1 : 0;  // out of the loop, which then vectorises
            for (int i = 0; i < L_SUBFR; i++) excp[i] = round_fx(L_shr(L_mult(mult(st->exc[i], pit_sharp), gain_pit), down));
        }

        // LTP gains for the background-noise detector.
        if (bfi == 0) {
            for (int i = 0; i < 8; i++) st->ltpGainHistory[i] = st->ltpGainHistory[i + 1];
            st->ltpGainHistory[8] = gain_pit;
        }

        // Limited pitch gain for bad frames in background noise.
        if ((st->prev_bf != 0 || bfi != 0) && st->inBackgroundNoise != 0 && is_low_rate(mode)) {
            if (sub(gain_pit, 12288) > 0) gain_pit = add(shr(sub(gain_pit, 12288), 1), 12288);  // above 0.75
            if (sub(gain_pit, 14745) > 0) gain_pit = 14745;                                     // at most 0.90
        }

        // Smoothed code gain.
        Int_lsf(prev_lsf, st->lsfState.past_lsf_q, i_subfr, lsf_i);
        gain_code_mix = Cb_gain_average(&st->Cb_gain_averState, mode, gain_code, lsf_i,
                                        st->lsp_avg_st.lsp_meanSave, bfi, st->prev_bf, pdfi, st->prev_pdf,
                                        st->inBackgroundNoise, st->voicedHangover);
        if (mode > MODE_670 && mode != MODE_1020) gain_code_mix = gain_code;  // 7.40, 7.95, 12.2

        // Total excitation (LTP feedback).
        if (mode <= MODE_1020) {
            pitch_fac = gain_pit;
            tmp_shift = 1;
        } else {
            pitch_fac = shr(gain_pit, 1);
            tmp_shift = 2;
        }
        for (int i = 0; i < L_SUBFR; i++) exc_enhanced[i] = st->exc[i];
        mix_signals(st->exc, exc_enhanced, pitch_fac, code, gain_code, tmp_shift, L_SUBFR);

        // Adaptive phase dispersion; full dispersion on errors in background noise.
        ph_disp_release(&st->ph_disp_st);
        if (is_low_rate(mode) && sub(st->voicedHangover, 3) > 0 && st->inBackgroundNoise != 0 && bfi != 0) {
            ph_disp_lock(&st->ph_disp_st);
        }
        ph_disp(&st->ph_disp_st, mode, exc_enhanced, gain_code_mix, gain_pit, code, pitch_fac, tmp_shift);

        // Excitation energy and its control after bad frames in background noise.
        L_temp = L_shr(energy_sum(exc_enhanced, L_SUBFR), 1);
        L_temp = sqrt_l_exp(L_temp, &temp);
        L_temp = L_shr(L_temp, add(shr(temp, 1), 15));
        L_temp = L_shr(L_temp, 2);
        Word16 excEnergy = extract_l(L_temp);

        if (is_low_rate(mode) && sub(st->voicedHangover, 5) > 0 && st->inBackgroundNoise != 0 &&
            sub(st->state, 4) < 0 && ((pdfi != 0 && st->prev_pdf != 0) || bfi != 0 || st->prev_bf != 0)) {
            Word16 carefulFlag = 0;
            if (pdfi != 0 && bfi == 0) carefulFlag = 1;
            Ex_ctrl(exc_enhanced, excEnergy, st->excEnergyHist, st->voicedHangover, st->prev_bf, carefulFlag);
        }

        if (!(st->inBackgroundNoise != 0 && (bfi != 0 || st->prev_bf != 0) && sub(st->state, 4) < 0)) {
            for (int i = 0; i < 8; i++) st->excEnergyHist[i] = st->excEnergyHist[i + 1];
            st->excEnergyHist[8] = excEnergy;
        }

        // Synthesis. An overflowing subframe is kept as saturated: the
        // reference decoder neither rescales the excitation history nor redoes
        // the synthesis (loud speech at 7.95, 10.2 and 12.2 shows it).
        if (sub(pit_sharp, 16384) > 0) {
            for (int i = 0; i < L_SUBFR; i++) excp[i] = add(excp[i], exc_enhanced[i]);
            agc2(exc_enhanced, excp, L_SUBFR);
            Syn_filt(Az, excp, &synth[i_subfr], L_SUBFR, st->mem_syn, 1);
        } else {
            Syn_filt(Az, exc_enhanced, &synth[i_subfr], L_SUBFR, st->mem_syn, 1);
        }

        // Shift the excitation history by one subframe.
        for (int i = 0; i < PIT_MAX + L_INTERPOL; i++) st->old_exc[i] = st->old_exc[i + L_SUBFR];

        Az += MP1;
        st->old_T0 = T0;
    }

    st->inBackgroundNoise = Bgn_scd(&st->background_state, st->ltpGainHistory, synth, &st->voicedHangover);
    dtx_dec_activity_update(&st->dtxDecoderState, st->lsfState.past_lsf_q, synth);

    st->prev_bf = bfi;
    st->prev_pdf = pdfi;

    lsp_avg(&st->lsp_avg_st, st->lsfState.past_lsf_q);
    st->dtxDecoderState.dtxGlobalState = newDTXState;
}

}  // namespace amrnb
