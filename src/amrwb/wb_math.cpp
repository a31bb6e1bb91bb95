#include "wb_math.h"

namespace amrwb {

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
