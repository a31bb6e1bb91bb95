// Constant tables of the fixed-point logarithm, power and inverse square
// root (tables/*.txt, turned into C++ at build time by tools/gen_amr_tables;
// the Q suffix gives each table's format).
#pragma once

#include "fixed_point/basic_op.h"

namespace fixed_point {

extern const Word16 log2_Q15[33];      // log2(1 + i/32)
extern const Word16 pow2_Q14[33];      // 2^(i/32)
extern const Word16 inv_sqrt_Q15[49];  // 1/sqrt(1 + i/16)

}  // namespace fixed_point
