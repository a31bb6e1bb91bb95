#include "capture/stream_figures.h"

#include <algorithm>
#include <cmath>

#include "capture/timestamp_run.h"

namespace {

// Least-squares slope of y against x by centred sums; false when x does not vary.
bool slope(const std::vector<double>& x, const std::vector<double>& y, double* value) {
    const auto n = static_cast<double>(x.size());
    if (x.size() < 2) return false;
    double mean_x = 0, mean_y = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mean_x += x[i];
        mean_y += y[i];
    }
    mean_x /= n;
    mean_y /= n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mean_x) * (x[i] - mean_x);
        sxy += (x[i] - mean_x) * (y[i] - mean_y);
    }
    if (sxx <= 0) return false;
    *value = sxy / sxx;
    return true;
}

}  // namespace

StreamFigures stream_figures(const CaptureContents& contents, const StreamSummary& stream) {
    StreamFigures f;
    const std::vector<std::size_t> packets = main_payload_packets(contents, stream);
    const TimestampRun run = timestamp_run(contents, packets, stream_clock_rate(stream));
    f.clock_rate_hz = run.clock_rate;
    f.packets = packets.size();
    if (packets.size() < 2) return f;

    const double ms_per_tick = 1000.0 / run.clock_rate;
    double jitter = 0, jitter_sum = 0, delta_sum = 0;
    f.delta_min_ms = INFINITY;
    f.delta_max_ms = -INFINITY;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const CapturedRtp& p = contents.packets[packets[i]];
        const CapturedRtp& before = contents.packets[packets[i - 1]];
        const double delta_ms = static_cast<double>(p.time_us - before.time_us) / 1000.0;
        delta_sum += delta_ms;
        f.delta_min_ms = std::min(f.delta_min_ms, delta_ms);
        if (delta_ms > f.delta_max_ms) {
            f.delta_max_ms = f.longest_gap_ms = delta_ms;
            f.longest_gap_until_packet = p.packet_number;
            const auto step = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.sequence - before.sequence));
            f.longest_gap_sequence_skipped = step > 1 ? static_cast<std::uint64_t>(step - 1) : 0;
        }
        // The timestamps' difference as 32-bit arithmetic has it, as RFC 3550 takes it.
        const auto ticks = static_cast<std::int32_t>(p.timestamp - before.timestamp);
        jitter += (std::fabs(delta_ms - ticks * ms_per_tick) - jitter) / 16.0;
        jitter_sum += jitter;
        f.jitter_max_ms = std::max(f.jitter_max_ms, jitter);
    }
    const auto n = static_cast<double>(packets.size());
    f.delta_mean_ms = delta_sum / (n - 1);
    f.jitter_mean_ms = jitter_sum / n;

    std::vector<double> capture_s, rtp_s;
    const std::int64_t first_us = contents.packets[packets[0]].time_us;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (run.outlier[i]) continue;
        capture_s.push_back(static_cast<double>(contents.packets[packets[i]].time_us - first_us) / 1e6);
        rtp_s.push_back(static_cast<double>(run.unwrapped[i] - run.run_lowest) / run.clock_rate);
    }
    double rate = 0;
    if (slope(capture_s, rtp_s, &rate)) {
        f.skew_known = true;
        f.skew_ppm = (rate - 1.0) * 1e6;
    }
    return f;
}
