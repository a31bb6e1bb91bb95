// The narrow-band decoder's square root and median (its logarithm, power
// and inverse square root are the shared ones of fixed_point/log_pow_sqrt.h).
#pragma once

#include "fixed_point/basic_op.h"
#include "fixed_point/log_pow_sqrt.h"

namespace amrnb {
using namespace fixed_point;
}

namespace amrnb {

// sqrt(L_x) with its even normalisation shift returned in *exp.
Word32 sqrt_l_exp(Word32 L_x, Word16* exp);

// Longest list gmed_n takes.
constexpr int GMED_MAX = 9;

// Median of n (odd, at most GMED_MAX) values.
Word16 gmed_n(const Word16 ind[], Word16 n);

}  // namespace amrnb
