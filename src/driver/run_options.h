// The values of the command line and the counters of the final report.
#pragma once

#include <cstdint>

#include "engine/run_statistics.h"

struct RunOptions {
    double buffering_time_ms;      // from the first arrival to the first playout, as -bt gives it
    std::uint16_t buffer_slots;    // frame slots of the jitter buffer
    const char* input_path;        // RTP-dump input
    const char* output_path;       // raw speech output
};
