// High-pass post-processing of the decoded speech: a second-order IIR
// high-pass (cut-off 60 Hz) whose output is scaled up by 2, with the
// recursive part kept in double precision (hi/lo) as the reference does.
#include "post_process.h"

#include "oper_32b.h"

namespace amrnb {

namespace {

// Filter coefficients in Q13: numerator b, denominator a (a[0] unused).
constexpr Word16 kB[3] = {7699, -15398, 7699};
constexpr Word16 kA[3] = {8192, 15836, -7667};

}  // namespace

void Post_Process_reset(PostProcessState* st) {
    st->y2_hi = 0;
    st->y2_lo = 0;
    st->y1_hi = 0;
    st->y1_lo = 0;
    st->x0 = 0;
    st->x1 = 0;
}

void Post_Process(PostProcessState* st, Word16 signal[], Word16 lg) {
    for (Word16 i = 0; i < lg; i++) {
        Word16 x2 = st->x1;
        st->x1 = st->x0;
        st->x0 = signal[i];

        // y[i] = b0*x[i] + b1*x[i-1] + b2*x[i-2] + a1*y[i-1] + a2*y[i-2]
        Word32 L_tmp = Mpy_32_16(st->y1_hi, st->y1_lo, kA[1]);
        L_tmp = L_add(L_tmp, Mpy_32_16(st->y2_hi, st->y2_lo, kA[2]));
        L_tmp = L_mac(L_tmp, st->x0, kB[0]);
        L_tmp = L_mac(L_tmp, st->x1, kB[1]);
        L_tmp = L_mac(L_tmp, x2, kB[2]);
        L_tmp = L_shl(L_tmp, 2);

        // The up-scaling by two saturates only the output, not the filter state.
        signal[i] = round_fx(L_shl(L_tmp, 1));

        st->y2_hi = st->y1_hi;
        st->y2_lo = st->y1_lo;
        L_Extract(L_tmp, &st->y1_hi, &st->y1_lo);
    }
}

}  // namespace amrnb
