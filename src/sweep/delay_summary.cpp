#include "sweep/delay_summary.h"

#include <algorithm>
#include <cstdint>

namespace {

// Room below the buffering time: a frame played at the step it arrived in
// can be played a little before its arrival.
constexpr std::int64_t BELOW_BUFFERING = 4096;

}  // namespace

void delay_summary_start(DelaySummary* summary, std::int64_t buffering_ticks) {
    if (summary->counts.size() != static_cast<std::size_t>(DELAY_WINDOW)) {
        summary->counts.assign(static_cast<std::size_t>(DELAY_WINDOW), 0);
    }
    summary->window_low = buffering_ticks - BELOW_BUFFERING;
    summary->touched_low = DELAY_WINDOW;
    summary->touched_high = -1;
    summary->outside.clear();
    summary->count = 0;
    summary->sum = 0;
    summary->most = INT64_MIN;
}

bool delay_summary_finish(DelaySummary* summary, double* mean, std::int64_t* p95, std::int64_t* most) {
    if (summary->count == 0) return false;
    const std::int64_t n = summary->count;
    const std::int64_t rank = (95 * n + 99) / 100;  // ceil(0.95 n), at least 1
    std::vector<std::int64_t>& outside = summary->outside;
    std::sort(outside.begin(), outside.end());
    const auto first_above = std::lower_bound(outside.begin(), outside.end(), summary->window_low + DELAY_WINDOW);
    const std::int64_t below = std::lower_bound(outside.begin(), outside.end(), summary->window_low) - outside.begin();

    // Walk the delays in order: those below the window, the window, those above.
    std::int64_t seen = 0;
    bool found = false;
    if (rank <= below) {
        *p95 = outside[static_cast<std::size_t>(rank - 1)];
        found = true;
    }
    seen = below;
    for (std::int64_t i = summary->touched_low; i <= summary->touched_high; ++i) {
        std::uint32_t& c = summary->counts[static_cast<std::size_t>(i)];
        if (!found && seen + c >= rank) {
            *p95 = summary->window_low + i;
            found = true;
        }
        seen += c;
        c = 0;
    }
    if (!found) *p95 = first_above[rank - seen - 1];
    *mean = static_cast<double>(summary->sum) / static_cast<double>(n);
    *most = summary->most;
    return true;
}
