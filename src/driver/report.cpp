/*
 * Formats what a run has to tell its user and writes it to standard error, keeping no state
 * between calls. The functions for before the replay echo their arguments, while those for after
 * it work from the finished counters and the RunLosses record. run_lost_output and print_losses
 * test the same four fields, so a new kind of loss has to be added to both.
 */
#include "driver/report.h"

#include <cstdio>

#include "input/rtpdump_reader.h"

void print_run_files(const char* input_path, const char* output_path) {
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, " Input packet file:   %s\n", input_path);
    std::fprintf(stderr, " Output speech file:  %s\n", output_path);
}

void print_trace_title(const char* address, std::uint16_t port) {
    std::fprintf(stderr, "\n RTP-dump file title data \n");
    std::fprintf(stderr, "  IP address:  %s \n", address);
    std::fprintf(stderr, "  Port number: %d \n", static_cast<int>(port));
}

void print_trace_header(const RtpDumpFileHeader* header) {
    std::fprintf(stderr, "\n RTP-dump file header data \n");
    std::fprintf(stderr, "  Starting time (s):  %d \n", header->start_seconds);
    std::fprintf(stderr, "  Starting time (us): %d \n", header->start_microseconds);
    std::fprintf(stderr, "  Source address:     %d \n", header->source_address);
    std::fprintf(stderr, "  Source port number: %d \n", static_cast<int>(header->source_port));
    std::fprintf(stderr, "  Padding data      : %d \n", static_cast<int>(header->padding));
    std::fprintf(stderr, "\n");
}

void print_report(const RunStatistics* statistics) {
    // RUN_REPORT_TEXT_BYTES has to cover the whole formatted text and its terminating null, which
    // fputs relies on to stop.
    char text[RUN_REPORT_TEXT_BYTES];
    format_run_report(statistics, text);
    std::fputs(text, stderr);
}

void print_misfit_warning(std::int64_t misfit_packets) {
    std::fprintf(stderr,
                 " Warning: %lld packets are not octet-aligned AMR-NB (their frames do not fill them exactly), "
                 "so the counts above may be wrong. An AMR-WB or bandwidth-efficient stream? "
                 "'jitterlab streams' tells the format and 'jitterlab replay' replays AMR-WB. \n\n",
                 static_cast<long long>(misfit_packets));
}

bool run_lost_output(const RunLosses* losses) {
    return losses->lost_slots != 0 || losses->output_failed || losses->rx_log_failed || losses->dec_log_failed;
}

void print_losses(const RunLosses* losses, const char* output_path, const RunStatistics* statistics,
                  const char* rx_log_path, const char* dec_log_path) {
    std::fprintf(stderr, " Output lost:");
    // The first item printed follows the colon after a space and switches the separator, so later
    // ones follow a comma: with only the two logs failed, the list is rx_log_path, then a comma,
    // then dec_log_path.
    const char* separator = " ";
    // Lost slots take precedence over output_failed, so the speech file is named at most once,
    // with its count when there is one.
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
