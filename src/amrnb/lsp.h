// LSP/LSF conversions, LSP-to-LPC conversion and interpolation, bandwidth
// weighting of LPC coefficients.
#pragma once

#include "amr_constants.h"

namespace amrnb {

// LSF (normalised frequency domain) to LSP (cosine domain), m values.
void Lsf_lsp(const Word16 lsf[], Word16 lsp[], Word16 m);

// LSP (cosine domain) to LSF, m values.
void Lsp_lsf(const Word16 lsp[], Word16 lsf[], Word16 m);

// Enforce a minimum distance between consecutive LSFs.
void Reorder_lsf(Word16* lsf, Word16 min_dist, Word16 n);

// LSP vector to LPC coefficients a[0..M] (a[0] = 4096, Q12).
void Lsp_Az(const Word16 lsp[], Word16 a[]);

// 12.2 kbit/s: LPC of the four subframes from the old, mid (subframe 2) and
// new (subframe 4) LSPs; Az holds 4 x MP1 coefficients.
void Int_lpc_1and3(const Word16 lsp_old[], const Word16 lsp_mid[], const Word16 lsp_new[], Word16 Az[]);

// Other modes: LPC of the four subframes interpolated from old and new LSPs.
void Int_lpc_1to3(const Word16 lsp_old[], const Word16 lsp_new[], Word16 Az[]);

// LSF interpolation for subframe i_subfr (0, 40, 80, 120), used by comfort noise.
void Int_lsf(const Word16 lsf_old[], const Word16 lsf_new[], Word16 i_subfr, Word16 lsf_out[]);

// a_exp[i] = a[i] * fac[i-1] (bandwidth expansion), a_exp[0] = a[0].
void Weight_Ai(const Word16 a[], const Word16 fac[], Word16 a_exp[]);

}  // namespace amrnb
