// The wideband frame step: one AMR-WB storage record (table-of-contents
// octet, then the frame's octets) to 320 samples at 16 kHz, with decoder
// homing. Callers decode through codec_decoder.h, which picks this step for
// AMR-WB.
#pragma once

#include <cstdint>

#include "amrwb/amrwb.h"

struct WbDecodeContext {
    AmrWbDecoder* decoder;                         // null until set-up, null after teardown
    std::int16_t frame_bits[AMRWB_MAX_FRAME_BITS];  // bits of the latest frame that carried bits
    std::int16_t homing_flag_old;                   // 1 while the decoder is in its home state
    std::int16_t homing_flag;                       // result of the latest homing test
};

// Creates the decoder in its home state, all-zero frame bits. 0 on success;
// -1 when memory runs out, with context->decoder null.
int wb_decode_context_init(WbDecodeContext* context);

// Decodes one record into 320 samples: unpacking, the mode of a record without
// speech (comfort noise, missing frames and frames with Q = 0, decoded as no
// data, are decoded in the latest speech frame's), the homing tests before and after decoding (speech frames with Q = 1 only),
// the decoding or the homing output (every sample 8).
void wb_decode_frame(WbDecodeContext* context, const std::uint8_t* record, std::int16_t samples[AMRWB_FRAME_SAMPLES]);

// Releases the decoder; context->decoder becomes null.
void wb_decode_context_free(WbDecodeContext* context);
