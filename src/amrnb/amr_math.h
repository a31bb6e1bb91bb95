// Table-driven fixed-point logarithm, power and square-root functions.
#pragma once

#include "fixed_point/basic_op.h"

namespace amrnb {
using namespace fixed_point;
}

namespace amrnb {

// log2 of a normalised value: exp is the normalisation shift already applied.
void Log2_norm(Word32 L_x, Word16 exp, Word16* exponent, Word16* fraction);

// log2(L_x) as integer exponent and Q15 fraction.
void Log2(Word32 L_x, Word16* exponent, Word16* fraction);

// 2^(exponent + fraction/32768), fraction in Q15.
Word32 Pow2(Word16 exponent, Word16 fraction);

// 1/sqrt(L_x), result in Q30 scaled like the standard's Inv_sqrt.
Word32 Inv_sqrt(Word32 L_x);

// sqrt(L_x) with its even normalisation shift returned in *exp.
Word32 sqrt_l_exp(Word32 L_x, Word16* exp);

// Longest list gmed_n takes.
constexpr int GMED_MAX = 9;

// Median of n (odd, at most GMED_MAX) values.
Word16 gmed_n(const Word16 ind[], Word16 n);

}  // namespace amrnb
