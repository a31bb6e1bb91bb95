// The AMR-WB frame decoder: parameters -> 12.8 kHz excitation and synthesis
// -> 16 kHz speech with the generated high band; and the public interface.
#include <new>

#include "amrwb/amrwb.h"
#include "dtx.h"
#include "excitation.h"
#include "filters.h"
#include "fixed_point/oper_32b.h"
#include "isf.h"

namespace amrwb {

namespace {

// Decodes a frame by reading its parameters through one bit pointer that moves on with each read,
// so the order of the reads is the bitstream format. decode_frame settles the receive state and
// bad-frame flags, then either synthesises comfort noise and returns, or decodes the ISFs and, per
// subframe, lag, code and gains into an excitation. Both paths end in synthesis, which filters,
// upsamples and adds the high band. DecoderState carries the memories between calls, and
// Reset_decoder must fill it first. The public functions add a fallback mode and cut the output to
// 14 bits.
constexpr Word16 NBBITS_7k = 132, NBBITS_9k = 177, NBBITS_12k = 253, NBBITS_14k = 285, NBBITS_16k = 317,
                 NBBITS_18k = 365, NBBITS_20k = 397, NBBITS_24k = 477;
constexpr Word16 PREEMPH_FAC = 22282;  // 0.68
constexpr Word16 PIT_SHARP = 27853;    // 0.85

}  // namespace

struct DecoderState {
    // Past excitation at the scale Q_old; the two must change together.
    Word16 old_exc[PIT_MAX + L_INTERPOL];
    Word16 ispold[M];
    Word16 isfold[M];
    Word16 isf_buf[L_MEANBUF * M];
    Word16 past_isfq[M];
    Word16 tilt_code;
    Word16 Q_old;
    // Scale limits from the last four subframes, newest first; the smallest caps the next Q_new.
    Word16 Qsubfr[4];
    Word32 L_gc_thres;
    Word16 mem_syn_hi[M];
    Word16 mem_syn_lo[M];
    Word16 mem_deemph;
    Word16 mem_sig_out[6];
    Word16 mem_oversamp[2 * L_FILT];
    // Sized for the order-M16k filter of 6.60; the order-M filter of the other modes uses the last
    // M entries.
    Word16 mem_syn_hf[M16k];
    Word16 mem_hf[L_FIR - 1];
    Word16 mem_hf3[L_FIR - 1];
    Word16 seed;   // concealment noise
    Word16 seed2;  // high-band noise
    Word16 seed3;  // lag concealment
    Word16 old_T0;
    Word16 old_T0_frac;
    // Lags of good subframes only, newest first.
    Word16 lag_hist[LAG_HIST];
    Word16 dec_gain[DEC_GAIN_MEM];
    Word16 disp_mem[8];
    Word16 mem_hp400[6];
    Word16 prev_bfi;
    // Concealment state 0 to 6: up one per bad frame, halved per good one.
    Word16 state;
    Word16 first_frame;
    DtxDecoder dtx;
    // Good speech frames in a row whose VAD flag was 0.
    Word16 vad_hist;
};

namespace {

// T is deduced from both arguments, so the value must have the array's element type, hence
// Word16{0} in the calls.
template <typename T, int N>
void fill(T (&a)[N], T v) {
    for (int i = 0; i < N; i++) a[i] = v;
}

// reset_all 0: only the excitation memories (after a comfort-noise frame).
void Reset_decoder(DecoderState* st, bool reset_all) {
    fill(st->old_exc, Word16{0});
    fill(st->past_isfq, Word16{0});
    st->old_T0_frac = 0;
    st->old_T0 = 64;
    st->first_frame = 1;
    st->L_gc_thres = 0;
    st->tilt_code = 0;
    fill(st->disp_mem, Word16{0});
    // Zeroed excitation fits any scale, so the highest is taken, and the past subframes then set
    // no tighter limit than Q_MAX.
    st->Q_old = Q_MAX;
    fill(st->Qsubfr, Q_MAX);
    // After comfort noise the filter memories, seeds, ISF history and DTX state must run on, or
    // the signal would jump and the noise period would be forgotten.
    if (!reset_all) return;
    Init_D_gain2(st->dec_gain);
    fill(st->mem_oversamp, Word16{0});
    fill(st->mem_sig_out, Word16{0});
    fill(st->mem_hf, Word16{0});
    fill(st->mem_hf3, Word16{0});
    fill(st->mem_hp400, Word16{0});
    fill(st->lag_hist, Word16{64});
    for (int i = 0; i < M; i++) {
        st->ispold[i] = isp_init_Q15[i];
        st->isfold[i] = isf_init[i];
    }
    for (int k = 0; k < L_MEANBUF; k++)
        for (int i = 0; i < M; i++) st->isf_buf[k * M + i] = isf_init[i];
    st->mem_deemph = 0;
    st->seed = 21845;
    st->seed2 = 21845;
    st->seed3 = 21845;
    st->state = 0;
    st->prev_bfi = 0;
    fill(st->mem_syn_hf, Word16{0});
    fill(st->mem_syn_hi, Word16{0});
    fill(st->mem_syn_lo, Word16{0});
    dtx_dec_reset(&st->dtx);
    st->vad_hist = 0;
}

// 2 sqrt(ener_exc / ener_hf) in Q31, clipped to MAX_32, from the noise's
// energy (ener_hf, at most ener_exc) and the excitation's, each with its exponent.
Word32 noise_scale(Word16 ener_hf, Word16 exp_hf, Word16 ener_exc, Word16 exp_exc) {
    // div_s needs ener_hf no larger than ener_exc. The inverse root turns this ratio round, and
    // the extra 1 in the final shift doubles it: noise 16 times as strong as the excitation gives
    // 2 / 4 = 0.5.
    Word32 L_tmp = L_deposit_h(div_s(ener_hf, ener_exc));
    Word16 exp = sub(exp_hf, exp_exc);
    Isqrt_n(&L_tmp, &exp);
    return L_shl(L_tmp, add(exp, 1));
}

// One subframe of 12.8 kHz excitation (Q_new) to 80 samples at 16 kHz,
// with the high band: noise shaped by the LP filter, scaled by the tilt of
// the synthesis (or by the sent gain at 23.85 kbit/s).
void synthesis(const Word16 Aq[], Word16 exc[], Word16 Q_new, Word16 synth16k[], Word16 hf_gain_index,
               Word16 HfIsf[], Word16 nb_bits, Word16 newDTXState, DecoderState* st, Word16 bfi) {
    // The first M entries hold the last outputs of the previous subframe, so the recursive filter
    // can look back from index M.
    Word16 synth_hi[M + L_SUBFR], synth_lo[M + L_SUBFR];
    Word16 synth[L_SUBFR];
    Word16 HF[L_SUBFR16k];
    Word16 Ap[M16k + 1];
    Word16 HfA[M16k + 1];
    Word16 exp, exp_ener, tmp;

    for (int i = 0; i < M; i++) {
        synth_hi[i] = st->mem_syn_hi[i];
        synth_lo[i] = st->mem_syn_lo[i];
    }
    Syn_filt_32(Aq, M, exc, Q_new, synth_hi + M, synth_lo + M, L_SUBFR);
    for (int i = 0; i < M; i++) {
        st->mem_syn_hi[i] = synth_hi[i + L_SUBFR];
        st->mem_syn_lo[i] = synth_lo[i + L_SUBFR];
    }
    Word16 synth400[L_SUBFR];  // synth through the 400 Hz high-pass, for the tilt below
    Deemph_HP50_HP400(synth_hi + M, synth_lo + M, PREEMPH_FAC, synth, synth400, L_SUBFR, &st->mem_deemph,
                      st->mem_sig_out, st->mem_hp400);
    Oversamp_16k(synth, L_SUBFR, synth16k, st->mem_oversamp);

    // White noise at the energy of the excitation
    random_signal(HF, L_SUBFR16k, &st->seed2, 3);
    // Makes room for the sum of squares. This changes the caller's buffer, so it must follow the
    // synthesis filter, and Q_new drops by 3 to match.
    Scale_sig(exc, L_SUBFR, -3);
    Q_new = sub(Q_new, 3);
    Word16 ener = extract_h(Dot_product12(exc, exc, L_SUBFR, &exp_ener));
    const bool zero = exp_ener == 0;  // the energy's sum is its starting 1: every sample 0
    // Energy is a square, so the scale counts twice: Q_new 2 takes 4 off the exponent.
    exp_ener = sub(exp_ener, add(Q_new, Q_new));
    tmp = extract_h(Dot_product12(HF, HF, L_SUBFR16k, &exp));
    // Halving the mantissa and raising the exponent keeps the value but meets the order
    // noise_scale needs: 0x6000 against 0x5000 becomes 0x3000.
    if (tmp > ener) {
        tmp = shr(tmp, 1);
        exp = add(exp, 1);
    }
    Word32 L_tmp = noise_scale(tmp, exp, ener, exp_ener);
    // An excitation of zeros (a muted subframe's, or a good one's whose code
    // gain the limit after a loss took to 0) still gets noise as loud as if
    // its energy were 2^32 higher, unless that scale clips: then it is the
    // zero excitation's (as the reference decodes them).
    if (zero) {
        const Word32 louder = noise_scale(tmp, exp, ener, add(exp_ener, 32));
        if (louder != MAX_32) L_tmp = louder;
    }
    tmp = extract_h(L_tmp);  // 2 * sqrt(ener_exc / ener_hf)
    mult_signal(HF, HF, tmp, L_SUBFR16k);

    // Tilt of the synthesis (1 voiced, -1 unvoiced), above 400 Hz
    // The energy's chain from 1 has nonnegative terms: energy_sum plus 1.
    // When it does not saturate, no partial sum of the correlation's chain
    // can (each is at most 1 + 2 sum|x[i] x[i-1]|, at most the energy by
    // Cauchy-Schwarz): then that is the plain sum too.
    const Word32 energy = energy_sum(synth400, L_SUBFR);
    L_tmp = L_add(energy, 1);
    exp = norm_l(L_tmp);
    // The same shift is used for the correlation below, so that their ratio is unchanged.
    ener = extract_h(L_shl(L_tmp, exp));
    if (energy != MAX_32) {
        Word32 corr = 0;
        for (int i = 1; i < L_SUBFR; i++) corr += synth400[i] * synth400[i - 1];
        L_tmp = 1 + 2 * corr;
    } else {
        // With a saturated energy the correlation may saturate too, and then the result depends on
        // clipping after each term, so the sum keeps the step-by-step form.
        L_tmp = 1;
        for (int i = 1; i < L_SUBFR; i++) L_tmp = L_mac(L_tmp, synth400[i], synth400[i - 1]);
    }
    tmp = extract_h(L_shl(L_tmp, exp));
    // A negative or zero tilt counts as 0, which also keeps the numerator valid for div_s.
    const Word16 fac = tmp > 0 ? div_s(tmp, ener) : 0;

    // Noise energy after the tilt: -14 dB voiced ... 0 dB noise
    const Word16 gain1 = sub(32767, fac);
    // 20480 is 0.625, so with the doubling below this is 1.25 * (1 - fac), saturated: fac 0 gives
    // 32767, fac 16384 gives 20478, about 0.625.
    Word16 gain2 = mult(sub(32767, fac), 20480);
    gain2 = shl(gain2, 1);
    // The weights act as a switch, not a blend: gain2 applies once the last good speech frame had
    // VAD flag 0, gain1 otherwise.
    const Word16 weight1 = st->vad_hist > 0 ? 0 : 32767;
    const Word16 weight2 = st->vad_hist > 0 ? 32767 : 0;
    tmp = mult(weight1, gain1);
    tmp = add(tmp, mult(weight2, gain2));
    // Makes up for the loss in multiplying by 32767, which turns 16384 into 16383.
    if (tmp != 0) tmp = add(tmp, 1);
    Word16 HP_est_gain = tmp;
    if (HP_est_gain < 3277) HP_est_gain = 3277;  // 0.1

    // The sent gain is used only when the frame is good; a bad 23.85 frame falls back to the
    // estimate from the tilt.
    if (nb_bits >= NBBITS_24k && bfi == 0) {
        const Word16 HF_corr_gain = HP_gain_Q15[hf_gain_index];
        for (int i = 0; i < L_SUBFR16k; i++) HF[i] = shl(mult(HF[i], HF_corr_gain), 1);
    } else {
        mult_signal(HF, HF, HP_est_gain, L_SUBFR16k);
    }

    // At 6.60 the envelope of the high band comes from the ISFs extended in place to order M16k,
    // so the caller must refill HfIsf for each subframe.
    if (nb_bits <= NBBITS_7k && newDTXState == SPEECH) {
        Isf_Extrapolation(HfIsf);
        Isp_Az(HfIsf, HfA, M16k, 0);
        Weight_a(HfA, Ap, 29491, M16k);  // 0.9
        Syn_filt(Ap, M16k, HF, HF, L_SUBFR16k, st->mem_syn_hf, 1);
    } else {
        // Noise of 4.8-5.6 kHz shaped as 6-7 kHz
        Weight_a(Aq, Ap, 19661, M);  // 0.6
        // The offset leaves the newest M outputs at the end of the memory, where the order-M16k
        // filter also expects them.
        Syn_filt(Ap, M, HF, HF, L_SUBFR16k, st->mem_syn_hf + (M16k - M), 1);
    }
    Filt_6k_7k(HF, L_SUBFR16k, st->mem_hf);
    if (nb_bits >= NBBITS_24k) Filt_7k(HF, L_SUBFR16k, st->mem_hf3);
    for (int i = 0; i < L_SUBFR16k; i++) synth16k[i] = add(synth16k[i], HF[i]);
}

// The pitch lag of a subframe from its index (pit_flag 0: absolute).
void decode_lag(Word16 index, Word16 nb_bits, bool absolute, Word16* T0, Word16* T0_frac, Word16* T0_min,
                Word16* T0_max) {
    // An absolute index also sets the search window; a relative one reads T0_min, so an absolute
    // subframe must come first.
    if (absolute) {
        if (nb_bits <= NBBITS_9k) {
            // Half-sample steps, with the fraction kept in quarters: index 5 gives PIT_MIN + 2 and
            // remainder 1, doubled to 2. From the limit on, lags are whole and continue at
            // PIT_FR1_8b.
            if (index < (PIT_FR1_8b - PIT_MIN) * 2) {
                *T0 = add(PIT_MIN, shr(index, 1));
                *T0_frac = sub(index, shl(sub(*T0, PIT_MIN), 1));
                *T0_frac = shl(*T0_frac, 1);
            } else {
                *T0 = add(index, PIT_FR1_8b - (PIT_FR1_8b - PIT_MIN) * 2);
                *T0_frac = 0;
            }
        } else if (index < (PIT_FR2 - PIT_MIN) * 4) {
            *T0 = add(PIT_MIN, shr(index, 2));
            *T0_frac = sub(index, shl(sub(*T0, PIT_MIN), 2));
        } else if (index < (PIT_FR2 - PIT_MIN) * 4 + (PIT_FR1_9b - PIT_FR2) * 2) {
            // Rebased so that the first index of this range gives PIT_FR2 exactly; above it the
            // steps are halves, then whole samples.
            index = sub(index, (PIT_FR2 - PIT_MIN) * 4);
            *T0 = add(PIT_FR2, shr(index, 1));
            *T0_frac = sub(index, shl(sub(*T0, PIT_FR2), 1));
            *T0_frac = shl(*T0_frac, 1);
        } else {
            *T0 = add(index, PIT_FR1_9b - (PIT_FR2 - PIT_MIN) * 4 - (PIT_FR1_9b - PIT_FR2) * 2);
            *T0_frac = 0;
        }
        *T0_min = sub(*T0, 8);
        // The window spans 16 lags, the reach of a relative index: 5 bits in halves or 6 bits in
        // quarters. Lag 100 gives 92 to 107 when no limit is hit.
        if (*T0_min < PIT_MIN) *T0_min = PIT_MIN;
        *T0_max = add(*T0_min, 15);
        // Moves the window down instead of cutting it, so that no relative index can pass PIT_MAX.
        if (*T0_max > PIT_MAX) {
            *T0_max = PIT_MAX;
            *T0_min = sub(*T0_max, 15);
        }
    } else if (nb_bits <= NBBITS_9k) {
        *T0 = add(*T0_min, shr(index, 1));
        *T0_frac = sub(index, shl(sub(*T0, *T0_min), 1));
        *T0_frac = shl(*T0_frac, 1);
    } else {
        *T0 = add(*T0_min, shr(index, 2));
        *T0_frac = sub(index, shl(sub(*T0, *T0_min), 2));
    }
}

// The algebraic code of a subframe, reading its indices.
void decode_code(Word16 nb_bits, const Word16** prms, Word16 code[L_SUBFR]) {
    Word16 ind[8];
    if (nb_bits <= NBBITS_7k) {
        // The lowest mode sends a single 12-bit index for the whole code.
        dec_acelp_2p_in_64(Serial_parm(12, prms), code);
        return;
    }
    static constexpr Word16 widths[7][8] = {
        {5, 5, 5, 5},     {9, 9, 9, 9},        {13, 13, 9, 9},       {13, 13, 13, 13},
        {2, 2, 2, 2, 14, 14, 14, 14}, {10, 10, 2, 2, 10, 10, 14, 14}, {11, 11, 11, 11, 11, 11, 11, 11}};
    // Each total is the sum of its row in widths, for example 13 + 13 + 9 + 9 = 44; the two tables
    // must be changed together.
    static constexpr Word16 code_bits[7] = {20, 36, 44, 52, 64, 72, 88};
    int k;
    if (nb_bits <= NBBITS_9k) k = 0;
    else if (nb_bits <= NBBITS_12k) k = 1;
    else if (nb_bits <= NBBITS_14k) k = 2;
    else if (nb_bits <= NBBITS_16k) k = 3;
    else if (nb_bits <= NBBITS_18k) k = 4;
    else if (nb_bits <= NBBITS_20k) k = 5;
    else k = 6;
    // The first four rows hold four indices; their other entries are zero and must not be read as
    // parameters.
    const int n = k < 4 ? 4 : 8;
    for (int i = 0; i < n; i++) ind[i] = Serial_parm(widths[k][i], prms);
    dec_acelp_4p_in_64(ind, code_bits[k], code);
}

}  // namespace

void decode_frame(DecoderState* st, Word16 mode, const Word16* bits, Word16 frame_type, Word16 synth16k[L_FRAME16k]) {
    Word16 old_exc[L_FRAME + PIT_MAX + L_INTERPOL + 1];  // + 1: the last subframe's prediction writes L_SUBFR + 1 samples
    Word16 Aq[NB_SUBFR * (M + 1)];
    Word16 ispnew[M];
    Word16 isf[M];
    Word16 code[L_SUBFR];
    Word16 code2[L_SUBFR];
    Word16 exc2[L_FRAME];
    Word16 excp[L_SUBFR];
    Word16 isf_tmp[M];
    Word16 HfIsf[M16k];
    Word16 ind[8];
    Word16 stab_fac = 0, Q_new = 0;
    Word16 T0 = 0, T0_frac = 0, T0_min = 0, T0_max = 0;
    Word16 gain_pit = 0, gain_code, gain_code_lo;
    Word32 L_tmp, L_gain_code = 0;
    // Points at the local copy of the parameter, so reading moves this pointer and not the
    // caller's.
    const Word16** prms = &bits;

    const Word16 nb_bits = mode_layout[mode].bits;
    const Word16 newDTXState = rx_dtx_handler(&st->dtx, static_cast<Word16>(frame_type));
    // Comfort-noise parameters are read here, before any speech parameter, and give both the
    // excitation and the ISFs.
    if (newDTXState != SPEECH) dtx_dec(&st->dtx, exc2, newDTXState, isf, prms);

    Word16 bfi, unusable_frame;
    if (frame_type == AMRWB_SPEECH_DEGRADED) {
        bfi = 1;  // the bits are still used
        unusable_frame = 0;
    } else if (frame_type == AMRWB_NO_DATA || frame_type == AMRWB_SPEECH_LOST || frame_type == AMRWB_SPEECH_BAD) {
        bfi = 1;
        unusable_frame = 1;
    } else {
        bfi = 0;
        unusable_frame = 0;
    }
    if (bfi != 0) {
        st->state = add(st->state, 1);
        if (st->state > 6) st->state = 6;
    } else {
        // Recovery is gradual: from state 6, good frames lead to 3, 1 and 0.
        st->state = shr(st->state, 1);
    }
    // First speech frame after comfort noise: concealment state 5, muted
    // when the noise had been muted.
    if (st->dtx.dtxGlobalState == DTX) {
        // dtxGlobalState is assigned at the end of both paths, so here it still tells how the
        // previous frame was decoded.
        st->state = 5;
        st->prev_bfi = 0;
    } else if (st->dtx.dtxGlobalState == DTX_MUTE) {
        st->state = 5;
        st->prev_bfi = 1;
    }
    if (newDTXState == SPEECH) {
        const Word16 vad_flag = Serial_parm(1, prms);
        // The flag is read in bad frames too, to keep the bit position right, but only a good
        // frame may change the count.
        if (bfi == 0) st->vad_hist = vad_flag == 0 ? add(st->vad_hist, 1) : 0;
    }

    if (newDTXState != SPEECH) {  // comfort noise
        Isf_isp(isf, ispnew, M);
        // One filter serves all four subframes; only the ISFs for the high band are interpolated.
        Isp_Az(ispnew, Aq, M, 1);
        for (int i = 0; i < M; i++) isf_tmp[i] = st->isfold[i];
        for (int i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR) {
            const int j = i_subfr >> 6;
            for (int i = 0; i < M; i++) {
                // Moves from the previous frame's ISFs to the new ones by the subframe's fraction.
                L_tmp = L_mult(isf_tmp[i], sub(32767, interpol_frac_Q15[j]));
                L_tmp = L_mac(L_tmp, isf[i], interpol_frac_Q15[j]);
                HfIsf[i] = round_fx(L_tmp);
            }
            // The excitation is unscaled, hence Q_new 0. Output offsets grow by 5/4, so subframe
            // offset 128 lands at sample 160. The gain index 1 matters only at 23.85.
            synthesis(Aq, &exc2[i_subfr], 0, &synth16k[i_subfr * 5 / 4], 1, HfIsf, nb_bits, newDTXState, st, bfi);
        }
        // Comfort noise leaves no pitch history for later speech, so the excitation memories are
        // cleared, and first_frame makes the next speech frame start its interpolation afresh.
        Reset_decoder(st, false);
        for (int i = 0; i < M; i++) st->isfold[i] = isf[i];
        st->prev_bfi = bfi;
        st->dtx.dtxGlobalState = newDTXState;
        return;
    }

    for (int i = 0; i < PIT_MAX + L_INTERPOL; i++) old_exc[i] = st->old_exc[i];
    // Negative indices from here reach the past excitation, as the long-term prediction requires.
    Word16* exc = old_exc + PIT_MAX + L_INTERPOL;

    if (nb_bits <= NBBITS_7k) {
        // The widths add up to 36 bits: 8 + 8 + 7 + 7 + 6.
        ind[0] = Serial_parm(8, prms);
        ind[1] = Serial_parm(8, prms);
        ind[2] = Serial_parm(7, prms);
        ind[3] = Serial_parm(7, prms);
        ind[4] = Serial_parm(6, prms);
        Dpisf_2s_36b(ind, isf, st->past_isfq, st->isfold, st->isf_buf, bfi);
    } else {
        // The widths add up to 46 bits: 8 + 8 + 6 + 7 + 7 + 5 + 5.
        ind[0] = Serial_parm(8, prms);
        ind[1] = Serial_parm(8, prms);
        ind[2] = Serial_parm(6, prms);
        ind[3] = Serial_parm(7, prms);
        ind[4] = Serial_parm(7, prms);
        ind[5] = Serial_parm(5, prms);
        ind[6] = Serial_parm(5, prms);
        Dpisf_2s_46b(ind, isf, st->past_isfq, st->isfold, st->isf_buf, bfi);
    }
    Isf_isp(isf, ispnew, M);
    // With no previous speech ISPs, both ends of the interpolation are the new ones, giving the
    // same filter throughout.
    if (st->first_frame != 0) {
        st->first_frame = 0;
        for (int i = 0; i < M; i++) st->ispold[i] = ispnew[i];
    }
    Int_isp(st->ispold, ispnew, interpol_frac_Q15, Aq);
    for (int i = 0; i < M; i++) st->ispold[i] = ispnew[i];

    // Stability of the LP filter from the ISF change
    L_tmp = 0;
    for (int i = 0; i < M - 1; i++) {
        const Word16 d = sub(isf[i], st->isfold[i]);
        L_tmp = L_mac(L_tmp, d, d);
    }
    Word16 tmp = extract_h(L_shl(L_tmp, 8));
    // 26214 is 0.8, and the last step doubles, so the factor is 1.25 minus the scaled distance,
    // clipped to 0 ... 1. No change gives 32767; a distance of 10240 gives 24578, about 0.75.
    tmp = mult(tmp, 26214);
    tmp = sub(20480, tmp);
    stab_fac = shl(tmp, 1);
    if (stab_fac < 0) stab_fac = 0;
    for (int i = 0; i < M; i++) {
        // The old ISFs are kept aside because the 6.60 high band still interpolates from them
        // after isfold is overwritten.
        isf_tmp[i] = st->isfold[i];
        st->isfold[i] = isf[i];
    }

    const Word16* p_Aq = Aq;
    for (int i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR) {
        // The third subframe restarts with an absolute lag, except at 6.60, where the other three
        // are relative to the first.
        const bool absolute = i_subfr == 0 || (i_subfr == 2 * L_SUBFR && nb_bits > NBBITS_7k);
        const Word16 index = Serial_parm(absolute ? (nb_bits <= NBBITS_9k ? 8 : 9) : (nb_bits <= NBBITS_9k ? 5 : 6), prms);
        decode_lag(index, nb_bits, absolute, &T0, &T0_frac, &T0_min, &T0_max);
        if (bfi != 0) {
            // Runs after the index has been read, so the bit position stays right; a lag from
            // concealment has no fraction.
            lagconc(&st->dec_gain[17], st->lag_hist, &T0, &st->old_T0, &st->seed3, unusable_frame);
            T0_frac = 0;
        }

        // Predicts one sample beyond the subframe, the right neighbour that the low-pass needs at
        // the last position.
        Pred_lt4(&exc[i_subfr], T0, T0_frac, L_SUBFR + 1);
        Word16 select;
        if (unusable_frame)
            select = 1;
        else if (nb_bits <= NBBITS_9k)
            select = 0;
        else
            select = Serial_parm(1, prms);
        if (select == 0) {  // low-pass filtered adaptive excitation
            // code serves only as scratch here; the algebraic code overwrites it below.
            lowpass_excitation(&exc[i_subfr], code);
            for (int i = 0; i < L_SUBFR; i++) exc[i + i_subfr] = code[i];
        }

        if (unusable_frame != 0) {
            // Noise replaces the pulses of an unusable frame, cut to an eighth of the 16-bit
            // range.
            for (int i = 0; i < L_SUBFR; i++) code[i] = shr(Random(&st->seed), 3);
        } else {
            decode_code(nb_bits, prms, code);
        }
        tmp = 0;
        // tilt_code still belongs to the previous subframe, and the filter starts from a zero
        // memory each time.
        Preemph(code, st->tilt_code, L_SUBFR, &tmp);
        tmp = T0;
        // Only three quarters rounds up: 60 3/4 becomes 61, while 60 2/4 stays 60.
        if (T0_frac > 2) tmp = add(tmp, 1);
        Pit_shrp(code, tmp, PIT_SHARP, L_SUBFR);

        const Word16 gain_index = Serial_parm(nb_bits <= NBBITS_9k ? 6 : 7, prms);
        D_gain2(gain_index, nb_bits <= NBBITS_9k ? 6 : 7, code, L_SUBFR, &gain_pit, &L_gain_code, bfi, st->prev_bfi,
                st->state, unusable_frame, st->vad_hist, st->dec_gain);

        // Scaling of the excitation (Q_new) from the past maxima and the gain
        tmp = st->Qsubfr[0];
        for (int i = 1; i < 4; i++)
            if (st->Qsubfr[i] < tmp) tmp = st->Qsubfr[i];
        if (tmp > Q_MAX) tmp = Q_MAX;
        Q_new = 0;
        L_tmp = L_gain_code;
        // Doubles the Q16 gain until it reaches 0x08000000 or the limit. A gain of 100,
        // 0x00640000, takes five steps, so Q_new is 5 and the rounded gain 3200. A zero gain runs
        // to the limit.
        while (L_tmp < 0x08000000 && Q_new < tmp) {
            L_tmp = L_shl(L_tmp, 1);
            Q_new = add(Q_new, 1);
        }
        gain_code = round_fx(L_tmp);
        // History and current subframe are brought to the new scale together, since the next
        // prediction reads across both.
        Scale_sig(exc + i_subfr - (PIT_MAX + L_INTERPOL), PIT_MAX + L_INTERPOL + L_SUBFR, sub(Q_new, st->Q_old));
        st->Q_old = Q_new;

        if (bfi == 0) {
            // Concealed lags stay out of the history, so later concealment rests on lags that were
            // really received.
            for (int i = 4; i > 0; i--) st->lag_hist[i] = st->lag_hist[i - 1];
            st->lag_hist[0] = T0;
            st->old_T0 = T0;
            st->old_T0_frac = 0;
        }

        for (int i = 0; i < L_SUBFR; i++) exc2[i] = exc[i_subfr + i];
        // Three bits of headroom for the energy in voice_factor, which is told of the shift by its
        // -3.
        Scale_sig(exc2, L_SUBFR, -3);
        Word16 pit_sharp = 0;
        if (nb_bits <= NBBITS_9k) {
            pit_sharp = shl(gain_pit, 1);
            // pit_sharp is the Q14 gain turned to Q15, so the enhancer needs a pitch gain above
            // 0.5; the same test guards the use of excp below.
            if (pit_sharp > 16384) {
                for (int i = 0; i < L_SUBFR; i++) {
                    tmp = mult(exc2[i], pit_sharp);
                    L_tmp = L_mult(tmp, gain_pit);
                    L_tmp = L_shr(L_tmp, 1);
                    excp[i] = round_fx(L_tmp);
                }
            }
        }
        const Word16 voice_fac = voice_factor(exc2, -3, gain_pit, code, gain_code, L_SUBFR);
        st->tilt_code = add(shr(voice_fac, 2), 8192);  // 0.5 voiced ... 0 unvoiced

        // Total excitation, kept for the adaptive codebook
        for (int i = 0; i < L_SUBFR; i++) exc2[i] = exc[i_subfr + i];
        // Overwrites the adaptive part, which exc2 has just saved. The enhancers below work on
        // exc2 and code only, so they never enter the codebook memory.
        mix_excitation(&exc[i_subfr], code, gain_code, &exc[i_subfr], gain_pit);
        const Word16 max = max_abs_s(&exc[i_subfr], L_SUBFR, 1);
        // Highest scale at which this subframe keeps one spare bit: a peak of 3000 can shift by 3,
        // so with Q_new 4 the limit is 6.
        tmp = sub(add(norm_s(max), Q_new), 1);
        st->Qsubfr[3] = st->Qsubfr[2];
        st->Qsubfr[2] = st->Qsubfr[1];
        st->Qsubfr[1] = st->Qsubfr[0];
        st->Qsubfr[0] = tmp;

        const Word16 disp_mode = nb_bits <= NBBITS_7k ? 0 : (nb_bits <= NBBITS_9k ? 1 : 2);
        // gain_code changes meaning here, from the gain scaled by Q_new to the high half of the
        // Q16 gain.
        L_Extract(L_gain_code, &gain_code, &gain_code_lo);  // Q16: gain_code is the integer gain
        Phase_dispersion(gain_code, gain_pit, code, disp_mode, st->disp_mem);

        // Noise enhancer: on noisy, stable segments the code gain moves
        // 1.5 dB a subframe towards its running threshold.
        tmp = sub(16384, shr(voice_fac, 1));
        // (1 - voice_fac) / 2 times the stability: fully voiced gives 0, which switches the
        // enhancer off; unvoiced and stable gives nearly 1.
        const Word16 fac = mult(stab_fac, tmp);
        L_tmp = L_gain_code;
        if (L_tmp < st->L_gc_thres) {
            // 6226 is 0.19, a rise of 1.5 dB; 27536 in the other branch is 0.84, a fall of the
            // same size. Neither may cross the threshold.
            L_tmp = L_add(L_tmp, Mpy_32_16(gain_code, gain_code_lo, 6226));
            if (L_tmp > st->L_gc_thres) L_tmp = st->L_gc_thres;
        } else {
            L_tmp = Mpy_32_16(gain_code, gain_code_lo, 27536);
            if (L_tmp < st->L_gc_thres) L_tmp = st->L_gc_thres;
        }
        st->L_gc_thres = L_tmp;
        // Must come before the next line, which replaces gain_code by the moved gain; the two are
        // then blended by fac.
        L_gain_code = Mpy_32_16(gain_code, gain_code_lo, sub(32767, fac));
        L_Extract(L_tmp, &gain_code, &gain_code_lo);
        L_gain_code = L_add(L_gain_code, Mpy_32_16(gain_code, gain_code_lo, fac));

        // Pitch enhancer: high-pass filtering of the code on voiced segments
        tmp = add(shr(voice_fac, 3), 4096);
        // The filter strength runs from 0 unvoiced to 0.25 voiced, as 4096 is 0.125.
        enhance_code(code, tmp, code2);

        // Excitation of the synthesis
        gain_code = round_fx(L_shl(L_gain_code, Q_new));
        mix_excitation(exc2, code2, gain_code, exc2, gain_pit);
        if (nb_bits <= NBBITS_9k && pit_sharp > 16384) {
            for (int i = 0; i < L_SUBFR; i++) excp[i] = add(excp[i], exc2[i]);
            // Adding the sharpened part raises the level, so excp is brought back to the level of
            // exc2.
            agc2(exc2, excp, L_SUBFR);
            for (int i = 0; i < L_SUBFR; i++) exc2[i] = excp[i];
        }
        if (nb_bits <= NBBITS_7k) {
            const int j = i_subfr >> 6;
            for (int i = 0; i < M; i++) {
                L_tmp = L_mult(isf_tmp[i], sub(32767, interpol_frac_Q15[j]));
                L_tmp = L_mac(L_tmp, isf[i], interpol_frac_Q15[j]);
                HfIsf[i] = round_fx(L_tmp);
            }
        } else {
            // The order-M filter leaves these entries alone; clearing them keeps a later switch to
            // 6.60 from starting on stale samples.
            for (int i = 0; i < M16k - M; i++) st->mem_syn_hf[i] = 0;
        }
        // The last parameter of each subframe, present only at 23.85.
        const Word16 hf_gain_index = nb_bits >= NBBITS_24k ? Serial_parm(4, prms) : 0;
        synthesis(p_Aq, exc2, Q_new, &synth16k[i_subfr * 5 / 4], hf_gain_index, HfIsf, nb_bits, newDTXState, st, bfi);
        p_Aq += M + 1;
    }

    // Must precede the scaling below: the saved history has to stay at Q_old, while the DTX update
    // gets the excitation unscaled.
    for (int i = 0; i < PIT_MAX + L_INTERPOL; i++) st->old_exc[i] = old_exc[L_FRAME + i];
    Scale_sig(exc, L_FRAME, negate(Q_new));
    dtx_dec_activity_update(&st->dtx, isf, exc);
    st->dtx.dtxGlobalState = newDTXState;
    st->prev_bfi = bfi;
}

}  // namespace amrwb

