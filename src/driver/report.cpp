#include "driver/report.h"

#include <cstdio>

double frame_percentage(std::int32_t count, std::int32_t frames) {
    if (frames == 0) return 0.0;  // nothing received: nothing was late or dropped
    const float divisor = static_cast<float>(frames);
    return static_cast<double>(count) * 100.0 / static_cast<double>(divisor);
}

void print_report(const RunStatistics* statistics) {
    std::fprintf(stderr, " Packets received:   %5d \n", statistics->packets_received);
    std::fprintf(stderr, " Frames received:    %5d \n", statistics->frames_received);
    std::fprintf(stderr, " Frames decoded:     %5d \n", statistics->frames_decoded);
    std::fprintf(stderr, " Frames for output:  %5d \n", statistics->frames_for_output);
    std::fprintf(stderr, " Delayed frames:     %5d  (%5.2f%%) \n", statistics->delayed_frames,
                 frame_percentage(statistics->delayed_frames, statistics->frames_received));
    std::fprintf(stderr, " Dropped frames:     %5d  (%5.2f%%) \n", statistics->dropped_frames,
                 frame_percentage(statistics->dropped_frames, statistics->frames_received));
    std::fprintf(stderr, "\n");
}
