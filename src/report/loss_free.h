// The loss-free decoding of a trace, for comparison with what was played:
// one slot per RTP timestamp on the 160-sample grid of the first packet's
// timestamp, from that timestamp to the largest frame timestamp on the grid
// at or above it (the slots a replay can play, so slot i plays where the
// replay plays its slot i); each slot decodes the first copy of its frame in
// file order, or the no-data record where the trace holds none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "input/amr_payload.h"

// The slots' records of trace into *records (none when it holds no frame
// with speech octets on the grid). false with *error set when they would be
// more than REPORT_MAX_SLOTS.
bool loss_free_records(const Trace& trace, std::vector<FrameRecord>* records, std::string* error);

// Decodes the records, 160 samples each, into *speech. false with *error set
// when the decoder cannot be created.
bool decode_loss_free(const std::vector<FrameRecord>& records, std::vector<std::int16_t>* speech,
                      std::string* error);
