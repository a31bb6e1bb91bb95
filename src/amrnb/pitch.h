// Adaptive codebook: pitch lag decoding and fractional-delay excitation.
#pragma once

#include "amr_constants.h"

namespace amrnb {

// 1/3-resolution lag (all modes but 12.2). flag4 != 0 for the 4-bit relative
// lag of 4.75/5.15/5.90/6.70 in subframes 2 and 4 (uses T0_prev).
void Dec_lag3(Word16 index, Word16 t0_min, Word16 t0_max, Word16 i_subfr, Word16 T0_prev,
              Word16* T0, Word16* T0_frac, Word16 flag4);

// 1/6-resolution lag (12.2 kbit/s).
void Dec_lag6(Word16 index, Word16 pit_min, Word16 pit_max, Word16 i_subfr, Word16* T0, Word16* T0_frac);

// exc[0..L_subfr-1] = past excitation at fractional delay T0 + frac;
// flag3 != 0: frac in thirds, else in sixths.
void Pred_lt_3or6(Word16 exc[], Word16 T0, Word16 frac, Word16 L_subfr, Word16 flag3);

}  // namespace amrnb
