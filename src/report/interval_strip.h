// The call cut into equal intervals, with what went wrong in each: the
// frames that arrived late or were dropped (counted at their arrival) and
// the slots concealed (counted at their playout instant). The report draws
// their shares as a strip over the whole call.
#pragma once

#include <cstdint>
#include <vector>

#include "report/report_replay.h"

// Intervals of a strip at most: the interval is the shortest of
// STRIP_INTERVALS_MS that cuts the call into no more than this many.
constexpr std::int64_t STRIP_MAX_INTERVALS = 900;
constexpr int STRIP_INTERVALS_MS[] = {1000, 2000, 5000, 10000, 20000, 30000, 60000};

struct IntervalCounts {
    std::int32_t frames;     // frames with speech octets that arrived in the interval (copies discarded too)
    std::int32_t late;       // of them, too late for their slot
    std::int32_t dropped;    // of them, dropped by a full buffer
    std::int32_t slots;      // playout slots due in the interval
    std::int32_t concealed;  // of them, without a frame outside a pause of discontinuous transmission
};

struct IntervalStrip {
    int interval_ms;
    std::int64_t start;      // sample ticks from the first arrival to the first interval's start
    std::vector<IntervalCounts> intervals;
};

// The interval for a call spanning span_ticks ticks of codec's clock.
int strip_interval_ms(std::int64_t span_ticks, const CodecDescription& codec);

// The strip of replay; origin is the first packet's arrival (call time 0).
// The first interval starts at call time 0, or earlier at a multiple of the
// interval when a negative buffering time puts the first slot before it.
IntervalStrip interval_strip(const ReportReplay& replay, std::uint32_t origin);
