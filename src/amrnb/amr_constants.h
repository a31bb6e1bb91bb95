// Frame geometry and constants shared by the decoder's modules.
#pragma once

#include "amrnb/amrnb.h"
#include "fixed_point/basic_op.h"

namespace amrnb {
using namespace fixed_point;
}

namespace amrnb {

constexpr int M = 10;              // LPC order
constexpr int MP1 = M + 1;         // LPC coefficients per subframe
constexpr int L_FRAME = 160;       // samples per frame
constexpr int L_FRAME_BY2 = 80;
constexpr int L_SUBFR = 40;        // samples per subframe
constexpr int L_CODE = 40;         // codevector length
constexpr int NB_TRACK = 5;        // tracks of the 8/10-pulse codebooks
constexpr int STEP = 5;            // position step of those tracks
constexpr int PIT_MIN = 20;        // smallest pitch lag
constexpr int PIT_MIN_MR122 = 18;  // smallest pitch lag at 12.2
constexpr int PIT_MAX = 143;       // largest pitch lag
constexpr int L_INTERPOL = 10 + 1; // interpolation filter length margin
constexpr int MAX_PRM_SIZE = 57;   // most parameters in a frame
constexpr int SHARPMIN = 0;        // pitch sharpening bounds (Q14)
constexpr int SHARPMAX = 13017;
constexpr int L_CBGAINHIST = 7;    // code-gain history of Cb_gain_average
constexpr int L_ENERGYHIST = 60;   // energy history of the background detector
constexpr int DTX_HIST_SIZE = 8;   // comfort-noise LSF and energy history

// The standard's DTX decoder states.
enum DTXStateType { SPEECH = 0, DTX, DTX_MUTE };

}  // namespace amrnb
