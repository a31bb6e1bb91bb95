// The RTP timestamps of one stream against its capture times: the stream's
// run (timestamps advancing with the capture clock), packets far from it
// (outliers), and where the run wraps past 2^32.
//
// Each packet's offset is its timestamp less the capture time since the
// stream's first packet, both in clock ticks, the 32-bit wrap undone by
// placing the timestamp nearest to the one its capture time predicts. The
// run is the median offset; a packet whose offset lies more than
// TIMESTAMP_OUTLIER_BOUND_MS from it is an outlier. Network delay only
// moves a packet's offset by the time it was held up, and a sender whose
// clock drifts 100 ppm from the capture's stays within the bound for 14 hours.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/capture_file.h"

constexpr std::int64_t TIMESTAMP_OUTLIER_BOUND_MS = 5000;

struct TimestampRun {
    std::uint32_t clock_rate = 8000;  // ticks per second
    std::vector<std::int64_t> unwrapped;  // per packet given: the timestamp with its wraps undone
    std::vector<bool> outlier;            // per packet given
    std::int64_t run_lowest = 0;          // lowest unwrapped timestamp of the packets not outliers
    std::int64_t run_highest = 0;
    std::uint64_t outliers = 0;
    std::uint64_t first_outlier_packet = 0;  // its packet number in the file
    std::int64_t first_outlier_ms = 0;       // how far it lies from the run (negative: before it)
    std::uint64_t wraps = 0;                 // 2^32 boundaries the run crosses
    std::uint64_t first_wrap_packet = 0;     // the first packet (capture order) past the first of them
};

// The run of the given packets (indices into contents.packets, capture order).
TimestampRun timestamp_run(const CaptureContents& contents, const std::vector<std::size_t>& packets,
                           std::uint32_t clock_rate);
