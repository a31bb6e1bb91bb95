// Excitation of the AMR-WB decoder: adaptive and algebraic codebooks, gains,
// lag and gain concealment, phase dispersion and the excitation enhancers.
#pragma once

#include "wb_math.h"

namespace amrwb {

constexpr int DEC_GAIN_MEM = 23;  // gain decoder memory, see D_gain2
constexpr int LAG_HIST = 5;

// Adaptive codebook: exc[0..L_subfr) from the past excitation at lag T0 + frac/4
// (wrapping around where the interpolation passes full scale).
void Pred_lt4(Word16 exc[], Word16 T0, Word16 frac, Word16 L_subfr);
// 12-bit two-pulse code of 6.60 kbit/s (Q9).
void dec_acelp_2p_in_64(Word16 index, Word16 code[L_SUBFR]);
// Four-track codes of 20 ... 88 bits (Q9).
void dec_acelp_4p_in_64(const Word16 index[8], Word16 nbbits, Word16 code[L_SUBFR]);

void Init_D_gain2(Word16 mem[DEC_GAIN_MEM]);
// Pitch gain (Q14) and code gain (Q16) of a subframe, concealed on a bad frame.
void D_gain2(Word16 index, Word16 nbits, const Word16 code[], Word16 L_subfr, Word16* gain_pit, Word32* gain_cod,
             Word16 bfi, Word16 prev_bfi, Word16 state, Word16 unusable_frame, Word16 vad_hist,
             Word16 mem[DEC_GAIN_MEM]);
// Pitch lag of a bad or lost subframe from the lag and gain history.
void lagconc(const Word16 gain_hist[LAG_HIST], const Word16 lag_hist[LAG_HIST], Word16* T0, const Word16* old_T0,
             Word16* seed, Word16 unusable_frame);

// Spreads the code's pulses at low rates (mode 0 strong, 1 medium, 2 none).
void Phase_dispersion(Word16 gain_code, Word16 gain_pit, Word16 code[L_SUBFR], Word16 mode, Word16 disp_mem[8]);
// Voicing in Q15, -1 (unvoiced) to 1 (voiced).
Word16 voice_factor(const Word16 exc[], Word16 Q_exc, Word16 gain_pit, const Word16 code[], Word16 gain_code,
                    Word16 L_subfr);
// Scales sig_out to the energy of sig_in.
void agc2(const Word16 sig_in[], Word16 sig_out[], Word16 l_trm);
// x[i] -= mu * x[i-1].
void Preemph(Word16 x[], Word16 mu, Word16 lg, Word16* mem);
// y = the adaptive excitation x[-1..L_SUBFR] low-pass filtered (0.18, 0.64, 0.18).
void lowpass_excitation(const Word16 x[], Word16 y[L_SUBFR]);
// y = round(((code * gain_code) << 5 + x * gain_pit) << 1), the excitation's mix.
void mix_excitation(Word16 y[L_SUBFR], const Word16 code[L_SUBFR], Word16 gain_code, const Word16 x[L_SUBFR],
                    Word16 gain_pit);
// y = code high-pass filtered: code[i] - fac * (code[i-1] + code[i+1]), the pitch enhancer.
void enhance_code(const Word16 code[L_SUBFR], Word16 fac, Word16 y[L_SUBFR]);
// x[i] += sharp * x[i - pit_lag].
void Pit_shrp(Word16 x[], Word16 pit_lag, Word16 sharp, Word16 L_subfr);

}  // namespace amrwb
