#include "sweep/sweep_quality.h"

struct SweepQuality {
    const SweepQualityReference* reference;
};

bool sweep_quality_reference(const Trace&, SweepQualityReference*, std::string* error) {
    *error = "the quality measure is not available in this build";
    return false;
}

SweepQuality* sweep_quality_create(const SweepQualityReference*) { return nullptr; }
void sweep_quality_free(SweepQuality* quality) { delete quality; }
void sweep_quality_start(SweepQuality*) {}
void sweep_quality_add_slot(SweepQuality*, const PlayedSlot*) {}
void sweep_quality_finish(SweepQuality*, double* segmental_snr_db, double* differing_slots_percent) {
    *segmental_snr_db = 0.0;
    *differing_slots_percent = 0.0;
}
