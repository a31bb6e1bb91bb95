// Synthesis and inverse (residual) LPC filters.
#pragma once

#include "amr_constants.h"

namespace amrnb {

// y = x filtered by 1/A(z); mem holds the last M outputs, updated when update != 0.
void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update);

// y = x filtered by A(z); x[-M..-1] must be valid history.
void Residu(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg);

}  // namespace amrnb
