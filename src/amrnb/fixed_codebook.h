// Algebraic (fixed) codebook decoding: pulse positions and signs to the
// 40-sample innovation vector of each mode.
#pragma once

#include "amr_constants.h"

namespace amrnb {

// 4.75/5.15: 2 pulses, 9 bits; subNr is the subframe number 0..3.
void decode_2i40_9bits(Word16 subNr, Word16 sign, Word16 index, Word16 cod[]);

// 5.90: 2 pulses, 11 bits.
void decode_2i40_11bits(Word16 sign, Word16 index, Word16 cod[]);

// 6.70: 3 pulses, 14 bits.
void decode_3i40_14bits(Word16 sign, Word16 index, Word16 cod[]);

// 7.40/7.95: 4 pulses, 17 bits.
void decode_4i40_17bits(Word16 sign, Word16 index, Word16 cod[]);

// 10.2: 8 pulses, 31 bits; index holds the 7 codebook parameters.
void dec_8i40_31bits(const Word16 index[], Word16 cod[]);

// 12.2: 10 pulses, 35 bits; index holds the 10 codebook parameters.
void dec_10i40_35bits(const Word16 index[], Word16 cod[]);

}  // namespace amrnb
