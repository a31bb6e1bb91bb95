// Constant tables of the AMR-NB decoder.
//
// The data live as plain text in tables/*.txt and are turned into C++ at
// build time (tools/gen_amr_tables); tables/manifest.txt maps each file to
// the name below. Two-dimensional tables are flat, row-major. A Q suffix
// gives the fixed-point format of the values.
#pragma once

#include "fixed_point/basic_op.h"

namespace amrnb {
using namespace fixed_point;
}

namespace amrnb {

// --- Bit allocation and ordering -------------------------------------------
// Bits per parameter, in parameter order, per mode (sums 95 ... 244) and SID (35).
extern const Word16 bitno_MR475[17];
extern const Word16 bitno_MR515[19];
extern const Word16 bitno_MR59[19];
extern const Word16 bitno_MR67[19];
extern const Word16 bitno_MR74[19];
extern const Word16 bitno_MR795[23];
extern const Word16 bitno_MR102[39];
extern const Word16 bitno_MR122[57];
extern const Word16 bitno_MRDTX[5];
// bitno[mode] for modes 0..7 and 8 (SID).
extern const Word16* const bitno[9];
// Parameters per mode 0..7 and SID.
extern const Word16 prmno[9];
// Parameters up to the end of the first subframe, per mode 0..7.
extern const Word16 prmnofsf[8];
// Stored bit k is parameter-order bit reorderBits_<mode>[k].
extern const Word16 reorderBits_MR475[95];
extern const Word16 reorderBits_MR515[103];
extern const Word16 reorderBits_MR59[118];
extern const Word16 reorderBits_MR67[134];
extern const Word16 reorderBits_MR74[148];
extern const Word16 reorderBits_MR795[159];
extern const Word16 reorderBits_MR102[204];
extern const Word16 reorderBits_MR122[244];
// reorderBits[mode] for modes 0..7.
extern const Word16* const reorderBits[8];

// --- Decoder homing frames (parameters per mode) ---------------------------
extern const Word16 dhf_MR475[17];
extern const Word16 dhf_MR515[19];
extern const Word16 dhf_MR59[19];
extern const Word16 dhf_MR67[19];
extern const Word16 dhf_MR74[19];
extern const Word16 dhf_MR795[23];
extern const Word16 dhf_MR102[39];
extern const Word16 dhf_MR122[57];
// dhf[mode] for modes 0..7.
extern const Word16* const dhf[8];

// --- LSF quantisers, modes other than 12.2 and SID -------------------------
extern const Word16 dico1_lsf_3[256 * 3];   // split 1, LSF residuals 1-3
extern const Word16 dico2_lsf_3[512 * 3];   // split 2, residuals 4-6 (4.75/5.15: row 2*index)
extern const Word16 dico3_lsf_3[512 * 4];   // split 3, residuals 7-10
extern const Word16 mr515_3_lsf[128 * 4];   // split 3 of 4.75 and 5.15
extern const Word16 mr795_1_lsf[512 * 3];   // split 1 of 7.95
extern const Word16 mean_lsf_3[10];          // mean LSF vector
extern const Word16 pred_fac_3_Q15[10];      // MA prediction factors ("pred_fac")
extern const Word16 past_rq_init[8 * 10];    // SID predictor memories, row = reference index

// --- LSF quantiser of 12.2 kbit/s (split matrix, two vectors) --------------
extern const Word16 dico1_lsf_5[128 * 4];
extern const Word16 dico2_lsf_5[256 * 4];
extern const Word16 dico3_lsf_5[256 * 4];   // 8-bit row + sign bit
extern const Word16 dico4_lsf_5[256 * 4];
extern const Word16 dico5_lsf_5[64 * 4];
extern const Word16 mean_lsf_5[10];

// --- LSP / LSF conversion ---------------------------------------------------
extern const Word16 lsp_init_data_Q15[10];   // initial LSP vector
extern const Word16 cos_table_Q15[65];       // cos(pi*i/64) (the standard's "table")
extern const Word16 acos_slope[64];          // slopes of cos_table for Lsp_lsf ("slope")

// --- Adaptive and fixed codebook --------------------------------------------
extern const Word16 inter_6_pred_lt_Q15[61]; // 1/6 interpolation filter of Pred_lt_3or6 ("inter_6")
extern const Word16 startPos[16];            // 2-pulse codebook tracks: [8*trackbit + 2*subframe + pulse]
extern const Word16 dgray[8];                // inverse Gray code of 3-bit positions

// --- Gains ------------------------------------------------------------------
extern const Word16 qua_gain_pitch_Q14[16];       // 7.95, 12.2 pitch gain
extern const Word16 qua_gain_code[32 * 3];        // (g_fac Q11, qua_ener_MR122 Q10, qua_ener Q10)
extern const Word16 table_gain_highrates[128 * 4];// (g_pitch Q14, g_fac Q12, qua_ener_MR122 Q10, qua_ener Q10)
extern const Word16 table_gain_lowrates[64 * 4];  // same layout
extern const Word16 table_gain_MR475[256 * 4];    // (g_pitch Q14, g_fac Q12) x 2 subframes
extern const Word16 pred_Q13[4];                  // code-gain MA predictor ("pred")
extern const Word16 pred_MR122_Q6[4];             // same for 12.2 ("pred_MR122")
extern const Word16 pdown_Q15[7];                 // pitch-gain attenuation per concealment state
extern const Word16 cdown_Q15[7];                 // code-gain attenuation per concealment state

// --- Phase dispersion, post-filter -----------------------------------------
extern const Word16 ph_imp_low[40];
extern const Word16 ph_imp_mid[40];
extern const Word16 ph_imp_low_MR795[40];
extern const Word16 ph_imp_mid_MR795[40];
extern const Word16 gamma3_Q15[10];          // 0.55^i
extern const Word16 gamma4_Q15[10];          // 0.70^i
extern const Word16 gamma3_MR122_Q15[10];    // 0.70^i
extern const Word16 gamma4_MR122_Q15[10];    // 0.75^i

// --- Comfort noise ------------------------------------------------------------
extern const Word16 dtx_log_en_adjust[9];
extern const Word16 lsf_hist_mean_scale_Q15[10];

// --- Arithmetic helpers -------------------------------------------------------
extern const Word16 sqrt_l_tbl[50];

}  // namespace amrnb
