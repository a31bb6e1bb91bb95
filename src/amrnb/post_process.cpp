// High-pass post-processing of the decoded speech: a second-order IIR
// high-pass (cut-off 60 Hz) whose output is scaled up by 2, with the
// recursive part kept in double precision (hi/lo) as the reference does.
#include "post_process.h"

#include <cstdint>

#include "fixed_point/oper_32b.h"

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
    // The recursive sum is 2t with t = (Mpy_32_16_of(y1) + Mpy_32_16_of(y2)) / 2
    // + b.x (both products are even); |t| < 1.8e9 in any order, so t is exact
    // in 32 bits. When |t| < 2^26 no step saturates: neither the L_mac chain,
    // nor the shifts by 2 and 1, nor the rounding. Louder samples take the
    // basic operations.
    Word32 y1 = L_Comp(st->y1_hi, st->y1_lo), y2 = L_Comp(st->y2_hi, st->y2_lo);
    Word16 x0 = st->x0, x1 = st->x1;
    for (Word16 i = 0; i < lg; i++) {
        const Word16 x2 = x1;
        x1 = x0;
        x0 = signal[i];

        // y[i] = b0*x[i] + b1*x[i-1] + b2*x[i-2] + a1*y[i-1] + a2*y[i-2]
        // The newest output enters last: the rest of the sum does not wait for it.
        const Word32 rest = x0 * kB[0] + x1 * kB[1] + x2 * kB[2] + (Mpy_32_16_of(y2, kA[2]) >> 1);
        const Word32 t = rest + (Mpy_32_16_of(y1, kA[1]) >> 1);
        Word32 L_tmp;
        if (t < (1 << 26) && t > -(1 << 26)) {
            L_tmp = t * 8;
            signal[i] = static_cast<Word16>((t + 0x800) >> 12);  // round_fx(L_shl(L_tmp, 1))
        } else {
            Word16 y1_hi, y1_lo, y2_hi, y2_lo;
            L_Extract(y1, &y1_hi, &y1_lo);
            L_Extract(y2, &y2_hi, &y2_lo);
            L_tmp = Mpy_32_16(y1_hi, y1_lo, kA[1]);
            L_tmp = L_add(L_tmp, Mpy_32_16(y2_hi, y2_lo, kA[2]));
            L_tmp = L_mac(L_tmp, x0, kB[0]);
            L_tmp = L_mac(L_tmp, x1, kB[1]);
            L_tmp = L_mac(L_tmp, x2, kB[2]);
            L_tmp = L_shl(L_tmp, 2);
            // The up-scaling by two saturates only the output, not the filter state.
            signal[i] = round_fx(L_shl(L_tmp, 1));
        }
        y2 = y1;
        y1 = L_tmp;
    }
    // The state keeps the double-precision halves, which drop y's lowest bit.
    L_Extract(y1, &st->y1_hi, &st->y1_lo);
    L_Extract(y2, &st->y2_hi, &st->y2_lo);
    st->x0 = x0;
    st->x1 = x1;
}

}  // namespace amrnb
