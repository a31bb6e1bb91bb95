// Gain control: scales a signal so that its energy follows a reference signal's.
#pragma once

#include "fixed_point/basic_op.h"

namespace amrnb {
using namespace fixed_point;
}

namespace amrnb {

// Post-filter gain control: sig_out scaled toward the energy of sig_in with a
// gain smoothed sample by sample (gain = agc_fac*gain + (1-agc_fac)*sqrt(E_in/E_out));
// past_gain carries the gain from call to call.
void agc(Word16* past_gain, const Word16* sig_in, Word16* sig_out, Word16 agc_fac, Word16 l_trm);

// Decoder gain control of the pitch-enhanced excitation: sig_out scaled by
// sqrt(E_in/E_out), one gain for the whole block.
void agc2(const Word16* sig_in, Word16* sig_out, Word16 l_trm);

}  // namespace amrnb
