/*
 * Sums up one RTP stream's timestamps against its capture times without keeping the packets. add()
 * places each packet by timestamp_place() and folds it into the running totals of the group with
 * its offset. finish() walks the groups in offset order, finds the median, sets aside those too
 * far from it and merges the rest into the range, skew and wraps. The first packet added is the
 * origin for the others, and timestamp_outlier() needs the median that finish() fills in.
 */
#include "capture/timestamp_run.h"

#include <algorithm>
#include <limits>

namespace {

std::int64_t bound_ticks(std::uint32_t clock_rate) { return TIMESTAMP_OUTLIER_BOUND_MS * clock_rate / 1000; }

}  // namespace

TimestampPlace timestamp_place(const TimestampRun& run, std::int64_t time_us, std::uint32_t timestamp) {
    // Ticks since the first packet by the capture clock, and the timestamp nearest to that.
    const std::int64_t since_us = time_us - run.first_time_us;  // capture times span less than 2^53 us
    // Whole seconds and the remainder are scaled apart to keep the products within 64 bits:
    // 2500000 us at 8000 ticks per second give 16000 + 4000 = 20000.
    const std::int64_t predicted =
        since_us / 1000000 * run.clock_rate + since_us % 1000000 * std::int64_t{run.clock_rate} / 1000000;
    // Unsigned subtraction drops multiples of 2^32 and the signed cast picks the nearest
    // candidate. With a first timestamp of 4294967000, timestamp 24 taken 40 ms later at 8000
    // ticks per second has offset 0 and unwraps to 4294967320.
    const auto offset =
        static_cast<std::int32_t>(timestamp - run.first_timestamp - static_cast<std::uint32_t>(predicted));
    return TimestampPlace{offset, std::int64_t{run.first_timestamp} + predicted + offset};
}

bool timestamp_outlier(const TimestampRun& run, const TimestampPlace& place) {
    const std::int64_t away = place.offset - run.median_offset;
    const std::int64_t bound = bound_ticks(run.clock_rate);
    return away > bound || away < -bound;
}

// The returned reference holds only until the next call, since growing the window can move its
// groups.
TimestampRunBuilder::Group& TimestampRunBuilder::group_of(std::int64_t offset) {
    const auto size = static_cast<std::int64_t>(window_.size());
    if (size == 0) {
        window_base_ = offset;
        window_.resize(1);
        return window_[0];
    }
    if (offset >= window_base_ && offset < window_base_ + size) return window_[offset - window_base_];
    // The window only grows, so an offset once too far for it stays too far: no offset has two groups.
    if (offset >= window_base_ + size && offset - window_base_ < WINDOW_OFFSETS) {
        window_.resize(static_cast<std::size_t>(offset - window_base_ + 1));
        return window_.back();
    }
    // The left side is the size after growing downwards: from base 0 and size 1, offset -1023 fits
    // and -1024 goes to far_. Slots opened in between stay empty until used, and finish() skips
    // them.
    if (offset < window_base_ && window_base_ + size - offset <= WINDOW_OFFSETS) {
        window_.insert(window_.begin(), static_cast<std::size_t>(window_base_ - offset), Group{});
        window_base_ = offset;
        return window_[0];
    }
    return far_[offset];
}

void TimestampRunBuilder::add(std::int64_t time_us, std::uint32_t timestamp, std::uint64_t packet_number) {
    if (run_.packets++ == 0) {
        run_.first_time_us = time_us;
        run_.first_timestamp = timestamp;
    }
    const TimestampPlace place = timestamp_place(run_, time_us, timestamp);
    Group& g = group_of(place.offset);
    const std::int64_t block = place.unwrapped >> 32;  // arithmetic shifts floor
    if (g.count == 0) {
        g.first_packet = packet_number;
        g.lowest = g.highest = place.unwrapped;
    }
    g.lowest = std::min(g.lowest, place.unwrapped);
    g.highest = std::max(g.highest, place.unwrapped);
    // A packet in the last one's block skips the search; reordering can return to an earlier
    // block, whose first packet must stay.
    if ((g.count == 0 || block != g.last_block) &&
        std::none_of(g.blocks.begin(), g.blocks.end(), [block](const auto& b) { return b.first == block; }))
        g.blocks.emplace_back(block, packet_number);
    g.last_block = block;
    // Welford's running centred sums, in seconds since the first packet: x
    // capture time, y RTP time less capture time (whose slope is the skew,
    // without the rounding of a slope near 1 less 1).
    const double x = static_cast<double>(time_us - run_.first_time_us) / 1e6;
    const double y = static_cast<double>(place.unwrapped - std::int64_t{run_.first_timestamp}) / run_.clock_rate - x;
    ++g.count;
    const double n = static_cast<double>(g.count);
    const double dx = x - g.mean_x;
    g.mean_x += dx / n;
    g.mean_y += (y - g.mean_y) / n;
    // dx comes from the old mean and the other factor from the new one, so the means are updated
    // first.
    g.sxx += dx * (x - g.mean_x);
    g.sxy += dx * (y - g.mean_y);
}

