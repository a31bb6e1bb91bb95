// The playout run: replays the trace through the jitter buffer in virtual
// time with the shared playout engine, logging every arrival and every slot
// and decoding every slot into the speech output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/run_options.h"
#include "engine/playout_engine.h"

// Runs the whole trace of AMR-NB from input (positioned at its first record)
// with the buffering time in ms (as -bt gives it) and fills statistics, and
// *misfit_packets with the packets whose payload is not octet-aligned AMR-NB
// (amr_payload_fits). Returns the number of slots whose samples did not all
// reach the output (0 when nothing was lost). Ends the process with status -1
// if the buffer or the decoder cannot be created.
[[nodiscard]] std::int32_t run_playout(double buffering_time_ms, std::uint16_t buffer_slots,
                                       std::FILE* input, std::FILE* output, std::FILE* rx_log,
                                       std::FILE* dec_log, RunStatistics* statistics,
                                       std::int64_t* misfit_packets);

struct Trace;

// The same run over a trace in memory, of the trace's codec (AMR-NB or
// AMR-WB): arrivals and log times in samples of its clock, every slot decoded
// with its frame step and its samples (160 or 320, machine byte order)
// appended to output. For an AMR-NB trace the outputs are run_playout's on the
// file it was read from, but the speech is not flushed every slot: it reaches
// the file as output's buffer fills, and a write that fails shows in
// *lost_slots or when output is flushed or closed (a caller keeps the output
// only when all of it was written). false, ending nothing, when the buffer or the decoder
// cannot be created. With discard_duplicates, the what-if receiver of
// ReplaySetting (rx_log status 3 for a discarded copy), its copies counted in
// *duplicates_discarded (may be null without it).
[[nodiscard]] bool run_trace_playout(const Trace& trace, double buffering_time_ms, std::uint16_t buffer_slots,
                                     std::FILE* output, std::FILE* rx_log, std::FILE* dec_log,
                                     RunStatistics* statistics, std::int32_t* lost_slots,
                                     bool discard_duplicates = false, std::uint32_t* duplicates_discarded = nullptr);
