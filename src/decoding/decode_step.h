// The per-slot decoding step: one stored frame record (or the no-data
// record) to 160 samples appended to the output file, with decoder homing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "amrnb/amrnb.h"

struct DecodeContext {
    SpeechDecoderState* decoder;                 // null until set-up, null after teardown
    std::int16_t frame_bits[AMR_MAX_FRAME_BITS]; // bits of the last frame that carried bits
    std::int16_t homing_flag_old;                // 1 while the decoder is in its home state
    std::int16_t homing_flag;                    // result of the latest homing test
    std::int32_t lost_slots;                     // slots whose samples did not all reach the output
};

// Creates the decoder (label "Decoder") and the starting state: all-zero
// frame bits, home state, no lost slots. 0 on success; -1 on failure, after the decoder's
// own message, with context->decoder null.
int decode_context_init(DecodeContext* context);

// Decodes one frame record (table-of-contents octet, then speech octets) into
// 160 samples: unpacking, the mode of a record without data (the latest
// frame's), the homing tests before and after decoding, the decoding or the
// homing pattern.
void decode_frame(DecodeContext* context, const std::uint8_t* record, std::int16_t samples[AMR_FRAME_SAMPLES]);

// Releases the decoder; context->decoder becomes null.
void decode_context_free(DecodeContext* context);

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
