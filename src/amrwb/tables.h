// Constant tables of the AMR-WB decoder.
//
// The data live as plain text in tables/*.txt and are turned into C++ at
// build time (tools/gen_amr_tables); tables/manifest.txt maps each file to
// the name below. Two-dimensional tables are flat, row-major. A Q suffix
// gives the fixed-point format of the values; ISFs are in the 0..0.5 scale
// of Q15 (16384 is 6.4 kHz).
#pragma once

#include "fixed_point/basic_op.h"

namespace amrwb {
using namespace fixed_point;

// --- Bit allocation and ordering -------------------------------------------
// Bits per parameter, in the order the decoder reads them, per mode 0..8 and SID.
extern const Word16 bitalloc_660[18];
extern const Word16 bitalloc_885[32];
extern const Word16 bitalloc_1265[36];
extern const Word16 bitalloc_1425[36];
extern const Word16 bitalloc_1585[36];
extern const Word16 bitalloc_1825[52];
extern const Word16 bitalloc_1985[52];
extern const Word16 bitalloc_2305[52];
extern const Word16 bitalloc_2385[56];
extern const Word16 bitalloc_SID[7];
// Stored speech bit k is parameter-order bit sort_<mode>[k].
extern const Word16 sort_660[132];
extern const Word16 sort_885[177];
extern const Word16 sort_1265[253];
extern const Word16 sort_1425[285];
extern const Word16 sort_1585[317];
extern const Word16 sort_1825[365];
extern const Word16 sort_1985[397];
extern const Word16 sort_2305[461];
extern const Word16 sort_2385[477];
// Bits up to the end of the first subframe, per mode.
extern const Word16 prmnofsf[9];

// --- Decoder homing frames (parameters per mode) ---------------------------
extern const Word16 dhf_660[18];
extern const Word16 dhf_885[32];
extern const Word16 dhf_1265[36];
extern const Word16 dhf_1425[36];
extern const Word16 dhf_1585[36];
extern const Word16 dhf_1825[52];
extern const Word16 dhf_1985[52];
extern const Word16 dhf_2305[52];
extern const Word16 dhf_2385[56];

// Per-mode views of the tables above (modes 0..8; bitalloc also 9 = SID).
struct ModeLayout {
    const Word16* bitalloc;  // bits per parameter
    Word16 params;           // number of parameters
    Word16 bits;             // speech bits of the frame
    const Word16* sort;      // stored order -> parameter order
    const Word16* homing;    // decoder homing frame's parameters
};
extern const ModeLayout mode_layout[10];

// --- ISF quantisers --------------------------------------------------------
extern const Word16 mean_isf[16];
extern const Word16 dico1_isf[256 * 9];       // first stage, ISF 1-9
extern const Word16 dico2_isf[256 * 7];       // first stage, ISF 10-16
extern const Word16 dico21_isf[64 * 3];       // 46-bit second stage
extern const Word16 dico22_isf[128 * 3];
extern const Word16 dico23_isf[128 * 3];
extern const Word16 dico24_isf[32 * 3];
extern const Word16 dico25_isf[32 * 4];
extern const Word16 dico21_isf_36b[128 * 5];  // 36-bit second stage (6.60)
extern const Word16 dico22_isf_36b[128 * 4];
extern const Word16 dico23_isf_36b[64 * 7];
extern const Word16 mean_isf_noise[16];       // comfort-noise quantiser
extern const Word16 dico1_isf_noise[64 * 2];
extern const Word16 dico2_isf_noise[64 * 3];
extern const Word16 dico3_isf_noise[64 * 3];
extern const Word16 dico4_isf_noise[32 * 4];
extern const Word16 dico5_isf_noise[32 * 4];
extern const Word16 isf_init[16];
extern const Word16 isp_init_Q15[16];
extern const Word16 interpol_frac_Q15[4];     // weight of the new ISPs per subframe
extern const Word16 cos_table_Q15[129];       // cos(pi*i/128)

// --- Excitation --------------------------------------------------------------
extern const Word16 inter4_2_Q14[128];        // entry 4i+p: tap i of phase p
extern const Word16 t_qua_gain6b[64 * 2];     // (pitch gain Q14, code gain factor Q11)
extern const Word16 t_qua_gain7b[128 * 2];
extern const Word16 pred_Q13[4];              // code-gain energy MA predictor
extern const Word16 pdown_unusable_Q15[7];    // concealment attenuations per state
extern const Word16 cdown_unusable_Q15[7];
extern const Word16 pdown_usable_Q15[7];
extern const Word16 cdown_usable_Q15[7];
extern const Word16 ph_imp_low[64];           // phase dispersion, strong
extern const Word16 ph_imp_mid[64];           // phase dispersion, medium

// --- 16 kHz output and high band ---------------------------------------------
extern const Word16 fir_up_Q14[120];          // entry 5j+p: tap j of phase p
extern const Word16 fir_6k_7k[31];
extern const Word16 fir_7k[31];
extern const Word16 HP_gain_Q15[16];          // 23.85 kbit/s high-band gains

}  // namespace amrwb
