// The one decoding entry of every caller (jitterplay's run, jitterlab's
// replay, the sweep's quality measure, the report, amrdec, the tests): the
// frame step that the codec's description names, one stored frame record (or
// the no-data record) to one frame of samples at the codec's rate.
#pragma once

#include <cstdint>

#include "decoding/decode_step.h"
#include "decoding/wb_decode_step.h"
#include "engine/codec.h"

static_assert(AMR_NB_CODEC.frame_samples == AMR_FRAME_SAMPLES && AMR_WB_CODEC.frame_samples == AMRWB_FRAME_SAMPLES,
              "a codec's frame is its decoder's");

// Samples of the longest frame of any codec: room for one decoded slot.
constexpr int CODEC_MAX_FRAME_SAMPLES = AMRWB_FRAME_SAMPLES;

struct CodecDecoder {
    CodecDecoding decoding;  // which of the two steps below runs
    DecodeContext amr_nb;
    WbDecodeContext amr_wb;
};

// Sets up the codec's frame step in its home state. 0 on success; -1 when
// its decoder cannot be created (after the narrow-band decoder's own message).
int codec_decoder_init(CodecDecoder* decoder, const CodecDescription& codec);

// Decodes one record into the codec's frame_samples samples.
void codec_decode(CodecDecoder* decoder, const std::uint8_t* record, std::int16_t* samples);

// Releases the decoder (also one whose set-up failed).
void codec_decoder_free(CodecDecoder* decoder);
