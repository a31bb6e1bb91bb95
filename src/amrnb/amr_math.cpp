#include "amr_math.h"

#include "tables.h"

namespace amrnb {

Word32 sqrt_l_exp(Word32 L_x, Word16* exp) {
    if (L_x <= 0) {
        *exp = 0;
        return 0;
    }
    Word16 e = static_cast<Word16>(norm_l(L_x) & 0xfffe);
    L_x = L_shl(L_x, e);
    *exp = e;
    return interpolate_table(sqrt_l_tbl, 16, L_x);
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
