#include "filters.h"

#include "fixed_point/oper_32b.h"

namespace amrwb {

void Syn_filt(const Word16 a[], Word16 m, const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update) {
    Word16 y_buf[L_SUBFR16k + M16k];
    Word16* yy = &y_buf[m];
    for (int i = 0; i < m; i++) y_buf[i] = mem[i];
    const Word16 s = sub(norm_s(a[0]), 2);
    const Word16 a0 = shr(a[0], 1);
    // While 2 * (|x| a0 + max|y| * sum|a|) stays below 2^31 no step of the
    // chain saturates and it is the plain sum; the bound on the outputs read
    // back grows with each one written.
    const Word32 taps = abs_sum(&a[1], 1, m);
    const bool exact_products = a0 != MIN_16 && !has_min16(&a[1], m);
    Word16 a_rev[M16k];  // a[m] ... a[1]: the sum runs forward over the past outputs
    for (int k = 0; k < m; k++) a_rev[k] = a[m - k];
    Word32 y_max = max_abs(y_buf, m);
    for (int i = 0; i < lg; i++) {
        Word32 L_tmp;
        const std::int64_t bound = 2 * (std::int64_t{32768} * 16384 + static_cast<std::int64_t>(y_max) * taps);
        if (exact_products && bound < (std::int64_t{1} << 31)) {
            Word32 acc = x[i] * a0;
            const Word16* past = &yy[i - m];
            for (int k = 0; k < m; k++) acc -= a_rev[k] * past[k];
            L_tmp = 2 * acc;
        } else {
            L_tmp = L_mult(x[i], a0);
            for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, a[j], yy[i - j]);
        }
        L_tmp = L_shl(L_tmp, add(3, s));
        yy[i] = round_fx(L_tmp);
        const Word32 ay = yy[i] < 0 ? -static_cast<Word32>(yy[i]) : yy[i];
        if (ay > y_max) y_max = ay;
    }
    if (update)
        for (int i = 0; i < m; i++) mem[i] = yy[lg - m + i];
    for (int i = 0; i < lg; i++) y[i] = yy[i];
}

void Syn_filt_32(const Word16 a[], Word16 m, const Word16 exc[], Word16 Qnew, Word16 sig_hi[], Word16 sig_lo[],
                 Word16 lg) {
    const Word16 a0 = shr(a[0], add(4, Qnew));  // input / 16 and >> Qnew
    // sig_lo is 0..4095; while 2 * (4095 sum|a|) and the start of the high
    // chain plus 2 * max|sig_hi| * sum|a| stay below 2^31, no step saturates
    // and the chains are plain sums. The bound on sig_hi grows as it is written.
    const Word32 taps = abs_sum(&a[1], 1, m);
    const bool exact_products = !has_min16(&a[1], m) && chain_fits(4095, taps);
    Word16 a_rev[M16k];  // a[m] ... a[1]: the sums run forward over the past values
    for (int k = 0; k < m; k++) a_rev[k] = a[m - k];
    Word32 hi_max = max_abs(sig_hi - m, m);
    for (int i = 0; i < lg; i++) {
        Word32 L_tmp;
        const std::int64_t bound = (std::int64_t{1} << 20) + 2 * std::int64_t{32768} * a0 +
                                   2 * static_cast<std::int64_t>(hi_max) * taps;
        if (exact_products && bound < (std::int64_t{1} << 31)) {
            Word32 lo = 0;
            const Word16* past_lo = &sig_lo[i - m];
            for (int k = 0; k < m; k++) lo -= past_lo[k] * a_rev[k];
            Word32 acc = (2 * lo) >> 12;  // sig_lo holds bits 4..15
            acc += 2 * (exc[i] * a0);
            Word32 hi = 0;
            const Word16* past_hi = &sig_hi[i - m];
            for (int k = 0; k < m; k++) hi -= past_hi[k] * a_rev[k];
            L_tmp = acc + 2 * hi;
        } else {
            L_tmp = 0;
            for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, sig_lo[i - j], a[j]);
            L_tmp = L_shr(L_tmp, 12);  // sig_lo holds bits 4..15
            L_tmp = L_mac(L_tmp, exc[i], a0);
            for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, sig_hi[i - j], a[j]);
        }
        L_tmp = L_shl(L_tmp, 3);  // a[] in Q12
        sig_hi[i] = extract_h(L_tmp);
        L_tmp = L_shr(L_tmp, 4);
        sig_lo[i] = extract_l(L_msu(L_tmp, sig_hi[i], 2048));
        const Word32 ah = sig_hi[i] < 0 ? -static_cast<Word32>(sig_hi[i]) : sig_hi[i];
        if (ah > hi_max) hi_max = ah;
    }
}

