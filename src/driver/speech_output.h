// jitterplay's speech output: the codec's decoding step set up for the run,
// every slot decoded and appended to the raw speech file, and the exits and
// messages of the program around them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decoding/codec_decoder.h"

struct SpeechOutput {
    CodecDecoder decoder;
    std::int32_t frame_samples;  // the codec's samples per slot
    std::int32_t lost_slots;     // slots whose samples did not all reach the output
    // jitterplay flushes every slot, so that a full disk loses the very slots
    // it hits; a caller that keeps its output only when written whole has
    // its samples written as the output's buffer fills.
    bool flush_every_slot = true;
};

// codec_decoder_init for the codec, no slot lost; false when the decoder
// cannot be created.
bool speech_output_start(SpeechOutput* speech, const CodecDescription& codec);

// The message of a decoder that cannot be created: "\n Error in AMR decoder
// initialisation \n".
void print_decoder_failure();

// speech_output_start; on failure prints the message and exits with status -1.
void decode_setup(SpeechOutput* speech, const CodecDescription& codec = AMR_NB_CODEC);

// codec_decode, then appends the frame's samples, in machine byte order, to
// output and flushes output (unless flush_every_slot is false). A failed
// write or flush prints "\nerror writing output file: %s\n" once and counts
// the slot in lost_slots; decoding and homing go on as usual.
void decode_slot(SpeechOutput* speech, const std::uint8_t* record, std::FILE* output);

// Releases the decoder.
void decode_teardown(SpeechOutput* speech);
