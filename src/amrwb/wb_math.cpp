#include "wb_math.h"

namespace amrwb {

void Log2_norm(Word32 L_x, Word16 exp, Word16* exponent, Word16* fraction) {
    if (L_x <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    *exponent = sub(30, exp);
    L_x = L_shr(L_x, 9);
    Word16 i = extract_h(L_x);
    L_x = L_shr(L_x, 1);
    Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    i = sub(i, 32);
    Word32 L_y = L_deposit_h(Log2_norm_table[i]);
    Word16 tmp = sub(Log2_norm_table[i], Log2_norm_table[i + 1]);
    L_y = L_msu(L_y, tmp, a);
    *fraction = extract_h(L_y);
}

void Log2(Word32 L_x, Word16* exponent, Word16* fraction) {
    Word16 exp = norm_l(L_x);
    Log2_norm(L_shl(L_x, exp), exp, exponent, fraction);
}

Word32 Pow2(Word16 exponent, Word16 fraction) {
    Word32 L_x = L_mult(fraction, 32);
    Word16 i = extract_h(L_x);
    L_x = L_shr(L_x, 1);
    Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    L_x = L_deposit_h(table_pow2[i]);
    Word16 tmp = sub(table_pow2[i], table_pow2[i + 1]);
    L_x = L_msu(L_x, tmp, a);
    Word16 exp = sub(30, exponent);
    return L_shr_r(L_x, exp);
}

void Isqrt_n(Word32* frac, Word16* exp) {
    if (*frac <= 0) {
        *exp = 0;
        *frac = MAX_32;
        return;
    }
    if ((*exp & 1) == 1) *frac = L_shr(*frac, 1);  // odd exponent: halve
    *exp = negate(shr(sub(*exp, 1), 1));
    *frac = L_shr(*frac, 9);
    Word16 i = extract_h(*frac);
    *frac = L_shr(*frac, 1);
    Word16 a = static_cast<Word16>(extract_l(*frac) & 0x7fff);
    i = sub(i, 16);
    *frac = L_deposit_h(table_isqrt[i]);
    Word16 tmp = sub(table_isqrt[i], table_isqrt[i + 1]);
    *frac = L_msu(*frac, tmp, a);
}

Word32 Isqrt(Word32 L_x) {
    Word16 exp = norm_l(L_x);
    L_x = L_shl(L_x, exp);
    exp = sub(31, exp);
    Isqrt_n(&L_x, &exp);
    return L_shl(L_x, exp);
}

Word32 Dot_product12(const Word16 x[], const Word16 y[], Word16 lg, Word16* exp) {
    Word32 L_sum = 1;
    if (x == y) {
        // An energy: every term is nonnegative, so the chain saturates exactly
        // when the whole sum passes MAX_32.
        std::uint64_t s = 0;
        for (int i = 0; i < lg; i++) s += static_cast<std::uint32_t>(x[i] * x[i]);
        L_sum = s >= 0x3fffffff ? MAX_32 : static_cast<Word32>(1 + 2 * s);
    } else {
        for (int i = 0; i < lg; i++) L_sum = L_mac(L_sum, x[i], y[i]);
    }
    Word16 sft = norm_l(L_sum);
    L_sum = L_shl(L_sum, sft);
    *exp = sub(30, sft);
    return L_sum;
}

void Scale_sig(Word16 x[], Word16 lg, Word16 exp) {
    if (exp == 0) return;
    if (exp > 0) {
        // round_fx(L_shl(x << 16, exp)): the low half is zero, so this is x * 2^exp held to 16 bits.
        if (exp > 15) exp = 15;
        for (int i = 0; i < lg; i++) x[i] = saturate(static_cast<Word32>(x[i]) * (1 << exp));
    } else {
        // round_fx(L_shr(x << 16, -exp)): x * 2^exp rounded, which cannot leave 16 bits.
        exp = negate(exp);
        if (exp > 31) exp = 31;
        for (int i = 0; i < lg; i++)
            x[i] = static_cast<Word16>(((static_cast<Word32>(x[i]) * 65536 >> exp) + 0x8000) >> 16);
    }
}

Word16 median5(const Word16 x[]) {
    Word16 x1 = x[-2], x2 = x[-1], x3 = x[0], x4 = x[1], x5 = x[2], tmp;
    if (x2 < x1) { tmp = x1; x1 = x2; x2 = tmp; }
    if (x3 < x1) { tmp = x1; x1 = x3; x3 = tmp; }
    if (x4 < x1) { tmp = x1; x1 = x4; x4 = tmp; }
    if (x5 < x1) x5 = x1;
    if (x3 < x2) { tmp = x2; x2 = x3; x3 = tmp; }
    if (x4 < x2) { tmp = x2; x2 = x4; x4 = tmp; }
    if (x5 < x2) x5 = x2;
    if (x4 < x3) x3 = x4;
    if (x5 < x3) x3 = x5;
    return x3;
}

}  // namespace amrwb