void Deemph_32(const Word16 x_hi[], const Word16 x_lo[], Word16 y[], Word16 mu, Word16 L, Word16* mem) {
    const Word16 fac = shr(mu, 1);  // Q15 -> Q14
    Word16 prev = *mem;
    for (int i = 0; i < L; i++) {
        Word32 L_tmp = L_deposit_h(x_hi[i]);
        L_tmp = L_mac(L_tmp, x_lo[i], 8);
        L_tmp = L_shl(L_tmp, 3);
        L_tmp = L_mac(L_tmp, prev, fac);
        L_tmp = L_shl(L_tmp, 1);
        y[i] = round_fx(L_tmp);
        prev = y[i];
    }
    *mem = y[L - 1];
}

namespace {

// Second-order filter with double-precision feedback; b in Q12/Q13 per
// filter, out_shift aligns the accumulator to the state format.
template <int STATE_SHIFT, bool OUT_SHIFT>
void hp_filter(Word16 signal[], Word16 lg, Word16 mem[6], const Word16 b[3], const Word16 a[3]) {
    Word16 y2_hi = mem[0], y2_lo = mem[1], y1_hi = mem[2], y1_lo = mem[3], x0 = mem[4], x1 = mem[5];
    for (int i = 0; i < lg; i++) {
        const Word16 x2 = x1;
        x1 = x0;
        x0 = signal[i];
        Word32 L_tmp = 16384;  // rounding of the low parts
        L_tmp = L_mac(L_tmp, y1_lo, a[1]);
        L_tmp = L_mac(L_tmp, y2_lo, a[2]);
        L_tmp = L_shr(L_tmp, 15);
        L_tmp = L_mac(L_tmp, y1_hi, a[1]);
        L_tmp = L_mac(L_tmp, y2_hi, a[2]);
        L_tmp = L_mac(L_tmp, x0, b[0]);
        L_tmp = L_mac(L_tmp, x1, b[1]);
        L_tmp = L_mac(L_tmp, x2, b[2]);
        L_tmp = L_shl(L_tmp, STATE_SHIFT);
        y2_hi = y1_hi;
        y2_lo = y1_lo;
        L_Extract(L_tmp, &y1_hi, &y1_lo);
        if (OUT_SHIFT) L_tmp = L_shl(L_tmp, 1);
        signal[i] = round_fx(L_tmp);
    }
    mem[0] = y2_hi;
    mem[1] = y2_lo;
    mem[2] = y1_hi;
    mem[3] = y1_lo;
    mem[4] = x0;
    mem[5] = x1;
}

}  // namespace

void HP50_12k8(Word16 signal[], Word16 lg, Word16 mem[6]) {
    static constexpr Word16 b[3] = {4053, -8106, 4053};  // Q12
    static constexpr Word16 a[3] = {8192, 16211, -8021};  // Q13
    hp_filter<2, true>(signal, lg, mem, b, a);
}

void HP400_12k8(Word16 signal[], Word16 lg, Word16 mem[6]) {
    static constexpr Word16 b[3] = {915, -1830, 915};
    static constexpr Word16 a[3] = {16384, 29280, -14160};  // Q14
    hp_filter<1, false>(signal, lg, mem, b, a);
}

