/*
 * Two passes over the slots build the histogram: the first finds the smallest and largest delay,
 * the second counts each delay into its bin. The bin width is settled in between. Both passes must
 * skip the same slots, or an index could fall outside counts.
 */
#include "report/delay_histogram.h"

#include <algorithm>

namespace {

// Division truncates towards zero, so a value below zero may need one less: -5 by 2 gives q = -2,
// and since -4 > -5 the result is -3.
std::int64_t floor_div(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return q * step > value ? q - 1 : q;
}

std::int64_t added_delay(const ReportSlot& slot) { return std::int64_t{slot.instant} - std::int64_t{slot.arrival}; }

}  // namespace

DelayHistogram delay_histogram(const ReportReplay& replay) {
    const std::int64_t ticks_per_ms = codec_ticks_per_ms(*replay.codec);
    DelayHistogram histogram{DELAY_BIN_WIDTHS_MS[0], 0, {}};
    bool any = false;
    std::int64_t low = 0, high = 0;
    for (const ReportSlot& s : replay.slots) {
        if (s.status == DEC_NO_FRAME) continue;
        const std::int64_t d = added_delay(s);
        low = any ? std::min(low, d) : d;
        high = any ? std::max(high, d) : d;
        any = true;
    }
    if (!any) return histogram;
    for (const int width : DELAY_BIN_WIDTHS_MS) {
        // Set before the test, so that the widest width remains when none fits.
        histogram.bin_ms = width;
        const std::int64_t step = width * ticks_per_ms;
        if (floor_div(high, step) - floor_div(low, step) + 1 <= DELAY_MAX_BINS) break;
    }
    const std::int64_t step = histogram.bin_ms * ticks_per_ms;
    const std::int64_t first_bin = floor_div(low, step);
    histogram.first_ms = first_bin * histogram.bin_ms;
    histogram.counts.assign(static_cast<std::size_t>(floor_div(high, step) - first_bin + 1), 0);
    for (const ReportSlot& s : replay.slots) {
        if (s.status != DEC_NO_FRAME) ++histogram.counts[static_cast<std::size_t>(floor_div(added_delay(s), step) - first_bin)];
    }
    return histogram;
}