using namespace amrwb;

// previous_mode is kept by the caller through the setter; decoding reads it but does not change
// it.
struct AmrWbDecoder {
    DecoderState decoder;
    AmrWbMode previous_mode;
};

// Returns null when memory runs out. The allocation leaves the fields unset, so the reset is what
// makes the decoder usable.
AmrWbDecoder* amrwb_decoder_create() {
    AmrWbDecoder* d = new (std::nothrow) AmrWbDecoder;
    if (d != nullptr) amrwb_decoder_reset(d);
    return d;
}

void amrwb_decoder_reset(AmrWbDecoder* d) {
    if (d == nullptr) return;
    Reset_decoder(&d->decoder, true);
    // Fallback until the caller sets a mode, so that a missing first frame still has a valid
    // layout.
    d->previous_mode = AMRWB_MODE_660;
}

// Null is allowed, as delete ignores it.
void amrwb_decoder_free(AmrWbDecoder* d) { delete d; }

AmrWbMode amrwb_decoder_previous_mode(const AmrWbDecoder* d) { return d->previous_mode; }

void amrwb_decoder_set_previous_mode(AmrWbDecoder* d, AmrWbMode mode) { d->previous_mode = mode; }

void amrwb_decode(AmrWbDecoder* d, AmrWbMode mode, const std::int16_t* bits, AmrWbFrameType type,
                  std::int16_t* samples) {
    // Comfort noise and missing frames are synthesised in the latest speech mode.
    if (mode < AMRWB_MODE_660 || mode > AMRWB_MODE_2385) mode = d->previous_mode;
    // The mode is used as a table index, which is why it was limited to the speech modes first.
    decode_frame(&d->decoder, static_cast<Word16>(mode), bits, static_cast<Word16>(type), samples);
    // Clears the two lowest bits, which rounds down: 1003 becomes 1000 and -1 becomes -4.
    for (int i = 0; i < AMRWB_FRAME_SAMPLES; i++) samples[i] = static_cast<std::int16_t>(samples[i] & 0xfffc);
}
