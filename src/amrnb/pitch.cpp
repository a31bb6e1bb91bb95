#include "pitch.h"

#include <cstdint>

#include "tables.h"

namespace amrnb {

namespace {

constexpr Word16 UP_SAMP_MAX = 6;         // phases of the interpolation filter
constexpr Word16 L_INTER10 = L_INTERPOL - 1;  // taps on each side of the delay

}  // namespace

void Dec_lag3(Word16 index, Word16 t0_min, Word16 t0_max, Word16 i_subfr, Word16 T0_prev,
              Word16* T0, Word16* T0_frac, Word16 flag4) {
    Word16 i;
    if (i_subfr == 0) {
        // Absolute lag: 19 1/3 .. 84 2/3 in thirds, then 85 .. 143 integer.
        if (sub(index, 197) < 0) {
            // T0 = (index + 2) / 3 + 19, T0_frac = index - 3*T0 + 58
            *T0 = add(mult(add(index, 2), 10923), 19);
            i = add(add(*T0, *T0), *T0);
            *T0_frac = add(sub(index, i), 58);
        } else {
            *T0 = sub(index, 112);
            *T0_frac = 0;
        }
        return;
    }

    if (flag4 == 0) {
        // Relative lag (5 or 6 bits): t0_min - 2/3 upwards in thirds.
        i = sub(mult(add(index, 2), 10923), 1);
        *T0 = add(i, t0_min);
        i = add(add(i, i), i);
        *T0_frac = sub(sub(index, 2), i);
        return;
    }

    // 4-bit relative lag around the previous subframe's lag: integer steps
    // far from it, thirds within -1 2/3 .. +2/3.
    Word16 tmp_lag = T0_prev;
    if (sub(sub(tmp_lag, t0_min), 5) > 0) tmp_lag = add(t0_min, 5);
    if (sub(sub(t0_max, tmp_lag), 4) > 0) tmp_lag = sub(t0_max, 4);

    if (sub(index, 4) < 0) {
        i = sub(tmp_lag, 5);
        *T0 = add(i, index);
        *T0_frac = 0;
    } else if (sub(index, 12) < 0) {
        i = sub(index, 5);
        i = mult(i, 10923);
        i = sub(i, 1);
        *T0 = add(i, tmp_lag);
        i = add(add(i, i), i);
        *T0_frac = sub(sub(index, 9), i);
    } else {
        i = sub(index, 12);
        i = add(i, tmp_lag);
        *T0 = add(i, 1);
        *T0_frac = 0;
    }
}

void Dec_lag6(Word16 index, Word16 pit_min, Word16 pit_max, Word16 i_subfr, Word16* T0, Word16* T0_frac) {
    Word16 i;
    if (i_subfr == 0) {
        // Absolute lag: 17 3/6 .. 94 3/6 in sixths, then 95 .. 143 integer.
        if (sub(index, 463) < 0) {
            // T0 = (index + 5) / 6 + 17, T0_frac = index - 6*T0 + 105
            *T0 = add(mult(add(index, 5), 5462), 17);
            i = add(add(*T0, *T0), *T0);
            *T0_frac = add(sub(index, add(i, i)), 105);
        } else {
            *T0 = sub(index, 368);
            *T0_frac = 0;
        }
        return;
    }

    // Relative lag: a window of 10 integer lags around the previous lag *T0,
    // kept inside pit_min .. pit_max.
    Word16 T0_min = sub(*T0, 5);
    if (sub(T0_min, pit_min) < 0) T0_min = pit_min;
    Word16 T0_max = add(T0_min, 9);
    if (sub(T0_max, pit_max) > 0) {
        T0_max = pit_max;
        T0_min = sub(T0_max, 9);
    }
    // i = (index + 5) / 6 - 1
    i = sub(mult(add(index, 5), 5462), 1);
    *T0 = add(i, T0_min);
    i = add(add(i, i), i);
    *T0_frac = sub(sub(index, 3), add(i, i));
}

void Pred_lt_3or6(Word16 exc[], Word16 T0, Word16 frac, Word16 L_subfr, Word16 flag3) {
    Word16* x0 = &exc[-T0];

    frac = negate(frac);
    if (flag3 != 0) frac = shl(frac, 1);  // a third is two sixths of the filter
    if (frac < 0) {
        frac = add(frac, UP_SAMP_MAX);
        x0--;
    }

    // Output j is the 2*L_INTER10-tap filter coef[] over x0[j - 9 .. j + 10]:
    // the taps of this phase, gathered so that they are contiguous.
    constexpr int TAPS = 2 * L_INTER10;
    Word16 coef[TAPS];
    for (int i = 0; i < L_INTER10; i++) {
        coef[L_INTER10 - 1 - i] = inter_6_pred_lt_Q15[frac + UP_SAMP_MAX * i];
        coef[L_INTER10 + i] = inter_6_pred_lt_Q15[UP_SAMP_MAX - frac + UP_SAMP_MAX * i];
    }
    const Word16* window = x0 - (L_INTER10 - 1);

    for (Word16 j = 0; j < L_subfr; j++) {
        // Reads may reach samples written earlier in this loop (lags below
        // L_subfr + L_INTER10): that periodic extension is intended.
        // The taps of every phase have absolute sums below 2^16, so this sum
        // of products of 16-bit samples never leaves 32 bits, in any order.
        Word32 h = 0;
        for (int t = 0; t < TAPS; t++) h += coef[t] * window[j + t];
        // The reference decoder doubles the sum without saturation: a sum
        // beyond 31 bits wraps around (clipped speech shows it).
        exc[j] = round_fx(static_cast<Word32>(2 * static_cast<std::uint32_t>(h)));
    }
}

}  // namespace amrnb
