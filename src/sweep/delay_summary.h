// The buffering delays of one sweep point summed up as they come, in memory
// that does not grow with the trace: a count per delay (in samples) over a
// window around the point's buffering time, where played frames' delays lie
// (the buffering time plus the network's jitter). A delay outside the window
// is kept on the side, so the figures stay exact whatever the trace.
#pragma once

#include <cstdint>
#include <vector>

struct DelaySummary {
    std::int64_t window_low;            // delay of counts[0]
    std::vector<std::uint32_t> counts;  // DELAY_WINDOW entries, all 0 between points
    std::int64_t touched_low;           // first and last entries counted (touched_low > touched_high: none)
    std::int64_t touched_high;
    std::vector<std::int64_t> outside;  // delays beyond the window
    std::int64_t count;
    std::int64_t sum;
    std::int64_t most;
};

// Delays counted in the window: 65536 samples (8.2 s).
constexpr std::int64_t DELAY_WINDOW = 65536;

// Starts a point whose buffering time is buffering_ticks samples (signed);
// the storage is reused from point to point.
void delay_summary_start(DelaySummary* summary, std::int64_t buffering_ticks);

// One played frame's delay in samples.
inline void delay_summary_add(DelaySummary* summary, std::int64_t delay) {
    ++summary->count;
    summary->sum += delay;
    if (delay > summary->most) summary->most = delay;
    const std::int64_t index = delay - summary->window_low;
    if (index < 0 || index >= DELAY_WINDOW) {
        summary->outside.push_back(delay);
        return;
    }
    ++summary->counts[static_cast<std::size_t>(index)];
    if (index < summary->touched_low) summary->touched_low = index;
    if (index > summary->touched_high) summary->touched_high = index;
}

// The mean, the nearest-rank 95th percentile (the smallest delay that at
// least 95 % of the delays do not exceed) and the maximum, in samples; false
// when no delay was added. Clears the window for the next point.
bool delay_summary_finish(DelaySummary* summary, double* mean, std::int64_t* p95, std::int64_t* most);
