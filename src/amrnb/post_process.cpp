// High-pass post-processing of the decoded speech: a second-order IIR
// high-pass (cut-off 60 Hz) whose output is scaled up by 2, with the
// recursive part kept in double precision (hi/lo) as the reference does.
#include "post_process.h"

#include <cstdint>

#include "oper_32b.h"

namespace amrnb {

namespace {

// Filter coefficients in Q13: numerator b, denominator a (a[0] unused).
constexpr Word16 kB[3] = {7699, -15398, 7699};
constexpr Word16 kA[3] = {8192, 15836, -7667};

inline bool fits_32(std::int64_t v) { return v == static_cast<Word32>(v); }

inline Word32 clamp_32(std::int64_t v) {
    if (v > MAX_32) { note_saturation(); return MAX_32; }
    if (v < MIN_32) { note_saturation(); return MIN_32; }
    return static_cast<Word32>(v);
}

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
    // The recursive sum is Mpy_32_16(y1) + Mpy_32_16(y2) + 2*b.x: the two
    // products stay below 1.55e9 in magnitude and the first L_mac adds at
    // most 5.1e8, so only the last two L_mac steps can saturate; when neither
    // of their partial sums leaves 32 bits the plain 64-bit sum is exact,
    // else the sample takes the basic operations.
    Word32 y1 = L_Comp(st->y1_hi, st->y1_lo), y2 = L_Comp(st->y2_hi, st->y2_lo);
    Word16 x0 = st->x0, x1 = st->x1;
    for (Word16 i = 0; i < lg; i++) {
        const Word16 x2 = x1;
        x1 = x0;
        x0 = signal[i];

        // y[i] = b0*x[i] + b1*x[i-1] + b2*x[i-2] + a1*y[i-1] + a2*y[i-2]
        const Word16 y1_hi = extract_h(y1), y1_lo = static_cast<Word16>((y1 >> 1) & 0x7fff);
        const Word16 y2_hi = extract_h(y2), y2_lo = static_cast<Word16>((y2 >> 1) & 0x7fff);
        const std::int64_t p = 2 * (y1_hi * kA[1] + ((y1_lo * kA[1]) >> 15)) +
                               2 * (y2_hi * kA[2] + ((y2_lo * kA[2]) >> 15));
        const std::int64_t s2 = p + 2 * (x0 * kB[0]) + 2 * (x1 * kB[1]);
        const std::int64_t s3 = s2 + 2 * (x2 * kB[2]);
        Word32 L_tmp;
        if (fits_32(s2) && fits_32(s3)) {
            L_tmp = clamp_32(s3 * 4);  // L_shl(s3, 2)
        } else {
            L_tmp = Mpy_32_16(y1_hi, y1_lo, kA[1]);
            L_tmp = L_add(L_tmp, Mpy_32_16(y2_hi, y2_lo, kA[2]));
            L_tmp = L_mac(L_tmp, x0, kB[0]);
            L_tmp = L_mac(L_tmp, x1, kB[1]);
            L_tmp = L_mac(L_tmp, x2, kB[2]);
            L_tmp = L_shl(L_tmp, 2);
        }

        // The up-scaling by two saturates only the output, not the filter
        // state: round_fx(L_shl(L_tmp, 1)), both saturating at once.
        signal[i] = round_fx_wide(static_cast<std::int64_t>(L_tmp) * 2);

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
