// Per-mode views over the per-mode data tables.
#include "input/amr_frame_facts.h"
#include "tables.h"

namespace amrwb {

namespace {

constexpr const std::int16_t* bits = AMR_WB_FRAMES.bits;
// The SID frame's comfort-noise bits: all but its STI and 4 mode-indication bits.
constexpr Word16 SID_PARAMETER_BITS = static_cast<Word16>(AMR_WB_FRAMES.bits[AMR_WB_FRAMES.sid_type] - 5);

}  // namespace

const ModeLayout mode_layout[10] = {
    {bitalloc_660, 18, bits[0], sort_660, dhf_660},     {bitalloc_885, 32, bits[1], sort_885, dhf_885},
    {bitalloc_1265, 36, bits[2], sort_1265, dhf_1265},  {bitalloc_1425, 36, bits[3], sort_1425, dhf_1425},
    {bitalloc_1585, 36, bits[4], sort_1585, dhf_1585},  {bitalloc_1825, 52, bits[5], sort_1825, dhf_1825},
    {bitalloc_1985, 52, bits[6], sort_1985, dhf_1985},  {bitalloc_2305, 52, bits[7], sort_2305, dhf_2305},
    {bitalloc_2385, 56, bits[8], sort_2385, dhf_2385},  {bitalloc_SID, 7, SID_PARAMETER_BITS, nullptr, nullptr},
};

}  // namespace amrwb
