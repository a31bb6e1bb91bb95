// Table-driven fixed-point logarithm, power and inverse square roots, shared
// by both AMR decoders (each result to the last bit of the standard's).
#pragma once

#include "fixed_point/basic_op.h"

namespace fixed_point {

// The table at L_x, normalised to 2^30 .. 2^31 (or its half): bits 25-30
// less first pick the entry, bits 10-24 interpolate towards the next one.
Word32 interpolate_table(const Word16 table[], Word16 first, Word32 L_x);

// log2 of a normalised value: exp is the normalisation shift already applied.
void Log2_norm(Word32 L_x, Word16 exp, Word16* exponent, Word16* fraction);

// log2(L_x) as integer exponent and Q15 fraction.
void Log2(Word32 L_x, Word16* exponent, Word16* fraction);

// 2^(exponent + fraction/32768), fraction in Q15.
Word32 Pow2(Word16 exponent, Word16 fraction);

// 1/sqrt(frac * 2^exp) in place, as a normalised fraction and exponent
// (a value <= 0 gives MAX_32 and 0).
void Isqrt_n(Word32* frac, Word16* exp);

// 1/sqrt(L_x) in Q31.
Word32 Isqrt(Word32 L_x);

// 1/sqrt(L_x) in Q30 (a value <= 0 gives 0x3fffffff).
Word32 Inv_sqrt(Word32 L_x);

}  // namespace fixed_point
