// Per-mode views over the per-mode data tables.
#include "tables.h"

namespace amrwb {

const ModeLayout mode_layout[10] = {
    {bitalloc_660, 18, 132, sort_660, dhf_660},     {bitalloc_885, 32, 177, sort_885, dhf_885},
    {bitalloc_1265, 36, 253, sort_1265, dhf_1265},  {bitalloc_1425, 36, 285, sort_1425, dhf_1425},
    {bitalloc_1585, 36, 317, sort_1585, dhf_1585},  {bitalloc_1825, 52, 365, sort_1825, dhf_1825},
    {bitalloc_1985, 52, 397, sort_1985, dhf_1985},  {bitalloc_2305, 52, 461, sort_2305, dhf_2305},
    {bitalloc_2385, 56, 477, sort_2385, dhf_2385},  {bitalloc_SID, 7, 35, nullptr, nullptr},
};

}  // namespace amrwb
