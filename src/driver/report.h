// The report printed when the run has ended.
#pragma once

#include <cstdint>

#include "driver/run_options.h"

// The six counters and the two percentages, on the standard error stream.
void print_report(const RunStatistics* statistics);