void Oversamp_16k(const Word16 sig12k8[], Word16 lg, Word16 sig16k[], Word16 mem[2 * L_FILT]) {
    constexpr Word16 FAC4 = 4, FAC5 = 5, UP_FAC = 20480;
    Word16 signal[L_SUBFR + 2 * L_FILT];
    for (int i = 0; i < 2 * L_FILT; i++) signal[i] = mem[i];
    for (int i = 0; i < lg; i++) signal[2 * L_FILT + i] = sig12k8[i];
    const Word16 lg_up = shl(mult(lg, UP_FAC), 1);
    const Word16* sig_d = signal + L_FILT;
    Word16 phases[FAC5][2 * L_FILT];  // the taps of each phase side by side
    Word32 taps = 0;                   // the largest sum of |tap| of a phase
    for (int p = 0; p < FAC5; p++) {
        for (int k = 0; k < 2 * L_FILT; k++) phases[p][k] = fir_up_Q14[p + FAC5 * k];
        const Word32 t = abs_sum(phases[p], 1, 2 * L_FILT);
        taps = t > taps ? t : taps;
    }
    const bool fits = chain_fits(max_abs(signal, L_SUBFR + 2 * L_FILT), taps);
    // Output j lies at 4j/5 input samples: each group of 5 outputs spans 4
    // inputs, output p of a group at input 4p/5 (whole part) with the phase
    // of the fraction 4p mod 5.
    static constexpr int whole[FAC5] = {0, 0, 1, 2, 3};
    static constexpr int frac[FAC5] = {0, 4, 3, 2, 1};
    for (int g = 0; g < lg_up / FAC5; g++) {
        for (int p = 0; p < FAC5; p++) {
            const Word16* x = &sig_d[FAC4 * g + whole[p]] - L_FILT + 1;
            const Word16* taps = phases[FAC5 - 1 - frac[p]];
            Word32 L_sum;
            if (fits) {
                Word32 acc = 0;
                for (int k = 0; k < 2 * L_FILT; k++) acc += x[k] * taps[k];
                L_sum = 2 * acc;
            } else {
                L_sum = mac_chain(x, taps, 1, 2 * L_FILT, false);
            }
            sig16k[FAC5 * g + p] = round_fx(L_shl(L_sum, 1));
        }
    }
    for (int i = 0; i < 2 * L_FILT; i++) mem[i] = signal[lg + i];
}

void Filt_6k_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]) {
    Word16 x[L_SUBFR16k + L_FIR - 1];
    for (int i = 0; i < L_FIR - 1; i++) x[i] = mem[i];
    for (int i = 0; i < lg; i++) x[i + L_FIR - 1] = shr(signal[i], 2);  // filter gain 4
    const bool fits = chain_fits(max_abs(x, lg + L_FIR - 1), abs_sum(fir_6k_7k, 1, L_FIR));
    for (int i = 0; i < lg; i++) signal[i] = round_fx(mac_chain(&x[i], fir_6k_7k, 1, L_FIR, fits));
    for (int i = 0; i < L_FIR - 1; i++) mem[i] = x[lg + i];
}

void Filt_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]) {
    Word16 x[L_SUBFR16k + L_FIR - 1];
    for (int i = 0; i < L_FIR - 1; i++) x[i] = mem[i];
    for (int i = 0; i < lg; i++) x[i + L_FIR - 1] = signal[i];
    const bool fits = chain_fits(max_abs(x, lg + L_FIR - 1), abs_sum(fir_7k, 1, L_FIR));
    for (int i = 0; i < lg; i++) signal[i] = round_fx(mac_chain(&x[i], fir_7k, 1, L_FIR, fits));
    for (int i = 0; i < L_FIR - 1; i++) mem[i] = x[lg + i];
}

}  // namespace amrwb
