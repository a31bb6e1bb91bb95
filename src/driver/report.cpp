#include "driver/report.h"

#include <cstdio>

void print_report(const RunStatistics* statistics) {
    char text[RUN_REPORT_TEXT_BYTES];
    format_run_report(statistics, text);
    std::fputs(text, stderr);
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
