// LSF dequantisation with MA prediction: split VQ (all modes but 12.2 and
// SID) and split-matrix VQ of two LSF vectors (12.2 kbit/s).
#pragma once

#include "amr_constants.h"

namespace amrnb {

struct D_plsfState {
    Word16 past_r_q[M];    // past quantised prediction residual
    Word16 past_lsf_q[M];  // past dequantised LSFs
};

void D_plsf_reset(D_plsfState* st);

// Loads the residual predictor memory from past_rq_init row index (SID).
void Init_D_plsf_3(D_plsfState* st, Word16 index);

// One LSP vector from three split indices; bfi != 0 conceals.
void D_plsf_3(D_plsfState* st, AmrMode mode, Word16 bfi, const Word16* indice, Word16* lsp1_q);

// 12.2 kbit/s: two LSP vectors (subframes 2 and 4) from five indices; bfi != 0 conceals.
void D_plsf_5(D_plsfState* st, Word16 bfi, const Word16* indice, Word16* lsp1_q, Word16* lsp2_q);

}  // namespace amrnb
