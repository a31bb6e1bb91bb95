// The figures every user checks first against other RTP tools, per stream:
// RFC 3550 interarrival jitter, inter-arrival deltas, the clock skew of the
// sender's media clock against the capture's, and the longest gap. (Wraps of
// the RTP timestamp and the skew's fit are the timestamp run's:
// capture/timestamp_run.h.)
#pragma once

#include <cstdint>

#include "capture/timestamp_run.h"

struct StreamFigures {
    std::uint32_t clock_rate_hz = 0;  // of the RTP timestamps, as the timestamp run takes it
    std::uint64_t packets = 0;        // of the main payload type, in capture order
    // RFC 3550 6.4.1: J += (|D| - J) / 16 at every packet after the first, D
    // the difference of arrival time and of RTP time against the packet
    // before it; the mean is over every packet (the first counts 0), the
    // maximum the largest J.
    double jitter_mean_ms = 0;
    double jitter_max_ms = 0;
    // Arrival time from one packet to the next.
    double delta_min_ms = 0;
    double delta_mean_ms = 0;
    double delta_max_ms = 0;
    // The timestamp run's skew (capture/timestamp_run.h): positive when the
    // sender's media clock runs fast against the capture's.
    bool skew_known = false;
    double skew_ppm = 0;
    // The largest delta, the packet that ends it, and the sequence numbers it
    // skips (0: the sender paused, as in discontinuous transmission).
    double longest_gap_ms = 0;
    std::uint64_t longest_gap_until_packet = 0;
    std::uint64_t longest_gap_sequence_skipped = 0;
};

// The figures of one payload type's packets taken in capture order, the
// jitter at each clock rate the payload may turn out to have.
class StreamFiguresBuilder {
public:
    static constexpr int RATES = 2;  // AMR-NB's and AMR-WB's clock rates
    static std::uint32_t rate(int index);

    void add(std::int64_t time_us, std::uint32_t timestamp, std::uint16_t sequence, std::uint64_t packet_number);
    // The figures at the clock rate of the given index, with the skew of the run at that rate.
    StreamFigures finish(int rate_index, const TimestampRun& run) const;

private:
    struct Jitter {
        double value = 0, sum = 0, max = 0;
    };
    std::uint64_t packets_ = 0;
    std::int64_t last_time_us_ = 0;
    std::uint32_t last_timestamp_ = 0;
    std::uint16_t last_sequence_ = 0;
    double delta_sum_ = 0, delta_min_ = 0, delta_max_ = 0;
    std::uint64_t longest_until_ = 0, longest_skipped_ = 0;
    Jitter jitter_[RATES];
};
