/*
 * Rebuilds spectral frequencies from codebook indices and converts them to the coefficients of
 * A(z). The predictive dequantisers keep their history in the caller's past_isfq and isf_buf,
 * which must persist from frame to frame; the comfort-noise dequantiser uses no history. Their
 * output, spaced by Reorder_isf, is in the frequency domain and has to pass through Isf_isp before
 * Int_isp or Isp_Az can use it. Isf_Extrapolation makes that conversion itself and leaves 20
 * values ready for Isp_Az.
 */
#include "isf.h"

#include <algorithm>

#include "fixed_point/oper_32b.h"

namespace amrwb {

namespace {

constexpr Word16 MU = 10923;         // ISF prediction factor 1/3
constexpr Word16 ALPHA = 29491;      // 0.9: weight of the past ISFs on a bad frame
// 29491 + 3277 = 32768, so the two weights add up to one in Q15.
constexpr Word16 ONE_ALPHA = 3277;
constexpr Word16 ISF_GAP = 128;      // 50 Hz
constexpr Word16 INV_LENGTH = 2731;  // 1/12

// The predictor and the mean buffer after a good frame's residual isf_q.
void isf_good_frame(Word16 isf_q[M], Word16 past_isfq[M], Word16 isf_buf[L_MEANBUF * M]) {
    // The prediction uses the previous residual, not the previous ISF, so tmp saves the raw
    // residual before isf_q is overwritten. With a residual of 300 and a past one of 600 the
    // result is mean + 300 + 200, and 300 is kept for the next frame.
    for (int i = 0; i < M; i++) {
        Word16 tmp = isf_q[i];
        isf_q[i] = add(tmp, mean_isf[i]);
        isf_q[i] = add(isf_q[i], mult(MU, past_isfq[i]));
        past_isfq[i] = tmp;
    }
    // isf_buf holds the newest frame first. The shift runs from the oldest slot down, since the
    // other direction would copy one frame into all slots.
    for (int i = 0; i < M; i++) {
        for (int j = L_MEANBUF - 1; j > 0; j--) isf_buf[j * M + i] = isf_buf[(j - 1) * M + i];
        isf_buf[i] = isf_q[i];
    }
}

// A bad frame: the past ISFs moved towards the mean of the recent ones.
void isf_bad_frame(Word16 isf_q[M], Word16 past_isfq[M], const Word16 isfold[M], const Word16 isf_buf[L_MEANBUF * M]) {
    Word16 ref_isf[M];
    for (int i = 0; i < M; i++) {
        // L_mult doubles and round_fx drops 16 bits, so a factor of 8192 weighs 1/4: the reference
        // is the average of the fixed mean and the three buffered frames.
        Word32 L_tmp = L_mult(mean_isf[i], 8192);
        for (int j = 0; j < L_MEANBUF; j++) L_tmp = L_mac(L_tmp, isf_buf[j * M + i], 8192);
        ref_isf[i] = round_fx(L_tmp);
    }
    for (int i = 0; i < M; i++) isf_q[i] = add(mult(ALPHA, isfold[i]), mult(ONE_ALPHA, ref_isf[i]));
    // Derives the residual that would have led to the concealed ISFs and halves it, so that the
    // predictor can resume on the next good frame with less influence from the guess. For isf_q =
    // 5000, ref_isf = 4700 and a past residual of 300: 5000 - (4700 + 100) = 200, stored as 100.
    // isf_buf is left as it was.
    for (int i = 0; i < M; i++) {
        Word16 tmp = add(ref_isf[i], mult(past_isfq[i], MU));
        past_isfq[i] = sub(isf_q[i], tmp);
        past_isfq[i] = shr(past_isfq[i], 1);
    }
}

}  // namespace

// Two-stage split codebooks: the first stage gives 9 + 7 values, the second adds corrections in
// groups of 3, 3, 3, 3 and 4. When bfi is nonzero, indice is not read.
void Dpisf_2s_46b(const Word16 indice[7], Word16 isf_q[M], Word16 past_isfq[M], const Word16 isfold[M],
                  Word16 isf_buf[L_MEANBUF * M], Word16 bfi) {
    if (bfi == 0) {
        for (int i = 0; i < 9; i++) isf_q[i] = dico1_isf[indice[0] * 9 + i];
        for (int i = 0; i < 7; i++) isf_q[i + 9] = dico2_isf[indice[1] * 7 + i];
        for (int i = 0; i < 3; i++) {
            isf_q[i] = add(isf_q[i], dico21_isf[indice[2] * 3 + i]);
            isf_q[i + 3] = add(isf_q[i + 3], dico22_isf[indice[3] * 3 + i]);
            isf_q[i + 6] = add(isf_q[i + 6], dico23_isf[indice[4] * 3 + i]);
            isf_q[i + 9] = add(isf_q[i + 9], dico24_isf[indice[5] * 3 + i]);
        }
        for (int i = 0; i < 4; i++) isf_q[i + 12] = add(isf_q[i + 12], dico25_isf[indice[6] * 4 + i]);
        isf_good_frame(isf_q, past_isfq, isf_buf);
    } else {
        isf_bad_frame(isf_q, past_isfq, isfold, isf_buf);
    }
    // Spacing comes after the history has been stored, so past_isfq and isf_buf hold values that
    // this step has not moved.
    Reorder_isf(isf_q, ISF_GAP, M);
}

void Dpisf_2s_36b(const Word16 indice[5], Word16 isf_q[M], Word16 past_isfq[M], const Word16 isfold[M],
                  Word16 isf_buf[L_MEANBUF * M], Word16 bfi) {
    if (bfi == 0) {
        for (int i = 0; i < 9; i++) isf_q[i] = dico1_isf[indice[0] * 9 + i];
        for (int i = 0; i < 7; i++) isf_q[i + 9] = dico2_isf[indice[1] * 7 + i];
        // Here the second stage splits the 16 values as 5 + 4 + 7.
        for (int i = 0; i < 5; i++) isf_q[i] = add(isf_q[i], dico21_isf_36b[indice[2] * 5 + i]);
        for (int i = 0; i < 4; i++) isf_q[i + 5] = add(isf_q[i + 5], dico22_isf_36b[indice[3] * 4 + i]);
        for (int i = 0; i < 7; i++) isf_q[i + 9] = add(isf_q[i + 9], dico23_isf_36b[indice[4] * 7 + i]);
        isf_good_frame(isf_q, past_isfq, isf_buf);
    } else {
        isf_bad_frame(isf_q, past_isfq, isfold, isf_buf);
    }
    Reorder_isf(isf_q, ISF_GAP, M);
}

// One stage split as 2 + 3 + 3 + 4 + 4 values plus a mean of its own, with no prediction from
// earlier frames.
void Disf_ns(const Word16 indice[5], Word16 isf_q[M]) {
    isf_q[0] = dico1_isf_noise[indice[0] * 2];
    isf_q[1] = dico1_isf_noise[indice[0] * 2 + 1];
    for (int i = 0; i < 3; i++) {
        isf_q[i + 2] = dico2_isf_noise[indice[1] * 3 + i];
        isf_q[i + 5] = dico3_isf_noise[indice[2] * 3 + i];
    }
    for (int i = 0; i < 4; i++) {
        isf_q[i + 8] = dico4_isf_noise[indice[3] * 4 + i];
        isf_q[i + 12] = dico5_isf_noise[indice[4] * 4 + i];
    }
    for (int i = 0; i < M; i++) isf_q[i] = add(isf_q[i], mean_isf_noise[i]);
    Reorder_isf(isf_q, ISF_GAP, M);
}

// One upward pass that only raises values. With min_dist 128, a start of 100, 200, 500 becomes
// 128, 256, 500. The last entry is neither checked nor moved; Isf_isp reads it on a different
// scale from the others.
void Reorder_isf(Word16 isf[], Word16 min_dist, Word16 n) {
    Word16 isf_min = min_dist;
    for (int i = 0; i < n - 1; i++) {
        if (isf[i] < isf_min) isf[i] = isf_min;
        isf_min = add(isf[i], min_dist);
    }
}

void Isf_isp(const Word16 isf[], Word16 isp[], Word16 m) {
    for (int i = 0; i < m - 1; i++) isp[i] = isf[i];
    // The last entry is stored at half the scale of the others, so it is doubled before the shared
    // table lookup.
    isp[m - 1] = shl(isf[m - 1], 1);
    for (int i = 0; i < m; i++) {
        // The upper bits pick a table entry and the low 7 bits interpolate to the next: 1000 gives
        // ind 7 and offset 104, that is 104/128 of the way from entry 7 to entry 8. Values must
        // lie in 0..16383 here, because entry ind + 1 is read and the table ends at 128.
        Word16 ind = shr(isp[i], 7);
        Word16 offset = static_cast<Word16>(isp[i] & 0x007f);
        Word32 L_tmp = L_mult(sub(cos_table_Q15[ind + 1], cos_table_Q15[ind]), offset);
        isp[i] = add(cos_table_Q15[ind], extract_l(L_shr(L_tmp, 8)));
    }
}

// Coefficients of the polynomial with the roots isp[0], isp[2], ... (n of
// them), Q23 at 12.8 kHz (q = 0) or Q21 for the 20-order high band (q = 2),
// as the saturating chain.
void isp_pol_chain(const Word16* isp, Word32* f, Word16 n, int q) {
    // 2 * 4096 * 1024 is 2^23, or 1.0 in Q23, and multiplying a Q15 root by 2 * 256 gives twice
    // the root in Q23. Each q step halves both.
    const Word16 one = static_cast<Word16>(1024 >> q);
    const Word16 two = static_cast<Word16>(256 >> q);
    f[0] = L_mult(4096, one);
    f[1] = L_mult(isp[0], negate(two));
    f += 2;
    isp += 2;
    // Each pass multiplies by 1 - 2 isp z^-1 + z^-2. The polynomial is symmetric, so only its
    // first half is kept and the new middle term starts as a copy of f[i - 2]. Two zero roots give
    // (1 + z^-2)^2, whose middle term is 1 + 1 = 2.
    for (int i = 2; i <= n; i++) {
        *f = f[-2];
        // Going downwards keeps f[-1] and f[-2] at their values from the previous pass. The
        // pointer ends at f[1], and f += i then puts it on the next pass's top term.
        for (int j = 1; j < i; j++, f--) {
            Word16 hi, lo;
            L_Extract(f[-1], &hi, &lo);
            Word32 t0 = Mpy_32_16(hi, lo, *isp);
            t0 = L_shl(t0, 1);
            *f = L_sub(*f, t0);
            *f = L_add(*f, f[-2]);
        }
        *f = L_msu(*f, *isp, two);
        f += i;
        isp += 2;
    }
}

// The same in 64 bits. Mpy_32_16 of a value's halves is 2 (((L >> 1) n) >> 15)
// unless both its high half and n are -32768 (see Mpy_32_16_of), and then
// that is above 2^31 - 2^16, so its doubling leaves 32 bits. Each step's
// doubling, subtraction and addition is its plain form for as long as none
// of them has left 32 bits: each of those values is tested (x + 2^31 below
// 2^32) and the chain taken instead if one has left, the first value that
// leaves being where the chain saturates.
void Get_isp_pol(const Word16* isp, Word32* f_out, Word16 n, int q) {
    const std::int64_t one = 1024 >> q, two = 256 >> q;
    constexpr std::int64_t BIAS = std::int64_t{1} << 31;
    std::int64_t f[M16k / 2 + 1];
    f[0] = 2 * 4096 * one;
    f[1] = -2 * isp[0] * two;
    std::uint64_t spread = 0;  // bits 32 up are set once a value has left 32 bits
    for (int i = 2; i <= n; i++) {
        const std::int64_t root = isp[2 * (i - 1)];
        f[i] = f[i - 2];
        for (int k = i; k > 1; k--) {
            // The factor 4 joins the doubling inside Mpy_32_16 with the chain's L_shl by 1.
            const std::int64_t t = 4 * (((f[k - 1] >> 1) * root) >> 15);
            const std::int64_t u = f[k] - t;
            f[k] = u + f[k - 2];
            spread |= static_cast<std::uint64_t>(t + BIAS) | static_cast<std::uint64_t>(u + BIAS) |
                      static_cast<std::uint64_t>(f[k] + BIAS);
        }
        f[1] -= 2 * root * two;  // -2 two (isp[0] + isp[2] + ...): below 2^28 in size, it cannot leave
    }
    // The 64-bit results are dropped as a whole, and the chain starts again from the roots.
    if (spread >> 32 != 0) {
        isp_pol_chain(isp, f_out, n, q);
        return;
    }
    for (int i = 0; i <= n; i++) f_out[i] = static_cast<Word32>(f[i]);
}

// Even-indexed ISPs build the symmetric F1 and odd-indexed ones the antisymmetric F2, while the
// last ISP weights the two. An adaptive_scaling of 1 may lower the format below Q12, which then
// shows in a[0].
void Isp_Az(const Word16 isp[], Word16 a[], Word16 m, Word16 adaptive_scaling) {
    Word32 f1[M16k / 2 + 1], f2[M16k / 2];
    Word16 nc = shr(m, 1);
    Word16 hi, lo;
    if (nc > 8) {
        // Order 20 is computed in Q21 for two more bits of headroom, then brought to Q23 by a
        // saturating shift.
        Get_isp_pol(&isp[0], f1, nc, 2);
        for (int i = 0; i <= nc; i++) f1[i] = L_shl(f1[i], 2);
        Get_isp_pol(&isp[1], f2, static_cast<Word16>(nc - 1), 2);
        for (int i = 0; i <= nc - 1; i++) f2[i] = L_shl(f2[i], 2);
    } else {
        Get_isp_pol(&isp[0], f1, nc, 0);
        Get_isp_pol(&isp[1], f2, static_cast<Word16>(nc - 1), 0);
    }
    // F2(z) * (1 - z^-2)
    for (int i = nc - 1; i > 1; i--) f2[i] = L_sub(f2[i], f2[i - 2]);
    // F1(z) * (1 + isp[m-1]), F2(z) * (1 - isp[m-1])
    for (int i = 0; i < nc; i++) {
        L_Extract(f1[i], &hi, &lo);
        f1[i] = L_add(f1[i], Mpy_32_16(hi, lo, isp[m - 1]));
        L_Extract(f2[i], &hi, &lo);
        f2[i] = L_sub(f2[i], Mpy_32_16(hi, lo, isp[m - 1]));
    }
    // A(z) = (F1(z) + F2(z)) / 2
    a[0] = 4096;
    // ORing the magnitudes keeps the highest set bit of the largest, which is all norm_l needs;
    // starting from 1 keeps the value nonzero.
    Word32 tmax = 1;
    for (int i = 1, j = m - 1; i < nc; i++, j--) {
        Word32 t0 = L_add(f1[i], f2[i]);
        tmax |= L_abs(t0);
        // Of the 12 bits, 11 take Q23 to Q12 and one halves the sum. Symmetry gives the mirrored
        // coefficient a[j] from the difference.
        a[i] = extract_l(L_shr_r(t0, 12));
        t0 = L_sub(f1[i], f2[i]);
        tmax |= L_abs(t0);
        a[j] = extract_l(L_shr_r(t0, 12));
    }
    // A shift by 12 fits 16 bits while the values stay below 2^27. If the top bit is bit 28,
    // norm_l is 2 and q is 2, so the coefficients are redone with a shift of 14 and a[0] becomes
    // 1024.
    Word16 q = adaptive_scaling == 1 ? sub(4, norm_l(tmax)) : 0;
    Word16 q_sug = 12;
    if (q > 0) {
        q_sug = add(12, q);
        for (int i = 1, j = m - 1; i < nc; i++, j--) {
            a[i] = extract_l(L_shr_r(L_add(f1[i], f2[i]), q_sug));
            a[j] = extract_l(L_shr_r(L_sub(f1[i], f2[i]), q_sug));
        }
        a[0] = shr(a[0], q);
    } else {
        q = 0;
    }
    // F2 has no middle term, so a[nc] comes from F1 alone.
    L_Extract(f1[nc], &hi, &lo);
    Word32 t0 = L_add(f1[nc], Mpy_32_16(hi, lo, isp[m - 1]));
    a[nc] = extract_l(L_shr_r(t0, q_sug));
    a[m] = shr_r(isp[m - 1], add(3, q));
}

void Int_isp(const Word16 isp_old[M], const Word16 isp_new[M], const Word16 frac[], Word16 Az[]) {
    Word16 isp[M];
    for (int k = 0; k < 3; k++) {
        Word16 fac_new = frac[k];
        // Gives 32768 - fac_new without needing 32768, which does not fit in 16 bits.
        Word16 fac_old = add(sub(32767, fac_new), 1);
        for (int i = 0; i < M; i++) {
            Word32 L_tmp = L_mult(isp_old[i], fac_old);
            L_tmp = L_mac(L_tmp, isp_new[i], fac_new);
            isp[i] = round_fx(L_tmp);
        }
        Isp_Az(isp, Az, M, 0);
        Az += M + 1;
    }
    // The fourth subframe takes the new ISPs as they are, so frac[3] is not read. Az receives 4 *
    // 17 coefficients.
    Isp_Az(isp_new, Az, M, 0);
}

void Isf_Extrapolation(Word16 HfIsf[M16k]) {
    Word16 IsfDiff[M - 2];
    Word32 IsfCorr[3] = {0, 0, 0};
    Word16 hi, lo;

    // The last ISF moves to the end of the longer vector first, because the extension overwrites
    // its old place.
    HfIsf[M16k - 1] = HfIsf[M - 1];
    for (int i = 1; i < M - 1; i++) IsfDiff[i - 1] = sub(HfIsf[i], HfIsf[i - 1]);
    Word32 L_tmp = 0;
    // Averages the 12 differences IsfDiff[2..13].
    for (int i = 3; i < M - 1; i++) L_tmp = L_mac(L_tmp, IsfDiff[i - 1], INV_LENGTH);
    Word16 mean = round_fx(L_tmp);

    Word16 tmp = 0;
    for (int i = 0; i < M - 2; i++)
        if (IsfDiff[i] > tmp) tmp = IsfDiff[i];
    // Scaling the differences and their mean by the same shift keeps precision in the products
    // without changing which lag wins.
    Word16 exp = norm_s(tmp);
    for (int i = 0; i < M - 2; i++) IsfDiff[i] = shl(IsfDiff[i], exp);
    mean = shl(mean, exp);
    for (int k = 0; k < 3; k++) {
        // k = 0, 1, 2 compares differences 2, 3 and 4 places apart; starting at 7 keeps the lowest
        // index at 3. The products are squared before they are summed.
        for (int i = 7; i < M - 2; i++) {
            Word16 tmp2 = sub(IsfDiff[i], mean);
            Word16 tmp3 = sub(IsfDiff[i - 2 - k], mean);
            L_tmp = L_mult(tmp2, tmp3);
            L_Extract(L_tmp, &hi, &lo);
            L_tmp = Mpy_32(hi, lo, hi, lo);
            IsfCorr[k] = L_add(IsfCorr[k], L_tmp);
        }
    }
    Word16 MaxCorr = IsfCorr[0] > IsfCorr[1] ? 0 : 1;
    if (IsfCorr[2] > IsfCorr[MaxCorr]) MaxCorr = 2;
    MaxCorr = add(MaxCorr, 1);  // lag of the strongest correlation of the differences

    // Adds four ISFs by repeating earlier differences: for MaxCorr = 1 each new difference copies
    // the one two places back.
    for (int i = M - 1; i < M16k - 1; i++) {
        tmp = sub(HfIsf[i - 1 - MaxCorr], HfIsf[i - 2 - MaxCorr]);
        HfIsf[i] = add(HfIsf[i - 1], tmp);
    }
    // tmp = 7965 Hz + (HfIsf[2] - HfIsf[3] - HfIsf[4]) / 6, at most 7600 Hz
    tmp = add(HfIsf[4], HfIsf[3]);
    tmp = sub(HfIsf[2], tmp);
    tmp = mult(tmp, 5461);
    tmp = add(tmp, 20390);
    if (tmp > 19456) tmp = 19456;
    tmp = sub(tmp, HfIsf[M - 2]);
    Word16 tmp2 = sub(HfIsf[M16k - 2], HfIsf[M - 2]);
    Word16 exp2 = norm_s(tmp2);
    exp = norm_s(tmp);
    // One shift less than full normalisation keeps the numerator below the denominator, as div_s
    // requires. For 3000 over 2000 the operands are 12000 and 32000, coeff is 0.375, and the later
    // shift by 4 - 2 = 2 restores 1.5.
    exp = sub(exp, 1);
    tmp = shl(tmp, exp);
    tmp2 = shl(tmp2, exp2);
    Word16 coeff = div_s(tmp, tmp2);  // stretch of the extended ISFs
    exp = sub(exp2, exp);
    for (int i = M - 1; i < M16k - 1; i++) {
        tmp = mult(sub(HfIsf[i], HfIsf[i - 1]), coeff);
        IsfDiff[i - (M - 1)] = shl(tmp, exp);
    }
    // ISF(n) and ISF(n-2) at least 500 Hz apart
    for (int i = M; i < M16k - 1; i++) {
        // 1280 is 500 Hz on this scale. The smaller difference of a pair is raised to complete the
        // sum: 800 followed by 300 becomes 800 and 480.
        tmp = add(IsfDiff[i - (M - 1)], IsfDiff[i - M]);
        if (tmp < 1280) {
            if (IsfDiff[i - (M - 1)] > IsfDiff[i - M])
                IsfDiff[i - M] = sub(1280, IsfDiff[i - (M - 1)]);
            else
                IsfDiff[i - (M - 1)] = sub(1280, IsfDiff[i - M]);
        }
    }
    for (int i = M - 1; i < M16k - 1; i++) HfIsf[i] = add(HfIsf[i - 1], IsfDiff[i - (M - 1)]);
    // 26214 is 0.8 in Q15, or 12.8/16. The last entry is left out, as it is not a frequency on
    // this scale.
    for (int i = 0; i < M16k - 1; i++) HfIsf[i] = mult(HfIsf[i], 26214);  // 12.8 -> 16 kHz scale
    Isf_isp(HfIsf, HfIsf, M16k);
}

void Weight_a(const Word16 a[], Word16 ap[], Word16 gamma, Word16 m) {
    ap[0] = a[0];
    Word16 fac = gamma;
    // fac holds gamma^i in Q15, rounded at each step; the last coefficient is handled after the
    // loop, so no unused power is computed.
    for (int i = 1; i < m; i++) {
        ap[i] = round_fx(L_mult(a[i], fac));
        fac = round_fx(L_mult(fac, gamma));
    }
    ap[m] = round_fx(L_mult(a[m], fac));
}

}  // namespace amrwb
