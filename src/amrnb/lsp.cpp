// LSP/LSF conversions, LSP-to-LPC conversion and interpolation, bandwidth
// weighting. Every step is the standard's sequence of basic operations, so
// the coefficients match the reference decoder to the last bit.
#include "lsp.h"

#include "fixed_point/oper_32b.h"
#include "tables.h"

namespace amrnb {

void Lsf_lsp(const Word16 lsf[], Word16 lsp[], Word16 m) {
    for (Word16 i = 0; i < m; i++) {
        // Table index from the top 8 bits, linear interpolation with the low 8.
        Word16 ind = shr(lsf[i], 8);
        Word16 offset = static_cast<Word16>(lsf[i] & 0x00ff);
        Word32 L_tmp = L_mult(sub(cos_table_Q15[ind + 1], cos_table_Q15[ind]), offset);
        lsp[i] = add(cos_table_Q15[ind], extract_l(L_shr(L_tmp, 9)));
    }
}

void Lsp_lsf(const Word16 lsp[], Word16 lsf[], Word16 m) {
    // The search index carries over between coefficients: LSPs decrease with i,
    // so walking from the last one down the table only ever moves the index down.
    Word16 ind = 63;
    for (Word16 i = static_cast<Word16>(m - 1); i >= 0; i--) {
        while (sub(cos_table_Q15[ind], lsp[i]) < 0) ind--;
        Word32 L_tmp = L_mult(sub(lsp[i], cos_table_Q15[ind]), acos_slope[ind]);
        lsf[i] = round_fx(L_shl(L_tmp, 3));
        lsf[i] = add(lsf[i], shl(ind, 8));
    }
}

void Reorder_lsf(Word16* lsf, Word16 min_dist, Word16 n) {
    Word16 lsf_min = min_dist;
    for (Word16 i = 0; i < n; i++) {
        if (sub(lsf[i], lsf_min) < 0) lsf[i] = lsf_min;
        lsf_min = add(lsf[i], min_dist);
    }
}

namespace {

// Coefficients f[0..5] (Q24) of the polynomial whose roots are the five
// LSPs lsp[0], lsp[2], ..., lsp[8] (called with lsp+1 for the odd ones).
void Get_lsp_pol(const Word16* lsp, Word32* f) {
    f[0] = L_mult(4096, 2048);       // 1.0
    f[1] = L_msu(0, lsp[0], 512);    // -2 * lsp[0]
    for (int i = 2; i <= 5; i++) {
        const Word16 x = lsp[2 * (i - 1)];
        f[i] = f[i - 2];
        for (int k = i; k > 1; k--) {
            Word32 t0 = Mpy_32_16_of(f[k - 1], x);  // f[k-1] * lsp
            t0 = L_shl(t0, 1);
            f[k] = L_add(f[k], f[k - 2]);
            f[k] = L_sub(f[k], t0);
        }
        f[1] = L_msu(f[1], x, 512);
    }
}

}  // namespace

void Lsp_Az(const Word16 lsp[], Word16 a[]) {
    Word32 f1[6], f2[6];
    Get_lsp_pol(&lsp[0], f1);
    Get_lsp_pol(&lsp[1], f2);

    // Multiply F1 by (1 + z^-1) and F2 by (1 - z^-1).
    for (int i = 5; i > 0; i--) {
        f1[i] = L_add(f1[i], f1[i - 1]);
        f2[i] = L_sub(f2[i], f2[i - 1]);
    }

    // A(z) = (F1(z) + F2(z)) / 2, symmetric and antisymmetric halves.
    a[0] = 4096;
    for (int i = 1, j = 10; i <= 5; i++, j--) {
        Word32 t0 = L_add(f1[i], f2[i]);
        a[i] = extract_l(L_shr_r(t0, 13));
        t0 = L_sub(f1[i], f2[i]);
        a[j] = extract_l(L_shr_r(t0, 13));
    }
}

void Int_lpc_1and3(const Word16 lsp_old[], const Word16 lsp_mid[], const Word16 lsp_new[], Word16 Az[]) {
    Word16 lsp[M];

    for (int i = 0; i < M; i++) lsp[i] = add(shr(lsp_mid[i], 1), shr(lsp_old[i], 1));
    Lsp_Az(lsp, Az);  // subframe 1
    Az += MP1;

    Lsp_Az(lsp_mid, Az);  // subframe 2
    Az += MP1;

    for (int i = 0; i < M; i++) lsp[i] = add(shr(lsp_mid[i], 1), shr(lsp_new[i], 1));
    Lsp_Az(lsp, Az);  // subframe 3
    Az += MP1;

    Lsp_Az(lsp_new, Az);  // subframe 4
}

void Int_lpc_1to3(const Word16 lsp_old[], const Word16 lsp_new[], Word16 Az[]) {
    Word16 lsp[M];

    // 3/4 old + 1/4 new
    for (int i = 0; i < M; i++) lsp[i] = add(shr(lsp_new[i], 2), sub(lsp_old[i], shr(lsp_old[i], 2)));
    Lsp_Az(lsp, Az);  // subframe 1
    Az += MP1;

    for (int i = 0; i < M; i++) lsp[i] = add(shr(lsp_old[i], 1), shr(lsp_new[i], 1));
    Lsp_Az(lsp, Az);  // subframe 2
    Az += MP1;

    // 1/4 old + 3/4 new
    for (int i = 0; i < M; i++) lsp[i] = add(shr(lsp_old[i], 2), sub(lsp_new[i], shr(lsp_new[i], 2)));
    Lsp_Az(lsp, Az);  // subframe 3
    Az += MP1;

    Lsp_Az(lsp_new, Az);  // subframe 4
}

void Int_lsf(const Word16 lsf_old[], const Word16 lsf_new[], Word16 i_subfr, Word16 lsf_out[]) {
    if (i_subfr == 0) {
        for (int i = 0; i < M; i++) lsf_out[i] = add(sub(lsf_old[i], shr(lsf_old[i], 2)), shr(lsf_new[i], 2));
    } else if (sub(i_subfr, 40) == 0) {
        for (int i = 0; i < M; i++) lsf_out[i] = add(shr(lsf_old[i], 1), shr(lsf_new[i], 1));
    } else if (sub(i_subfr, 80) == 0) {
        for (int i = 0; i < M; i++) lsf_out[i] = add(shr(lsf_old[i], 2), sub(lsf_new[i], shr(lsf_new[i], 2)));
    } else if (sub(i_subfr, 120) == 0) {
        for (int i = 0; i < M; i++) lsf_out[i] = lsf_new[i];
    }
}

void Weight_Ai(const Word16 a[], const Word16 fac[], Word16 a_exp[]) {
    a_exp[0] = a[0];
    for (int i = 1; i <= M; i++) a_exp[i] = round_fx(L_mult(a[i], fac[i - 1]));
}

}  // namespace amrnb
