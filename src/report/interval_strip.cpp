/*
 * Finds the time range of the call from its frames and slots, picks an interval length for it, and
 * then sorts every frame and slot into its interval. Times are 64-bit tick differences from
 * origin, so they may lie below zero. The vector is sized from the range before anything is
 * counted.
 */
#include "report/interval_strip.h"

#include <algorithm>

namespace {

std::int64_t call_time(std::uint32_t time, std::uint32_t origin) {
    return std::int64_t{time} - std::int64_t{origin};
}

// Rounds down to a multiple of step (step > 0), below zero too.
std::int64_t floor_to(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step > value ? q - 1 : q) * step;
}

}  // namespace

// At 8 ticks per ms, 1000 ms serves a span of up to 900 * 1000 * 8 = 7,200,000 ticks; one tick
// more takes 2000 ms. A span too long for them all gets the last length.
int strip_interval_ms(std::int64_t span_ticks, const CodecDescription& codec) {
    const std::int64_t ticks_per_ms = codec_ticks_per_ms(codec);
    for (const int interval : STRIP_INTERVALS_MS) {
        if (span_ticks <= STRIP_MAX_INTERVALS * interval * ticks_per_ms) return interval;
    }
    return STRIP_INTERVALS_MS[std::size(STRIP_INTERVALS_MS) - 1];
}

IntervalStrip interval_strip(const ReportReplay& replay, std::uint32_t origin) {
    std::int64_t first = 0, last = 0;
    for (const ReportFrame& f : replay.frames) last = std::max(last, call_time(f.arrival, origin));
    if (!replay.slots.empty()) {
        first = std::min<std::int64_t>(0, call_time(replay.slots.front().instant, origin));
        last = std::max(last, call_time(replay.slots.back().instant, origin));
    }
    IntervalStrip strip{};
    strip.interval_ms = strip_interval_ms(last - first, *replay.codec);
    const std::int64_t step = std::int64_t{strip.interval_ms} * codec_ticks_per_ms(*replay.codec);
    strip.start = floor_to(first, step);
    // The interval holding last counts too, hence + 1: with start 0, a last time of 2500 ms at
    // 1000 ms each gives three.
    strip.intervals.assign(static_cast<std::size_t>((last - strip.start) / step + 1), IntervalCounts{});
    const auto at = [&](std::uint32_t time) -> IntervalCounts& {
        const std::int64_t index = (call_time(time, origin) - strip.start) / step;
        // A frame that arrived before the strip's start, which the range above does not look for,
        // is counted in the first interval.
        return strip.intervals[static_cast<std::size_t>(std::clamp<std::int64_t>(
            index, 0, static_cast<std::int64_t>(strip.intervals.size()) - 1))];
    };
    for (const ReportFrame& f : replay.frames) {
        IntervalCounts& counts = at(f.arrival);
        ++counts.frames;
        counts.late += f.status == RX_LATE;
        counts.dropped += f.status == RX_DROPPED;
    }
    for (const ReportSlot& s : replay.slots) {
        IntervalCounts& counts = at(s.instant);
        ++counts.slots;
        counts.concealed += slot_is_concealed(s);
    }
    return strip;
}
