// The playout run: replays the trace through the jitter buffer in virtual
// time, one 8 kHz tick per step, logging every arrival and every slot.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/run_options.h"

// rx_log status of an arriving frame.
constexpr int RX_STORED = 0;
constexpr int RX_LATE = 1;
constexpr int RX_DROPPED = 2;

// dec_log status of a playout slot.
constexpr int DEC_SPEECH = 0;
constexpr int DEC_SID = 1;
constexpr int DEC_NO_FRAME = 2;

// Slot storage of the jitter buffer: the largest FrameRecord.
constexpr std::uint16_t PLAYOUT_SLOT_BYTES = 32;
// FrameRecords of this many bytes or fewer are SID frames.
constexpr std::uint16_t PLAYOUT_SID_MAX_BYTES = 7;

// Runs the whole trace from input (positioned at its first record) and fills
// statistics. Ends the process with status -1 if the buffer or the decoder
// cannot be created.
void run_playout(std::uint32_t buffering_time, std::uint16_t buffer_slots, std::FILE* input,
                 std::FILE* output, std::FILE* rx_log, std::FILE* dec_log, RunStatistics* statistics);
