#include "capture/timestamp_run.h"

#include <algorithm>

TimestampRun timestamp_run(const CaptureContents& contents, const std::vector<std::size_t>& packets,
                           std::uint32_t clock_rate) {
    TimestampRun run;
    run.clock_rate = clock_rate;
    if (packets.empty()) return run;
    const CapturedRtp& first = contents.packets[packets.front()];
    std::vector<std::int64_t> offsets;
    offsets.reserve(packets.size());
    run.unwrapped.reserve(packets.size());
    for (std::size_t index : packets) {
        const CapturedRtp& p = contents.packets[index];
        // Ticks since the first packet by the capture clock, and the timestamp nearest to that.
        const std::int64_t since_us = p.time_us - first.time_us;  // capture times span less than 2^53 us
        const std::int64_t predicted =
            since_us / 1000000 * clock_rate + since_us % 1000000 * std::int64_t{clock_rate} / 1000000;
        const auto offset = static_cast<std::int32_t>(p.timestamp - first.timestamp - static_cast<std::uint32_t>(predicted));
        offsets.push_back(offset);
        run.unwrapped.push_back(std::int64_t{first.timestamp} + predicted + offset);
    }
    std::vector<std::int64_t> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const std::int64_t median = sorted[sorted.size() / 2];
    const std::int64_t bound = TIMESTAMP_OUTLIER_BOUND_MS * clock_rate / 1000;

    run.outlier.assign(packets.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const std::int64_t away = offsets[i] - median;
        if (away > bound || away < -bound) {
            run.outlier[i] = true;
            if (run.outliers++ == 0) {
                run.first_outlier_packet = contents.packets[packets[i]].packet_number;
                run.first_outlier_ms = away * 1000 / clock_rate;
            }
            continue;
        }
        run.run_lowest = any ? std::min(run.run_lowest, run.unwrapped[i]) : run.unwrapped[i];
        run.run_highest = any ? std::max(run.run_highest, run.unwrapped[i]) : run.unwrapped[i];
        any = true;
    }
    if (!any) return run;
    // Arithmetic shifts floor: the 2^32 block each timestamp lies in.
    run.wraps = static_cast<std::uint64_t>((run.run_highest >> 32) - (run.run_lowest >> 32));
    if (run.wraps != 0) {
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (!run.outlier[i] && (run.unwrapped[i] >> 32) > (run.run_lowest >> 32)) {
                run.first_wrap_packet = contents.packets[packets[i]].packet_number;
                break;
            }
        }
    }
    return run;
}
