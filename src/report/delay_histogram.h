// The distribution of the delay the buffer added to the frames it played
// (playout instant minus arrival), in bins of a round width.
#pragma once

#include <cstdint>
#include <vector>

#include "report/report_replay.h"

// Bins of a histogram at most: the width is the narrowest of
// DELAY_BIN_WIDTHS_MS that covers the delays with no more than this many.
constexpr std::int64_t DELAY_MAX_BINS = 60;
constexpr int DELAY_BIN_WIDTHS_MS[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 60000};

struct DelayHistogram {
    int bin_ms;
    std::int64_t first_ms;             // lower edge of the first bin (a multiple of bin_ms)
    std::vector<std::int32_t> counts;  // frames played per bin; empty when none was played
};

DelayHistogram delay_histogram(const ReportReplay& replay);
