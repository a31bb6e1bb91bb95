// Gain decoding: scalar and joint pitch/code gain quantisers, and the
// MA prediction of the fixed-codebook gain energy.
#pragma once

#include "amr_constants.h"

namespace amrnb {

struct gc_predState {
    Word16 past_qua_en[4];        // past quantised energies, 20*log10 domain, Q10
    Word16 past_qua_en_MR122[4];  // same, log2 domain, Q10 (12.2 kbit/s)
};

void gc_pred_reset(gc_predState* st);

// Predicted code gain gcode0 = 2^(exp_gcode0 + frac_gcode0) from the past
// energies and the energy of code; exp_en/frac_en are for the encoder and
// may be null in the decoder.
void gc_pred(gc_predState* st, AmrMode mode, const Word16* code, Word16* exp_gcode0, Word16* frac_gcode0,
             Word16* exp_en, Word16* frac_en);

// Shift in the newest quantised energies.
void gc_pred_update(gc_predState* st, Word16 qua_ener_MR122, Word16 qua_ener);

// Average of the past energies, limited from below (concealment).
void gc_pred_average_limited(gc_predState* st, Word16* ener_avg_MR122, Word16* ener_avg);

// Scalar pitch gain (7.95 and 12.2), Q14.
Word16 d_gain_pitch(AmrMode mode, Word16 index);

// Scalar code gain with MA prediction (7.95 and 12.2), Q1 (as the standard).
void d_gain_code(gc_predState* pred_state, AmrMode mode, Word16 index, const Word16 code[], Word16* gain_code);

// Joint pitch/code gain (all modes but 7.95 and 12.2); evenSubfr selects the
// half of the 4.75 kbit/s table entry.
void Dec_gain(gc_predState* pred_state, AmrMode mode, Word16 index, const Word16 code[], Word16 evenSubfr,
              Word16* gain_pit, Word16* gain_cod);

}  // namespace amrnb
