// LP parameters of the AMR-WB decoder: ISF dequantisation and concealment,
// ISF -> ISP -> A(z), interpolation, the 6.60 kbit/s high-band ISF extension.
#pragma once

#include "wb_math.h"

namespace amrwb {

// 46-bit (8.85 ... 23.85) and 36-bit (6.60) ISF dequantisers; on a bad frame
// the past ISFs, moved towards their mean, stand in.
void Dpisf_2s_46b(const Word16 indice[7], Word16 isf_q[M], Word16 past_isfq[M], const Word16 isfold[M],
                  Word16 isf_buf[L_MEANBUF * M], Word16 bfi);
void Dpisf_2s_36b(const Word16 indice[5], Word16 isf_q[M], Word16 past_isfq[M], const Word16 isfold[M],
                  Word16 isf_buf[L_MEANBUF * M], Word16 bfi);
// Comfort-noise ISFs of a SID frame.
void Disf_ns(const Word16 indice[5], Word16 isf_q[M]);
// Keeps successive ISFs at least min_dist apart.
void Reorder_isf(Word16 isf[], Word16 min_dist, Word16 n);
// ISF (0..0.5) to ISP (cosine domain); isf and isp may be the same array.
void Isf_isp(const Word16 isf[], Word16 isp[], Word16 m);
// ISPs to predictor coefficients a[0..m] in Q12.
void Isp_Az(const Word16 isp[], Word16 a[], Word16 m, Word16 adaptive_scaling);
// Isp_Az's polynomial of the roots isp[0], isp[2], ... (n of them), Q23 (q = 0) or Q21 (q = 2):
// in 64 bits where that stays within 32 bits, else as the saturating chain (isp_pol_chain).
void Get_isp_pol(const Word16* isp, Word32* f, Word16 n, int q);
void isp_pol_chain(const Word16* isp, Word32* f, Word16 n, int q);
// Interpolated A(z) of the four subframes.
void Int_isp(const Word16 isp_old[M], const Word16 isp_new[M], const Word16 frac[], Word16 Az[]);
// Extends 16 ISFs to the 20 of the 16 kHz high band and converts them to ISPs.
void Isf_Extrapolation(Word16 HfIsf[M16k]);
// ap[i] = a[i] * gamma^i.
void Weight_a(const Word16 a[], Word16 ap[], Word16 gamma, Word16 m);

}  // namespace amrwb
