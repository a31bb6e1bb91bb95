// Filters of the AMR-WB synthesis: LP synthesis, de-emphasis, the 50 Hz and
// 400 Hz high-pass filters, 12.8 -> 16 kHz oversampling, the high-band
// band-pass and low-pass filters.
#pragma once

#include "wb_math.h"

namespace amrwb {

constexpr int L_FILT = 12;    // oversampling filter half length
constexpr int L_FIR = 31;     // high-band FIR length

// 1/A(z) on 16-bit signals; mem holds the last m outputs (updated when update).
void Syn_filt(const Word16 a[], Word16 m, const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update);
// 1/A(z) in double precision; sig_hi/sig_lo have m past values before index 0.
void Syn_filt_32(const Word16 a[], Word16 m, const Word16 exc[], Word16 Qnew, Word16 sig_hi[], Word16 sig_lo[],
                 Word16 lg);
// y = x + mu * y[-1] from a double-precision input.
void Deemph_32(const Word16 x_hi[], const Word16 x_lo[], Word16 y[], Word16 mu, Word16 L, Word16* mem);
void HP50_12k8(Word16 signal[], Word16 lg, Word16 mem[6]);
void HP400_12k8(Word16 signal[], Word16 lg, Word16 mem[6]);
// Deemph_32, then HP50_12k8 (y50), then HP400_12k8 of that (y400), in one pass.
void Deemph_HP50_HP400(const Word16 x_hi[], const Word16 x_lo[], Word16 mu, Word16 y50[], Word16 y400[], Word16 L,
                       Word16* mem_deemph, Word16 mem50[6], Word16 mem400[6]);
// 64 samples at 12.8 kHz to 80 at 16 kHz.
void Oversamp_16k(const Word16 sig12k8[], Word16 lg, Word16 sig16k[], Word16 mem[2 * L_FILT]);
void Filt_6k_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]);
void Filt_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]);

}  // namespace amrwb
