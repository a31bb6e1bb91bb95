// The report printed when the run has ended.
#pragma once

#include <cstdint>

#include "driver/run_options.h"

struct RtpDumpFileHeader;

// What a run prints on the standard error stream before it replays, in this
// order: the input and output files, the title line's address and port, the
// file header's fields.
void print_run_files(const char* input_path, const char* output_path);
void print_trace_title(const char* address, std::uint16_t port);
void print_trace_header(const RtpDumpFileHeader* header);

// The six counters and the two percentages, on the standard error stream.
void print_report(const RunStatistics* statistics);

// After the report, when packets did not read as octet-aligned AMR-NB: the
// counts describe another stream than the one that was sent.
void print_misfit_warning(std::int64_t misfit_packets);

// What did not reach its file in a run that otherwise went to its end.
struct RunLosses {
    std::int32_t lost_slots;  // slots whose samples did not all reach the output
    bool output_failed;       // the output reported an error or failed to close
    bool rx_log_failed;       // rx_log.txt: a write or its close failed
    bool dec_log_failed;      // dec_log.txt: a write or its close failed
};

// True when anything at all was lost.
bool run_lost_output(const RunLosses* losses);

// One line on the standard error stream naming what was lost, e.g.
// " Output lost: speech file 'out.raw' (12 of 40 slots), rx_log.txt \n".
void print_losses(const RunLosses* losses, const char* output_path, const RunStatistics* statistics,
                  const char* rx_log_path, const char* dec_log_path);
