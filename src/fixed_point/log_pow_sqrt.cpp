/*
 * The logarithm and root functions look up the top bits of a normalised argument through
 * interpolate_table and account for its exponent separately; Pow2 indexes its table by the
 * fraction instead. Log2, Isqrt and Inv_sqrt normalise for themselves, while Log2_norm and Isqrt_n
 * rely on the caller for it. In all five, an argument of zero or less gets a fixed result without
 * a lookup.
 */
#include "fixed_point/log_pow_sqrt.h"

#include "tables.h"

namespace fixed_point {

Word32 interpolate_table(const Word16 table[], Word16 first, Word32 L_x) {
    L_x = L_shr(L_x, 9);
    // 0x40000000 leaves 32 here, entry 0 when first is 32; the largest input leaves 63, entry 31,
    // so table[i + 1] is still inside the 33 entries.
    const Word16 i = sub(extract_h(L_x), first);
    L_x = L_shr(L_x, 1);
    const Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    const Word32 L_y = L_deposit_h(table[i]);
    return L_msu(L_y, sub(table[i], table[i + 1]), a);
}

void Log2_norm(Word32 L_x, Word16 exp, Word16* exponent, Word16* fraction) {
    if (L_x <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    *exponent = sub(30, exp);
    *fraction = extract_h(interpolate_table(log2_Q15, 32, L_x));
}

void Log2(Word32 L_x, Word16* exponent, Word16* fraction) {
    const Word16 exp = norm_l(L_x);
    Log2_norm(L_shl(L_x, exp), exp, exponent, fraction);
}

Word32 Pow2(Word16 exponent, Word16 fraction) {
    const Word16 exp = sub(30, exponent);
    // Index from bits 10-14, interpolation factor from bits 0-9; taken from a
    // 32-bit product so no 16-bit shift saturates.
    const Word32 L_f = L_mult(fraction, 32);
    const Word16 i = extract_h(L_f);
    const Word16 a = static_cast<Word16>(extract_l(L_shr(L_f, 1)) & 0x7fff);
    Word32 L_x = L_deposit_h(pow2_Q14[i]);
    L_x = L_msu(L_x, sub(pow2_Q14[i], pow2_Q14[i + 1]), a);
    return L_shr_r(L_x, exp);
}

void Isqrt_n(Word32* frac, Word16* exp) {
    if (*frac <= 0) {
        *exp = 0;
        *frac = MAX_32;
        return;
    }
    // Halving makes the exponent even, so its root is a whole power of two: 3 becomes 4, and the
    // result exponent is -1.
    if ((*exp & 1) == 1) *frac = L_shr(*frac, 1);  // odd exponent: halve
    *exp = negate(shr(sub(*exp, 1), 1));
    *frac = interpolate_table(inv_sqrt_Q15, 16, *frac);
}

Word32 Isqrt(Word32 L_x) {
    Word16 exp = norm_l(L_x);
    L_x = L_shl(L_x, exp);
    exp = sub(31, exp);
    Isqrt_n(&L_x, &exp);
    return L_shl(L_x, exp);
}

Word32 Inv_sqrt(Word32 L_x) {
    if (L_x <= 0) return 0x3fffffff;
    Word16 exp = norm_l(L_x);
    L_x = L_shl(L_x, exp);
    exp = sub(30, exp);
    if ((exp & 1) == 0) L_x = L_shr(L_x, 1);  // even exponent: halve
    // For L_x = 1 the shift is 30 and exp 0, so the halved value reads entry 0 and is shifted
    // right by 1, giving about 1.0 in Q30.
    exp = add(shr(exp, 1), 1);
    return L_shr(interpolate_table(inv_sqrt_Q15, 16, L_x), exp);
}

}  // namespace fixed_point