TimestampRun TimestampRunBuilder::finish() const {
    TimestampRun run = run_;
    if (run.packets == 0) return run;
    std::vector<std::pair<std::int64_t, const Group*>> sorted;
    sorted.reserve(window_.size() + far_.size());
    for (std::size_t i = 0; i < window_.size(); ++i)
        if (window_[i].count != 0) sorted.emplace_back(window_base_ + static_cast<std::int64_t>(i), &window_[i]);
    for (const auto& [offset, group] : far_) sorted.emplace_back(offset, &group);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The median: the offset at position packets / 2 in sorted order.
    std::uint64_t seen = 0;
    for (const auto& [offset, group] : sorted) {
        seen += group->count;
        // With offsets 0, 0, 5 and 9 the count first exceeds 4 / 2 at 5, the upper of the two
        // middle ones.
        if (seen > run.packets / 2) {
            run.median_offset = offset;
            break;
        }
    }
    const std::int64_t bound = bound_ticks(run.clock_rate);
    bool any = false;
    double n = 0, mean_x = 0, mean_y = 0, sxx = 0, sxy = 0;
    for (const auto& [offset, group] : sorted) {
        const std::int64_t away = offset - run.median_offset;
        if (away > bound || away < -bound) {
            // Groups come in offset order, so the first outlier is found by its lowest packet
            // number.
            if (run.outliers == 0 || group->first_packet < run.first_outlier_packet) {
                run.first_outlier_packet = group->first_packet;
                run.first_outlier_ms = away * 1000 / run.clock_rate;
            }
            run.outliers += group->count;
            continue;
        }
        run.run_lowest = any ? std::min(run.run_lowest, group->lowest) : group->lowest;
        run.run_highest = any ? std::max(run.run_highest, group->highest) : group->highest;
        any = true;
        // Chan's merge of two sets' centred sums.
        const double m = static_cast<double>(group->count);
        // For the first group n is 0, so the cross terms vanish and the means become the group's
        // own.
        const double total = n + m;
        const double dx = group->mean_x - mean_x, dy = group->mean_y - mean_y;
        sxx += group->sxx + dx * dx * n * m / total;
        sxy += group->sxy + dx * dy * n * m / total;
        mean_x += dx * m / total;
        mean_y += dy * m / total;
        n = total;
    }
    if (!any) return run;
    if (n >= 2 && sxx > 0) {
        run.skew_known = true;
        // y already has capture time taken off, so a slope of 0.0001 is 100 ppm.
        run.skew_ppm = sxy / sxx * 1e6;
    }
    // A run from 4294967000 to 4294967320 goes from block 0 to block 1: one wrap.
    run.wraps = static_cast<std::uint64_t>((run.run_highest >> 32) - (run.run_lowest >> 32));
    if (run.wraps != 0) {
        run.first_wrap_packet = std::numeric_limits<std::uint64_t>::max();
        for (const auto& [offset, group] : sorted) {
            const std::int64_t away = offset - run.median_offset;
            if (away > bound || away < -bound) continue;
            for (const auto& [block, packet] : group->blocks)
                if (block > (run.run_lowest >> 32)) run.first_wrap_packet = std::min(run.first_wrap_packet, packet);
        }
    }
    return run;
}
