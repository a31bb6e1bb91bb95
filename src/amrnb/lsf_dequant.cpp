// LSF dequantisation: first-order MA prediction of the LSF residual, split VQ
// of one vector (D_plsf_3) or split-matrix VQ of two vectors (D_plsf_5, 12.2),
// and concealment of bad frames by drifting the past LSFs towards the mean.
#include "lsf_dequant.h"

#include "lsp.h"
#include "tables.h"

namespace amrnb {

namespace {

// Smallest distance between consecutive dequantised LSFs (50 Hz).
constexpr Word16 LSF_GAP = 205;

// Bad-frame LSFs: ALPHA * past + (1 - ALPHA) * mean.
constexpr Word16 ALPHA_3 = 29491;     // 0.9
constexpr Word16 ONE_ALPHA_3 = 3277;  // 0.1
constexpr Word16 ALPHA_5 = 31128;     // 0.95
constexpr Word16 ONE_ALPHA_5 = 1639;  // 0.05

// MA prediction factor of the 12.2 kbit/s residual (0.65, Q15).
constexpr Word16 LSP_PRED_FAC_MR122 = 21299;

void copy_m(const Word16* from, Word16* to) {
    for (int i = 0; i < M; i++) to[i] = from[i];
}

}  // namespace

void D_plsf_reset(D_plsfState* st) {
    for (int i = 0; i < M; i++) st->past_r_q[i] = 0;
    // The home state's past LSFs are the 12.2 kbit/s mean, whatever the mode.
    copy_m(mean_lsf_5, st->past_lsf_q);
}

void Init_D_plsf_3(D_plsfState* st, Word16 index) {
    copy_m(&past_rq_init[index * M], st->past_r_q);
}

void D_plsf_3(D_plsfState* st, AmrMode mode, Word16 bfi, const Word16* indice, Word16* lsp1_q) {
    Word16 lsf1_r[M];
    Word16 lsf1_q[M];

    if (bfi != 0) {
        for (int i = 0; i < M; i++) {
            lsf1_q[i] = add(mult(st->past_lsf_q[i], ALPHA_3), mult(mean_lsf_3[i], ONE_ALPHA_3));
        }
        // Residual that the next frame's prediction will start from.
        if (mode != MODE_SID) {
            for (int i = 0; i < M; i++) {
                Word16 temp = add(mean_lsf_3[i], mult(st->past_r_q[i], pred_fac_3_Q15[i]));
                st->past_r_q[i] = sub(lsf1_q[i], temp);
            }
        } else {
            for (int i = 0; i < M; i++) {
                Word16 temp = add(mean_lsf_3[i], st->past_r_q[i]);
                st->past_r_q[i] = sub(lsf1_q[i], temp);
            }
        }
    } else {
        const Word16* p_cb1;
        const Word16* p_cb2 = dico2_lsf_3;
        const Word16* p_cb3;
        const bool low_rate = mode == MODE_475 || mode == MODE_515;
        if (low_rate) {
            p_cb1 = dico1_lsf_3;
            p_cb3 = mr515_3_lsf;
        } else if (mode == MODE_795) {
            p_cb1 = mr795_1_lsf;
            p_cb3 = dico3_lsf_3;
        } else {  // 5.90, 6.70, 7.40, 10.2 and SID
            p_cb1 = dico1_lsf_3;
            p_cb3 = dico3_lsf_3;
        }

        Word16 index = indice[0];
        const Word16* p_dico = &p_cb1[add(index, add(index, index))];
        lsf1_r[0] = p_dico[0];
        lsf1_r[1] = p_dico[1];
        lsf1_r[2] = p_dico[2];

        index = indice[1];
        // 4.75 and 5.15 send 8 bits and use every second row of the 9-bit codebook.
        if (low_rate) index = shl(index, 1);
        p_dico = &p_cb2[add(index, add(index, index))];
        lsf1_r[3] = p_dico[0];
        lsf1_r[4] = p_dico[1];
        lsf1_r[5] = p_dico[2];

        index = indice[2];
        p_dico = &p_cb3[shl(index, 2)];
        lsf1_r[6] = p_dico[0];
        lsf1_r[7] = p_dico[1];
        lsf1_r[8] = p_dico[2];
        lsf1_r[9] = p_dico[3];

        // SID predicts with factor 1 from the memory loaded by Init_D_plsf_3.
        if (mode != MODE_SID) {
            for (int i = 0; i < M; i++) {
                Word16 temp = add(mean_lsf_3[i], mult(st->past_r_q[i], pred_fac_3_Q15[i]));
                lsf1_q[i] = add(lsf1_r[i], temp);
                st->past_r_q[i] = lsf1_r[i];
            }
        } else {
            for (int i = 0; i < M; i++) {
                Word16 temp = add(mean_lsf_3[i], st->past_r_q[i]);
                lsf1_q[i] = add(lsf1_r[i], temp);
                st->past_r_q[i] = lsf1_r[i];
            }
        }
    }

    Reorder_lsf(lsf1_q, LSF_GAP, M);
    copy_m(lsf1_q, st->past_lsf_q);
    Lsf_lsp(lsf1_q, lsp1_q, M);
}

void D_plsf_5(D_plsfState* st, Word16 bfi, const Word16* indice, Word16* lsp1_q, Word16* lsp2_q) {
    Word16 lsf1_r[M], lsf2_r[M];
    Word16 lsf1_q[M], lsf2_q[M];

    if (bfi != 0) {
        for (int i = 0; i < M; i++) {
            lsf1_q[i] = add(mult(st->past_lsf_q[i], ALPHA_5), mult(mean_lsf_5[i], ONE_ALPHA_5));
            lsf2_q[i] = lsf1_q[i];
        }
        for (int i = 0; i < M; i++) {
            Word16 temp = add(mean_lsf_5[i], mult(st->past_r_q[i], LSP_PRED_FAC_MR122));
            st->past_r_q[i] = sub(lsf2_q[i], temp);
        }
    } else {
        // Each codevector holds one LSF pair of both vectors: (v1 a, v1 b, v2 a, v2 b).
        const Word16* p_dico = &dico1_lsf_5[shl(indice[0], 2)];
        lsf1_r[0] = p_dico[0];
        lsf1_r[1] = p_dico[1];
        lsf2_r[0] = p_dico[2];
        lsf2_r[1] = p_dico[3];

        p_dico = &dico2_lsf_5[shl(indice[1], 2)];
        lsf1_r[2] = p_dico[0];
        lsf1_r[3] = p_dico[1];
        lsf2_r[2] = p_dico[2];
        lsf2_r[3] = p_dico[3];

        // Split 3: the lowest index bit is a sign, the rest selects the row.
        const Word16 sign = static_cast<Word16>(indice[2] & 1);
        const Word16 row = shr(indice[2], 1);
        p_dico = &dico3_lsf_5[shl(row, 2)];
        if (sign == 0) {
            lsf1_r[4] = p_dico[0];
            lsf1_r[5] = p_dico[1];
            lsf2_r[4] = p_dico[2];
            lsf2_r[5] = p_dico[3];
        } else {
            lsf1_r[4] = negate(p_dico[0]);
            lsf1_r[5] = negate(p_dico[1]);
            lsf2_r[4] = negate(p_dico[2]);
            lsf2_r[5] = negate(p_dico[3]);
        }

        p_dico = &dico4_lsf_5[shl(indice[3], 2)];
        lsf1_r[6] = p_dico[0];
        lsf1_r[7] = p_dico[1];
        lsf2_r[6] = p_dico[2];
        lsf2_r[7] = p_dico[3];

        p_dico = &dico5_lsf_5[shl(indice[4], 2)];
        lsf1_r[8] = p_dico[0];
        lsf1_r[9] = p_dico[1];
        lsf2_r[8] = p_dico[2];
        lsf2_r[9] = p_dico[3];

        // Both vectors share one prediction; the second one's residual is kept.
        for (int i = 0; i < M; i++) {
            Word16 temp = add(mean_lsf_5[i], mult(st->past_r_q[i], LSP_PRED_FAC_MR122));
            lsf1_q[i] = add(lsf1_r[i], temp);
            lsf2_q[i] = add(lsf2_r[i], temp);
            st->past_r_q[i] = lsf2_r[i];
        }
    }

    Reorder_lsf(lsf1_q, LSF_GAP, M);
    Reorder_lsf(lsf2_q, LSF_GAP, M);
    copy_m(lsf2_q, st->past_lsf_q);
    Lsf_lsp(lsf1_q, lsp1_q, M);
    Lsf_lsp(lsf2_q, lsp2_q, M);
}

}  // namespace amrnb
