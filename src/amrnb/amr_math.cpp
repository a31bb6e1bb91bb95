#include "amr_math.h"

#include "tables.h"

namespace amrnb {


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
    Word32 L_y = L_deposit_h(log2_tbl[i]);
    Word16 tmp = sub(log2_tbl[i], log2_tbl[i + 1]);
    L_y = L_msu(L_y, tmp, a);
    *fraction = extract_h(L_y);
}

void Log2(Word32 L_x, Word16* exponent, Word16* fraction) {
    Word16 exp = norm_l(L_x);
    Log2_norm(L_shl(L_x, exp), exp, exponent, fraction);
}

Word32 Pow2(Word16 exponent, Word16 fraction) {
    Word16 exp = sub(30, exponent);
    // Index from bits 10-14, interpolation factor from bits 0-9; taken from a
    // 32-bit product so no 16-bit shift saturates.
    Word32 L_f = L_mult(fraction, 32);
    Word16 i = extract_h(L_f);
    Word16 a = static_cast<Word16>(extract_l(L_shr(L_f, 1)) & 0x7fff);
    Word32 L_x = L_deposit_h(pow2_tbl[i]);
    Word16 tmp = sub(pow2_tbl[i], pow2_tbl[i + 1]);
    L_x = L_msu(L_x, tmp, a);
    return L_shr_r(L_x, exp);
}

Word32 Inv_sqrt(Word32 L_x) {
    if (L_x <= 0) return 0x3fffffff;
    Word16 exp = norm_l(L_x);
    L_x = L_shl(L_x, exp);
    exp = sub(30, exp);
    if ((exp & 1) == 0) L_x = L_shr(L_x, 1);
    exp = shr(exp, 1);
    exp = add(exp, 1);
    L_x = L_shr(L_x, 9);
    Word16 i = extract_h(L_x);
    L_x = L_shr(L_x, 1);
    Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    i = sub(i, 16);
    Word32 L_y = L_deposit_h(inv_sqrt_tbl[i]);
    Word16 tmp = sub(inv_sqrt_tbl[i], inv_sqrt_tbl[i + 1]);
    L_y = L_msu(L_y, tmp, a);
    return L_shr(L_y, exp);
}

Word32 sqrt_l_exp(Word32 L_x, Word16* exp) {
    if (L_x <= 0) {
        *exp = 0;
        return 0;
    }
    Word16 e = static_cast<Word16>(norm_l(L_x) & 0xfffe);
    L_x = L_shl(L_x, e);
    *exp = e;
    L_x = L_shr(L_x, 9);
    Word16 i = extract_h(L_x);
    L_x = L_shr(L_x, 1);
    Word16 a = static_cast<Word16>(extract_l(L_x) & 0x7fff);
    i = sub(i, 16);
    Word32 L_y = L_deposit_h(sqrt_l_tbl[i]);
    Word16 tmp = sub(sqrt_l_tbl[i], sqrt_l_tbl[i + 1]);
    return L_msu(L_y, tmp, a);
}

// Median of n (odd, <= GMED_MAX) values, found by repeated maximum search as
// the decoder has always done: ties resolve to the last maximum.
Word16 gmed_n(const Word16 ind[], Word16 n) {
    Word16 tmp[GMED_MAX];
    Word16 tmp2[GMED_MAX];
    for (int i = 0; i < n; i++) tmp2[i] = ind[i];

    Word16 ix = 0;
    for (int i = 0; i < n; i++) {
        Word16 max = -32767;
        for (int j = 0; j < n; j++) {
            if (sub(tmp2[j], max) >= 0) {
                max = tmp2[j];
                ix = static_cast<Word16>(j);
            }
        }
        tmp2[ix] = -32768;
        tmp[i] = ix;
    }
    return ind[tmp[shr(n, 1)]];
}

}  // namespace amrnb
