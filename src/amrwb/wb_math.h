// Arithmetic and signal helpers of the AMR-WB decoder.
#pragma once

#include "tables.h"

namespace amrwb {

constexpr int M = 16;            // LP order at 12.8 kHz
constexpr int M16k = 20;         // LP order of the 6.60 kbit/s high band
constexpr int L_FRAME = 256;     // frame at 12.8 kHz
constexpr int L_SUBFR = 64;
constexpr int NB_SUBFR = 4;
constexpr int L_FRAME16k = 320;
constexpr int L_SUBFR16k = 80;
constexpr int PIT_MIN = 34;
constexpr int PIT_FR2 = 128;
constexpr int PIT_FR1_9b = 160;
constexpr int PIT_FR1_8b = 92;
constexpr int PIT_MAX = 231;
constexpr int L_INTERPOL = 16 + 1;
constexpr int L_MEANBUF = 3;
constexpr Word16 Q_MAX = 8;      // largest excitation scaling

// log2 of a normalised value (exp: its normalisation shift).
void Log2_norm(Word32 L_x, Word16 exp, Word16* exponent, Word16* fraction);
// log2(L_x) as exponent and Q15 fraction.
void Log2(Word32 L_x, Word16* exponent, Word16* fraction);
// 2^(exponent + fraction/32768).
Word32 Pow2(Word16 exponent, Word16 fraction);
// 1/sqrt(frac * 2^exp) in place, as a normalised fraction and exponent.
void Isqrt_n(Word32* frac, Word16* exp);
// 1/sqrt(L_x) in Q31.
Word32 Isqrt(Word32 L_x);
// Normalised dot product (1 + 2*sum x*y) with its exponent.
Word32 Dot_product12(const Word16 x[], const Word16 y[], Word16 lg, Word16* exp);
// The codec's linear congruential noise generator.
inline Word16 Random(Word16* seed) {
    *seed = extract_l(L_add(L_shr(L_mult(*seed, 31821), 1), 13849));
    return *seed;
}
// x * 2^exp with rounding (exp may be negative).
void Scale_sig(Word16 x[], Word16 lg, Word16 exp);
// Median of x[-2..2].
Word16 median5(const Word16 x[]);

}  // namespace amrwb
