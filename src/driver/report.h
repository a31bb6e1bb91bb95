// The report printed when the run has ended.
#pragma once

#include <cstdint>

#include "driver/run_options.h"

// count * 100 / frames, with frames first rounded to single precision; 0 when
// no frame was received.
double frame_percentage(std::int32_t count, std::int32_t frames);

// The six counters and the two percentages, on the standard error stream.
void print_report(const RunStatistics* statistics);
