// Pointer tables over the per-mode data tables.
#include "tables.h"

namespace amrnb {

// Gathers the per-mode tables into arrays indexed by mode, so that storage unpacking and the
// homing tests can pick a row by number; only bitno has a ninth row, for SID.
const Word16* const bitno[9] = {bitno_MR475, bitno_MR515, bitno_MR59,  bitno_MR67, bitno_MR74,
                                bitno_MR795, bitno_MR102, bitno_MR122, bitno_MRDTX};

const Word16* const reorderBits[8] = {reorderBits_MR475, reorderBits_MR515, reorderBits_MR59,
                                      reorderBits_MR67,  reorderBits_MR74,  reorderBits_MR795,
                                      reorderBits_MR102, reorderBits_MR122};

const Word16* const dhf[8] = {dhf_MR475,  dhf_MR515, dhf_MR59,  dhf_MR67,
                              dhf_MR74,   dhf_MR795, dhf_MR102, dhf_MR122};

}  // namespace amrnb
