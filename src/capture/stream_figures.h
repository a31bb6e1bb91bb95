// The figures every user checks first against other RTP tools, per stream:
// RFC 3550 interarrival jitter, inter-arrival deltas, the clock skew of the
// sender's media clock against the capture's, and the longest gap. (Wraps of
// the RTP timestamp are the timestamp run's: capture/timestamp_run.h.)
#pragma once

#include <cstdint>
#include <vector>

#include "capture/capture_file.h"
#include "capture/stream_table.h"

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
    // Least-squares slope of RTP time (unwrapped, over the clock rate)
    // against capture time, less 1, in millionths, over the packets of the
    // timestamp run (outliers left out): positive when the sender's media
    // clock runs fast against the capture's. Known from 2 packets at distinct times.
    bool skew_known = false;
    double skew_ppm = 0;
    // The largest delta, the packet that ends it, and the sequence numbers it
    // skips (0: the sender paused, as in discontinuous transmission).
    double longest_gap_ms = 0;
    std::uint64_t longest_gap_until_packet = 0;
    std::uint64_t longest_gap_sequence_skipped = 0;
};

// The figures of one stream of a capture, over its packets of the main payload type.
StreamFigures stream_figures(const CaptureContents& contents, const StreamSummary& stream);
