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

bool run_lost_output(const RunLosses* losses) {
    return losses->lost_slots != 0 || losses->output_failed || losses->rx_log_failed || losses->dec_log_failed;
}

void print_losses(const RunLosses* losses, const char* output_path, const RunStatistics* statistics,
                  const char* rx_log_path, const char* dec_log_path) {
    std::fprintf(stderr, " Output lost:");
    const char* separator = " ";
    if (losses->lost_slots != 0) {
        std::fprintf(stderr, "%sspeech file '%s' (%d of %d slots)", separator, output_path, losses->lost_slots,
                     statistics->frames_for_output);
        separator = ", ";
    } else if (losses->output_failed) {
        std::fprintf(stderr, "%sspeech file '%s' (not closed cleanly)", separator, output_path);
        separator = ", ";
    }
    if (losses->rx_log_failed) {
        std::fprintf(stderr, "%s%s", separator, rx_log_path);
        separator = ", ";
    }
    if (losses->dec_log_failed) std::fprintf(stderr, "%s%s", separator, dec_log_path);
    std::fprintf(stderr, " \n");
}
