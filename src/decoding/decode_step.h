// The per-slot decoding step: one stored frame record (or the no-data
// record) to 160 samples, with decoder homing. Callers decode through
// codec_decoder.h, which picks this step for AMR-NB.
#pragma once

#include <cstdint>

#include "amrnb/amrnb.h"

struct DecodeContext {
    SpeechDecoderState* decoder;                 // null until set-up, null after teardown
    std::int16_t frame_bits[AMR_MAX_FRAME_BITS]; // bits of the last frame that carried bits
    std::int16_t homing_flag_old;                // 1 while the decoder is in its home state
    std::int16_t homing_flag;                    // result of the latest homing test
};

// Creates the decoder (label "Decoder") and the starting state: all-zero
// frame bits, home state. 0 on success; -1 on failure, after the decoder's
// own message, with context->decoder null.
int decode_context_init(DecodeContext* context);

// Decodes one frame record (table-of-contents octet, then speech octets) into
// 160 samples: unpacking, the mode of a record without data (the latest
// frame's), the homing tests before and after decoding, the decoding or the
// homing pattern.
void decode_frame(DecodeContext* context, const std::uint8_t* record, std::int16_t samples[AMR_FRAME_SAMPLES]);

// Releases the decoder; context->decoder becomes null.
void decode_context_free(DecodeContext* context);
