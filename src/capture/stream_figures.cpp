/*
 * Keeps running sums over one payload type's packets, comparing each packet with the one added
 * before it, so packets must be added in capture order. Jitter is carried at both clock rates at
 * once, because the rate is chosen only when the figures are finished.
 */
#include "capture/stream_figures.h"

#include <algorithm>
#include <cmath>

#include "input/amr_frame_facts.h"

std::uint32_t StreamFiguresBuilder::rate(int index) {
    return index == 0 ? AMR_NB_FRAMES.clock_rate : AMR_WB_FRAMES.clock_rate;
}

void StreamFiguresBuilder::add(std::int64_t time_us, std::uint32_t timestamp, std::uint16_t sequence,
                               std::uint64_t packet_number) {
    if (packets_++ != 0) {
        const double delta_ms = static_cast<double>(time_us - last_time_us_) / 1000.0;
        delta_sum_ += delta_ms;
        // The second packet brings the first delta, so the extremes start here; with a single
        // packet they stay 0.
        if (packets_ == 2) {
            delta_min_ = INFINITY;
            delta_max_ = -INFINITY;
        }
        delta_min_ = std::min(delta_min_, delta_ms);
        if (delta_ms > delta_max_) {
            delta_max_ = delta_ms;
            longest_until_ = packet_number;
            // The 16-bit difference undoes the wrap: 65534 to 1 is a step of 3, so 2 are skipped.
            // A duplicate or a step back counts 0.
            const auto step = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - last_sequence_));
            longest_skipped_ = step > 1 ? static_cast<std::uint64_t>(step - 1) : 0;
        }
        // The timestamps' difference as 32-bit arithmetic has it, as RFC 3550 takes it.
        const auto ticks = static_cast<std::int32_t>(timestamp - last_timestamp_);
        for (int r = 0; r < RATES; ++r) {
            Jitter& j = jitter_[r];
            const double ms_per_tick = 1000.0 / rate(r);
            j.value += (std::fabs(delta_ms - ticks * ms_per_tick) - j.value) / 16.0;
            j.sum += j.value;
            j.max = std::max(j.max, j.value);
        }
    }
    last_time_us_ = time_us;
    last_timestamp_ = timestamp;
    last_sequence_ = sequence;
}

StreamFigures StreamFiguresBuilder::finish(int rate_index, const TimestampRun& run) const {
    StreamFigures f;
    f.clock_rate_hz = run.clock_rate;
    f.packets = packets_;
    // One packet has no delta, and n - 1 below would be zero.
    if (packets_ < 2) return f;
    const auto n = static_cast<double>(packets_);
    f.delta_min_ms = delta_min_;
    f.delta_max_ms = f.longest_gap_ms = delta_max_;
    f.longest_gap_until_packet = longest_until_;
    f.longest_gap_sequence_skipped = longest_skipped_;
    f.delta_mean_ms = delta_sum_ / (n - 1);
    f.jitter_mean_ms = jitter_[rate_index].sum / n;
    f.jitter_max_ms = jitter_[rate_index].max;
    f.skew_known = run.skew_known;
    f.skew_ppm = run.skew_ppm;
    return f;
}
