// Adaptive post-filter (formant filter, tilt compensation, gain control).
#pragma once

#include "amr_constants.h"

struct PostFilterState {
    amrnb::Word16 res2[amrnb::L_SUBFR];
    amrnb::Word16 mem_syn_pst[amrnb::M];
    amrnb::Word16 preemph_mem;   // tilt-compensation filter memory
    amrnb::Word16 agc_past_gain; // gain-control state
    amrnb::Word16 synth_buf[amrnb::M + amrnb::L_FRAME];
};

namespace amrnb {

void Post_Filter_reset(PostFilterState* st);

// Filters the 160 samples of syn in place, with the LPC of the four subframes.
void Post_Filter(PostFilterState* st, AmrMode mode, Word16* syn, const Word16* Az_4);

}  // namespace amrnb
