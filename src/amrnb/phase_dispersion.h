// Adaptive phase dispersion of the fixed-codebook innovation.
#pragma once

#include "amr_constants.h"

namespace amrnb {

constexpr int PHDGAINMEMSIZE = 5;

struct ph_dispState {
    Word16 gainMem[PHDGAINMEMSIZE];
    Word16 prevState;
    Word16 prevCbGain;
    Word16 lockFull;
    Word16 onset;
};

void ph_disp_reset(ph_dispState* state);
void ph_disp_lock(ph_dispState* state);
void ph_disp_release(ph_dispState* state);

// Disperses inno (chosen from the history of ltpGain and cbGain), then builds
// the total excitation x = pitch_fac*x + cbGain*inno with the rounding and
// shift (tmp_shift) of the decoder.
void ph_disp(ph_dispState* state, AmrMode mode, Word16 x[], Word16 cbGain, Word16 ltpGain, Word16 inno[],
             Word16 pitch_fac, Word16 tmp_shift);

}  // namespace amrnb
