// High-pass post-processing (second-order IIR, cut-off 60 Hz) with the
// factor-2 up-scaling of the decoded speech.
#pragma once

#include "amr_constants.h"

struct PostProcessState {
    amrnb::Word16 y2_hi, y2_lo, y1_hi, y1_lo, x0, x1;
};

namespace amrnb {

void Post_Process_reset(PostProcessState* st);

// Filters signal[0..lg-1] in place.
void Post_Process(PostProcessState* st, Word16 signal[], Word16 lg);

}  // namespace amrnb
