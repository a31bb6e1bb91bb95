/*
 * Computes the shares of delayed and dropped frames and prints them with the counters into a
 * fixed-size text.
 */
#include "engine/run_statistics.h"

#include <cstdio>

double frame_percentage(std::int32_t count, std::int32_t frames) {
    if (frames == 0) return 0.0;  // nothing received: nothing was late or dropped
    // A float holds 24 significant bits, so 16777217 frames divide as 16777216; smaller counts are
    // exact, and 3 of 200 gives 1.5.
    const float divisor = static_cast<float>(frames);
    return static_cast<double>(count) * 100.0 / static_cast<double>(divisor);
}

void format_run_report(const RunStatistics* statistics, char (&text)[RUN_REPORT_TEXT_BYTES]) {
    // text is a reference to the whole array, so sizeof is its 512 bytes and not a pointer's size.
    std::snprintf(text, sizeof text,
                  " Packets received:   %5d \n"
                  " Frames received:    %5d \n"
                  " Frames decoded:     %5d \n"
                  " Frames for output:  %5d \n"
                  " Delayed frames:     %5d  (%5.2f%%) \n"
                  " Dropped frames:     %5d  (%5.2f%%) \n"
                  "\n",
                  statistics->packets_received, statistics->frames_received, statistics->frames_decoded,
                  statistics->frames_for_output, statistics->delayed_frames,
                  frame_percentage(statistics->delayed_frames, statistics->frames_received),
                  statistics->dropped_frames,
                  frame_percentage(statistics->dropped_frames, statistics->frames_received));
}
