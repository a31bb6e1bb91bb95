// jitterplay's speech output: the decoding step set up for the run, every
// slot decoded and appended to the raw speech file, and the exits and
// messages of the program around them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decoding/decode_step.h"

// decode_context_init; on failure prints "\n Error in AMR decoder
// initialisation \n" and exits with status -1.
void decode_setup(DecodeContext* context);

// decode_frame, then appends the 160 samples, in machine byte order, to
// output and flushes output. A failed write or flush prints
// "\nerror writing output file: %s\n" once and counts the slot in
// lost_slots; decoding and homing go on as usual.
void decode_slot(DecodeContext* context, const std::uint8_t* record, std::FILE* output);

// Releases the decoder.
void decode_teardown(DecodeContext* context);
