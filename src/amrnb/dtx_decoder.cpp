// Comfort-noise decoder: the receive-side DTX state machine, the history of
// speech LSFs and energies that comfort noise starts from, and the synthesis
// of comfort noise from SID parameters interpolated between updates.
#include "dtx_decoder.h"

#include <algorithm>

#include "amr_math.h"
#include "lpc_filters.h"
#include "lsp.h"
#include "tables.h"

namespace amrnb {

namespace {

constexpr Word16 DTX_HANG_CONST = 7;                        // hangover frames added by the encoder
constexpr Word16 DTX_ELAPSED_FRAMES_THRESH = 24 + 7 - 1;    // frames between hangover analyses
constexpr Word16 DTX_MAX_EMPTY_THRESH = 50;                 // frames without SID before muting
constexpr Word32 PN_INITIAL_SEED = 0x70816958;              // comfort-noise generator seed
constexpr Word16 LSF_GAP = 205;                             // minimum LSF distance
constexpr int NB_PULSE = 10;                                // pulses per comfort-noise subframe
constexpr Word16 LSF_HIST_LEN = M * DTX_HIST_SIZE;          // 80

// no_bits output bits of the 31-bit shift-register noise generator
// (feedback from stages 31 and 3), oldest bit most significant.
Word16 pseudonoise(Word32* shift_reg, Word16 no_bits) {
    Word16 noise_bits = 0;
    for (Word16 i = 0; i < no_bits; i++) {
        Word16 Sn = (*shift_reg & 0x00000001L) != 0 ? 1 : 0;
        if ((*shift_reg & 0x10000000L) != 0) Sn = static_cast<Word16>(Sn ^ 1);

        noise_bits = shl(noise_bits, 1);
        noise_bits = static_cast<Word16>(noise_bits | (extract_l(*shift_reg) & 1));

        *shift_reg = L_shr(*shift_reg, 1);
        if (Sn & 1) *shift_reg = *shift_reg | 0x40000000L;
    }
    return noise_bits;
}

// Comfort-noise innovation: one +-4096 pulse in each of 10 tracks of the
// subframe, at a random one of 4 positions with a random sign.
void build_CN_code(Word32* seed, Word16 cod[]) {
    std::fill(cod, cod + L_SUBFR, Word16{0});
    for (Word16 k = 0; k < NB_PULSE; k++) {
        Word16 i = pseudonoise(seed, 2);
        i = shr(extract_l(L_mult(i, 10)), 1);
        i = add(i, k);
        Word16 j = pseudonoise(seed, 1);
        cod[i] = j > 0 ? Word16{4096} : Word16{-4096};
    }
}

// Reflection coefficients (Q15) of the direct-form LPC a[1..M] (Q12) by the
// backward Levinson recursion; all zero when the filter is not stable.
void A_Refl(const Word16 a[], Word16 refl[]) {
    Word16 aState[M];
    Word16 bState[M];
    std::copy(a, a + M, aState);

    for (Word16 i = M - 1; i >= 0; i--) {
        if (sub(abs_s(aState[i]), 4096) >= 0) goto unstable;

        refl[i] = shl(aState[i], 3);

        Word32 L_temp = L_mult(refl[i], refl[i]);
        Word32 L_acc = L_sub(MAX_32, L_temp);

        Word16 normShift = norm_l(L_acc);
        Word16 scale = sub(15, normShift);

        L_acc = L_shl(L_acc, normShift);
        Word16 normProd = round_fx(L_acc);

        Word16 mult_fac = div_s(16384, normProd);

        for (Word16 j = 0; j < i; j++) {
            L_acc = L_deposit_h(aState[j]);
            L_acc = L_msu(L_acc, refl[i], aState[i - j - 1]);

            Word16 temp = round_fx(L_acc);
            L_temp = L_mult(mult_fac, temp);
            L_temp = L_shr_r(L_temp, scale);

            if (L_sub(L_abs(L_temp), 32767) > 0) goto unstable;

            bState[j] = extract_l(L_temp);
        }
        std::copy(bState, bState + i, aState);
    }
    return;

unstable:
    std::fill(refl, refl + M, Word16{0});
}

// At the first SID after an encoder hangover: the comfort-noise LSPs and
// energy from the mean of the speech history, and the LSF deviations from
// that mean which later dither the comfort noise.
void start_from_speech_history(dtx_decState* st, AmrMode mode) {
    st->log_en_adjust = dtx_log_en_adjust[mode];

    Word16 ptr = add(st->lsf_hist_ptr, M);
    if (sub(ptr, LSF_HIST_LEN) == 0) ptr = 0;
    std::copy(&st->lsf_hist[st->lsf_hist_ptr], &st->lsf_hist[st->lsf_hist_ptr] + M, &st->lsf_hist[ptr]);

    ptr = add(st->log_en_hist_ptr, 1);
    if (sub(ptr, DTX_HIST_SIZE) == 0) ptr = 0;
    st->log_en_hist[ptr] = st->log_en_hist[st->log_en_hist_ptr];

    // Mean log energy and LSFs of the history.
    Word32 L_lsf[M] = {};
    st->log_en = 0;
    for (Word16 i = 0; i < DTX_HIST_SIZE; i++) {
        st->log_en = add(st->log_en, shr(st->log_en_hist[i], 3));
        for (Word16 j = 0; j < M; j++) L_lsf[j] = L_add(L_lsf[j], L_deposit_l(st->lsf_hist[i * M + j]));
    }
    Word16 lsf[M];
    for (Word16 j = 0; j < M; j++) lsf[j] = extract_l(L_shr(L_lsf[j], 3));

    Lsf_lsp(lsf, st->lsp, M);

    // The energy is kept independent of the speech mode; the adjustment
    // is added back before synthesis.
    st->log_en = sub(st->log_en, st->log_en_adjust);

    // Deviation of each history entry from the mean, attenuated (upper LSFs
    // most) and limited softly above 655 and hard at 1310.
    std::copy(st->lsf_hist, st->lsf_hist + LSF_HIST_LEN, st->lsf_hist_mean);
    for (Word16 i = 0; i < M; i++) {
        Word32 L_lsf_mean = 0;
        for (Word16 j = 0; j < DTX_HIST_SIZE; j++) L_lsf_mean = L_add(L_lsf_mean, L_deposit_l(st->lsf_hist_mean[i + j * M]));
        Word16 lsf_mean = extract_l(L_shr(L_lsf_mean, 3));

        for (Word16 j = 0; j < DTX_HIST_SIZE; j++) {
            Word16& dev = st->lsf_hist_mean[i + j * M];
            dev = sub(dev, lsf_mean);
            dev = mult(dev, lsf_hist_mean_scale_Q15[i]);

            const bool negative = dev < 0;
            dev = abs_s(dev);
            if (sub(dev, 655) > 0) dev = add(655, shr(sub(dev, 655), 2));
            if (sub(dev, 1310) > 0) dev = 1310;
            if (negative) dev = static_cast<Word16>(-dev);
        }
    }
}

// A SID frame: the previous parameters become the interpolation start, a
// valid update is dequantised, and the gain predictors are set to the
// comfort-noise energy.
void take_sid(dtx_decState* st, D_plsfState* lsfState, gc_predState* predState, const Word16 parm[]) {
    std::copy(st->lsp, st->lsp + M, st->lsp_old);
    st->old_log_en = st->log_en;

    if (st->valid_data != 0) {
        // The division works for since_last_sid < 32 only: interpolate over at most 32 frames.
        Word16 tmp_int_length = st->since_last_sid;
        st->since_last_sid = 0;
        if (sub(tmp_int_length, 32) > 0) tmp_int_length = 32;
        if (sub(tmp_int_length, 2) >= 0) {
            st->true_sid_period_inv = div_s(1 << 10, shl(tmp_int_length, 10));
        } else {
            st->true_sid_period_inv = 1 << 14;  // 0.5
        }

        Init_D_plsf_3(lsfState, parm[0]);
        D_plsf_3(lsfState, MODE_SID, 0, &parm[1], st->lsp);
        std::fill(lsfState->past_r_q, lsfState->past_r_q + M, Word16{0});  // for the next speech frame

        Word16 log_en_index = parm[4];
        st->log_en = shl(log_en_index, 11 - 2);  // index/4 in Q11
        st->log_en = sub(st->log_en, 2560 * 2);  // minus 2.5
        if (log_en_index == 0) st->log_en = MIN_16;  // index 0 means silence

        // No interpolation after a reset or for an update right after speech.
        if (st->data_updated == 0 || st->dtxGlobalState == SPEECH) {
            std::copy(st->lsp, st->lsp + M, st->lsp_old);
            st->old_log_en = st->log_en;
        }
    }

    Word16 ma_pred_init = sub(shr(st->log_en, 1), 9000);
    if (ma_pred_init > 0) ma_pred_init = 0;
    if (sub(ma_pred_init, -14436) < 0) ma_pred_init = -14436;
    for (Word16& e : predState->past_qua_en) e = ma_pred_init;

    // 12.2 kbit/s keeps its energies in the log2 domain: divide by 20*log10(2).
    ma_pred_init = mult(5443, ma_pred_init);
    for (Word16& e : predState->past_qua_en_MR122) e = ma_pred_init;
}

}  // namespace

void dtx_dec_reset(dtx_decState* st) {
    st->since_last_sid = 0;
    st->true_sid_period_inv = 1 << 13;
    st->log_en = 3500;
    st->old_log_en = 3500;
    st->L_pn_seed_rx = PN_INITIAL_SEED;

    std::copy(lsp_init_data_Q15, lsp_init_data_Q15 + M, st->lsp);
    std::copy(lsp_init_data_Q15, lsp_init_data_Q15 + M, st->lsp_old);

    st->lsf_hist_ptr = 0;
    st->log_pg_mean = 0;
    st->log_en_hist_ptr = 0;

    for (int i = 0; i < DTX_HIST_SIZE; i++) std::copy(mean_lsf_5, mean_lsf_5 + M, &st->lsf_hist[i * M]);
    std::fill(st->lsf_hist_mean, st->lsf_hist_mean + LSF_HIST_LEN, Word16{0});

    for (Word16& e : st->log_en_hist) e = st->log_en;

    st->log_en_adjust = 0;
    st->dtxHangoverCount = DTX_HANG_CONST;
    st->decAnaElapsedCount = 32767;
    st->sid_frame = 0;
    st->valid_data = 0;
    st->dtxHangoverAdded = 0;
    // A decoder starts as if in a comfort-noise period: missing frames at
    // the start give comfort noise, not concealed speech.
    st->dtxGlobalState = DTX;
    st->data_updated = 0;
}

void dtx_dec(dtx_decState* st, Word16* mem_syn, D_plsfState* lsfState, gc_predState* predState,
             Cb_gain_averageState* averState, DTXStateType new_state, AmrMode mode, Word16 parm[], Word16 synth[],
             Word16 A_t[]) {
    if (st->dtxHangoverAdded != 0 && st->sid_frame != 0) start_from_speech_history(st, mode);

    if (st->sid_frame != 0) take_sid(st, lsfState, predState, parm);

    // log_en_adjust = 0.9 * log_en_adjust + 0.1 * adjustment of the mode (Q11)
    st->log_en_adjust = add(mult(st->log_en_adjust, 29491), shr(mult(shl(dtx_log_en_adjust[mode], 5), 3277), 5));

    // Interpolation factor between the previous and the latest SID, at most 1.
    Word16 int_fac = shl(add(1, st->since_last_sid), 10);  // Q10
    int_fac = mult(int_fac, st->true_sid_period_inv);
    if (sub(int_fac, 1024) > 0) int_fac = 1024;
    int_fac = shl(int_fac, 4);  // Q14

    Word32 L_log_en_int = L_mult(int_fac, st->log_en);  // Q26
    Word16 lsp_int[M];
    for (Word16 i = 0; i < M; i++) lsp_int[i] = mult(int_fac, st->lsp[i]);  // Q14

    int_fac = sub(16384, int_fac);  // 1 - k
    L_log_en_int = L_mac(L_log_en_int, int_fac, st->old_log_en);
    for (Word16 i = 0; i < M; i++) {
        lsp_int[i] = add(lsp_int[i], mult(int_fac, st->lsp_old[i]));
        lsp_int[i] = shl(lsp_int[i], 1);  // Q15
    }

    // Amount of LSF dithering: more for flat spectra (low prediction gain).
    Word16 lsf_variab_factor = sub(st->log_pg_mean, 2457);             // minus 0.6 in Q12
    lsf_variab_factor = sub(4096, mult(lsf_variab_factor, 9830));      // 1 - 0.3 * that
    if (sub(lsf_variab_factor, 4096) > 0) lsf_variab_factor = 4096;
    if (lsf_variab_factor < 0) lsf_variab_factor = 0;
    lsf_variab_factor = shl(lsf_variab_factor, 3);  // Q15

    Word16 lsf_variab_index = pseudonoise(&st->L_pn_seed_rx, 3);

    Word16 lsf_int[M];
    Word16 lsf_int_variab[M];
    Lsp_lsf(lsp_int, lsf_int, M);
    std::copy(lsf_int, lsf_int + M, lsf_int_variab);
    for (Word16 i = 0; i < M; i++) {
        lsf_int_variab[i] =
            add(lsf_int_variab[i], mult(lsf_variab_factor, st->lsf_hist_mean[i + lsf_variab_index * M]));
    }

    Reorder_lsf(lsf_int, LSF_GAP, M);
    Reorder_lsf(lsf_int_variab, LSF_GAP, M);

    // The speech decoder resumes from the undithered LSFs.
    std::copy(lsf_int, lsf_int + M, lsfState->past_lsf_q);

    Word16 lsp_int_variab[M];
    Lsf_lsp(lsf_int, lsp_int, M);
    Lsf_lsp(lsf_int_variab, lsp_int_variab, M);

    // The undithered filter sets the level and feeds the post-filter, the
    // dithered one synthesises, so high frequencies keep a steady level.
    Word16 acoeff[MP1];
    Word16 acoeff_variab[MP1];
    Lsp_Az(lsp_int, acoeff);
    Lsp_Az(lsp_int_variab, acoeff_variab);
    for (int k = 0; k < 4; k++) std::copy(acoeff, acoeff + MP1, &A_t[k * MP1]);

    // Prediction gain of the filter from its reflection coefficients.
    Word16 refl[M];
    A_Refl(&acoeff[1], refl);
    Word16 pred_err = MAX_16;
    for (Word16 i = 0; i < M; i++) pred_err = mult(pred_err, sub(MAX_16, mult(refl[i], refl[i])));

    Word16 log_pg_e, log_pg_m;
    Log2(L_deposit_l(pred_err), &log_pg_e, &log_pg_m);
    Word16 log_pg = shl(sub(log_pg_e, 15), 12);  // Q12
    log_pg = shr(sub(0, add(log_pg, shr(log_pg_m, 15 - 12))), 1);
    st->log_pg_mean = add(mult(29491, st->log_pg_mean), mult(3277, log_pg));

    // Excitation level: interpolated energy + 4, less the prediction gain,
    // plus the mode's level adjustment.
    L_log_en_int = L_shr(L_log_en_int, 10);  // Q16
    L_log_en_int = L_add(L_log_en_int, 4 * 65536L);
    L_log_en_int = L_sub(L_log_en_int, L_shl(L_deposit_l(log_pg), 4));
    L_log_en_int = L_add(L_log_en_int, L_shl(L_deposit_l(st->log_en_adjust), 5));

    Word16 log_en_int_e = extract_h(L_log_en_int);
    Word16 log_en_int_m = extract_l(L_shr(L_sub(L_log_en_int, L_deposit_h(log_en_int_e)), 1));
    Word16 level = extract_l(Pow2(log_en_int_e, log_en_int_m));  // Q4

    for (Word16 i = 0; i < 4; i++) {
        Word16 ex[L_SUBFR];
        build_CN_code(&st->L_pn_seed_rx, ex);
        for (Word16 j = 0; j < L_SUBFR; j++) ex[j] = mult(level, ex[j]);
        Syn_filt(acoeff_variab, ex, &synth[i * L_SUBFR], L_SUBFR, mem_syn, 1);
    }

    // Code-gain averaging starts afresh after comfort noise.
    averState->hangVar = 20;
    averState->hangCount = 0;

    if (new_state == DTX_MUTE) {
        // No SID for a long time: fade the comfort noise out step by step.
        Word16 tmp_int_length = st->since_last_sid;
        if (sub(tmp_int_length, 32) > 0) tmp_int_length = 32;
        if (tmp_int_length <= 0) tmp_int_length = 8;  // guard the division
        st->true_sid_period_inv = div_s(1 << 10, shl(tmp_int_length, 10));

        st->since_last_sid = 0;
        std::copy(st->lsp, st->lsp + M, st->lsp_old);
        st->old_log_en = st->log_en;
        // Minus 1/8, i.e. -0.75 dB, down to a floor of 0 (as the reference
        // decoder fades), which the noise then keeps until the next SID.
        st->log_en = sub(st->log_en, 256);
        if (st->log_en < 0) st->log_en = 0;
    }

    // The interpolation restarts whenever the parameters were renewed.
    if (st->sid_frame != 0 && (st->valid_data != 0 || (st->valid_data == 0 && st->dtxHangoverAdded != 0))) {
        st->since_last_sid = 0;
        st->data_updated = 1;
    }
}

void dtx_dec_activity_update(dtx_decState* st, Word16 lsf[], Word16 frame[]) {
    st->lsf_hist_ptr = add(st->lsf_hist_ptr, M);
    if (sub(st->lsf_hist_ptr, LSF_HIST_LEN) == 0) st->lsf_hist_ptr = 0;
    std::copy(lsf, lsf + M, &st->lsf_hist[st->lsf_hist_ptr]);

    Word32 L_frame_en = energy_sum(frame, L_FRAME);

    Word16 log_en_e, log_en_m;
    Log2(L_frame_en, &log_en_e, &log_en_m);
    Word16 log_en = shl(log_en_e, 10);  // Q10
    log_en = add(log_en, shr(log_en_m, 15 - 10));
    log_en = sub(log_en, 8521);  // divide by L_FRAME: minus log2(160)

    // Stored in Q10 and read as Q11: half the log energy, i.e. log2 of the amplitude.
    st->log_en_hist_ptr = add(st->log_en_hist_ptr, 1);
    if (sub(st->log_en_hist_ptr, DTX_HIST_SIZE) == 0) st->log_en_hist_ptr = 0;
    st->log_en_hist[st->log_en_hist_ptr] = log_en;
}

DTXStateType rx_dtx_handler(dtx_decState* st, ReceiveFrameType frame_type) {
    const bool sid = frame_type == SID_FIRST || frame_type == SID_UPDATE || frame_type == SID_BAD;
    const bool in_dtx = st->dtxGlobalState == DTX || st->dtxGlobalState == DTX_MUTE;
    const bool no_speech = frame_type == NO_DATA || frame_type == SPEECH_BAD || frame_type == ONSET;

    DTXStateType newState;
    if (sid || (in_dtx && no_speech)) {
        newState = DTX;

        // Once muted, only a SID update (or speech) ends the muting.
        if (st->dtxGlobalState == DTX_MUTE &&
            (frame_type == SID_BAD || frame_type == SID_FIRST || frame_type == ONSET || frame_type == NO_DATA)) {
            newState = DTX_MUTE;
        }

        // since_last_sid is reset only when dtx_dec takes new parameters, so a
        // late SID_UPDATE must not be muted here.
        st->since_last_sid = add(st->since_last_sid, 1);
        if (frame_type != SID_UPDATE && sub(st->since_last_sid, DTX_MAX_EMPTY_THRESH) > 0) newState = DTX_MUTE;
    } else {
        newState = SPEECH;
        st->since_last_sid = 0;
    }

    // The first comfort-noise data restarts the count of frames since the
    // encoder's last hangover analysis (it may have been handed over).
    if (st->data_updated == 0 && frame_type == SID_UPDATE) st->decAnaElapsedCount = 0;

    // Follow the encoder's hangover, to know when it added one.
    st->decAnaElapsedCount = add(st->decAnaElapsedCount, 1);
    st->dtxHangoverAdded = 0;

    DTXStateType encState;
    if (sid || frame_type == ONSET || frame_type == NO_DATA) {
        // A missing frame during speech was most likely speech at the encoder.
        encState = (frame_type == NO_DATA && newState == SPEECH) ? SPEECH : DTX;
    } else {
        encState = SPEECH;
    }

    if (encState == SPEECH) {
        st->dtxHangoverCount = DTX_HANG_CONST;
    } else if (sub(st->decAnaElapsedCount, DTX_ELAPSED_FRAMES_THRESH) > 0) {
        st->dtxHangoverAdded = 1;
        st->decAnaElapsedCount = 0;
        st->dtxHangoverCount = 0;
    } else if (st->dtxHangoverCount == 0) {
        st->decAnaElapsedCount = 0;
    } else {
        st->dtxHangoverCount = sub(st->dtxHangoverCount, 1);
    }

    if (newState != SPEECH) {
        // A SID_FIRST carries no parameters but, after a hangover, starts
        // comfort noise from the speech history; a SID_BAD keeps the old data.
        st->sid_frame = 0;
        st->valid_data = 0;
        if (frame_type == SID_FIRST) {
            st->sid_frame = 1;
        } else if (frame_type == SID_UPDATE) {
            st->sid_frame = 1;
            st->valid_data = 1;
        } else if (frame_type == SID_BAD) {
            st->sid_frame = 1;
            st->dtxHangoverAdded = 0;
        }
    }
    return newState;
}

}  // namespace amrnb
