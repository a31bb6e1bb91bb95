// The RTP timestamps of one stream against its capture times: the stream's
// run (timestamps advancing with the capture clock), packets far from it
// (outliers), where the run wraps past 2^32, and the clock skew along it.
//
// Each packet's offset is its timestamp less the capture time since the
// stream's first packet, both in clock ticks, the 32-bit wrap undone by
// placing the timestamp nearest to the one its capture time predicts. The
// run is the median offset; a packet whose offset lies more than
// TIMESTAMP_OUTLIER_BOUND_MS from it is an outlier. Network delay only
// moves a packet's offset by the time it was held up, and a sender whose
// clock drifts 100 ppm from the capture's stays within the bound for 14 hours.
//
// The packets are taken one at a time and kept as groups of equal offset
// (about a hundred bytes each): the groups are as many as the distinct
// offsets that jitter and drift give, far fewer than the packets of a stream.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

constexpr std::int64_t TIMESTAMP_OUTLIER_BOUND_MS = 5000;

struct TimestampRun {
    std::uint32_t clock_rate = 8000;  // ticks per second
    std::uint64_t packets = 0;
    std::int64_t first_time_us = 0;   // of the first packet given
    std::uint32_t first_timestamp = 0;
    std::int64_t median_offset = 0;
    std::int64_t run_lowest = 0;      // lowest unwrapped timestamp of the packets not outliers
    std::int64_t run_highest = 0;
    std::uint64_t outliers = 0;
    std::uint64_t first_outlier_packet = 0;  // its packet number in the file
    std::int64_t first_outlier_ms = 0;       // how far it lies from the run (negative: before it)
    std::uint64_t wraps = 0;                 // 2^32 boundaries the run crosses
    std::uint64_t first_wrap_packet = 0;     // the first packet (capture order) past the first of them
    // Least-squares slope of RTP time (unwrapped, over the clock rate)
    // against capture time, less 1, in millionths, over the packets not
    // outliers; known from 2 packets at distinct times.
    bool skew_known = false;
    double skew_ppm = 0;
};

// Where one packet lies against the run.
struct TimestampPlace {
    std::int64_t offset;     // ticks
    std::int64_t unwrapped;  // the timestamp with its wraps undone
};

class TimestampRunBuilder {
public:
    explicit TimestampRunBuilder(std::uint32_t clock_rate) { run_.clock_rate = clock_rate; }
    // The next packet of the stream in capture order.
    void add(std::int64_t time_us, std::uint32_t timestamp, std::uint64_t packet_number);
    TimestampRun finish() const;

private:
    // The packets of one offset: how many, the first, their unwrapped
    // timestamps' range and 2^32 blocks, and their times' centred sums.
    struct Group {
        std::uint64_t count = 0;
        std::uint64_t first_packet = 0;
        std::int64_t lowest = 0, highest = 0;
        std::int64_t last_block = 0;  // of the last packet, which the next one mostly shares
        std::vector<std::pair<std::int64_t, std::uint64_t>> blocks;  // 2^32 block: its first packet
        double mean_x = 0, mean_y = 0, sxx = 0, sxy = 0;
    };
    Group& group_of(std::int64_t offset);

    // The groups of offsets near each other side by side, indexed by offset
    // less the window's base; the offsets too far from them by hash.
    static constexpr std::int64_t WINDOW_OFFSETS = 1024;
    TimestampRun run_;
    std::vector<Group> window_;
    std::int64_t window_base_ = 0;
    std::unordered_map<std::int64_t, Group> far_;
};

// A packet's place against the run (its first packet and clock rate).
TimestampPlace timestamp_place(const TimestampRun& run, std::int64_t time_us, std::uint32_t timestamp);
bool timestamp_outlier(const TimestampRun& run, const TimestampPlace& place);
