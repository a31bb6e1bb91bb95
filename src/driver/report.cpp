#include "driver/report.h"

#include <cstdio>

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
