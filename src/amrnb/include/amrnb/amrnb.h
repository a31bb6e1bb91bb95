// AMR narrow-band speech decoder: public interface.
//
// A fixed-point decoder of AMR-NB speech (all eight modes, comfort noise,
// concealment of bad and missing frames), bit-exact with the standard's
// reference decoder, plus the storage-format unpacking and the decoder
// homing tests that a frame-by-frame driver needs.
#pragma once

#include <cstdint>

// Codec mode; MODE_SID only selects the comfort-noise bit allocation.
enum AmrMode : std::int32_t {
    MODE_475 = 0,
    MODE_515 = 1,
    MODE_590 = 2,
    MODE_670 = 3,
    MODE_740 = 4,
    MODE_795 = 5,
    MODE_1020 = 6,
    MODE_1220 = 7,
    MODE_SID = 8,
};

// Receive frame type handed to the decoder with each frame.
enum ReceiveFrameType : std::int32_t {
    SPEECH_GOOD = 0,
    SPEECH_DEGRADED = 1,
    ONSET = 2,
    SPEECH_BAD = 3,
    SID_FIRST = 4,
    SID_UPDATE = 5,
    SID_BAD = 6,
    NO_DATA = 7,
};

// The decoder (speech decoder proper, post-filter, high-pass post-processing),
// opaque to callers: each instance holds all of its state, so instances on
// different threads are independent.
struct SpeechDecoderState;

// Number of entries of a frame-bits buffer (the largest frame, 12.2 kbit/s).
constexpr int AMR_MAX_FRAME_BITS = 244;
// Samples per frame.
constexpr int AMR_FRAME_SAMPLES = 160;

// Creates a decoder in its home state. 0 on success; -1 (handle null) on failure.
int Speech_Decode_Frame_init(SpeechDecoderState** state, const char* id);

// Returns the decoder to its home state. 0; -1 for a null handle.
int Speech_Decode_Frame_reset(SpeechDecoderState* state);

// Releases the decoder and nulls the handle; null addresses and handles are ignored.
void Speech_Decode_Frame_free(SpeechDecoderState** state);

// The mode of the latest frame that carried one (MODE_475 after creation and
// reset); a frame without data is decoded in it.
AmrMode Speech_Decode_Frame_previous_mode(const SpeechDecoderState* state);
void Speech_Decode_Frame_set_previous_mode(SpeechDecoderState* state, AmrMode mode);

// Decodes one frame into 160 samples (13-bit resolution: low three bits zero).
// bits holds one entry (0/1) per bit in parameter order. Returns 0.
int Speech_Decode_Frame_decode(SpeechDecoderState* state, AmrMode mode, const std::int16_t* bits,
                               ReceiveFrameType frame_type, std::int16_t* samples);

// Unpacks a storage-format frame body (the octets after the table-of-contents
// octet) into bits, in parameter order. Sets *mode (-1 for no mode) and
// returns the receive frame type. FT 9..15 read nothing and give NO_DATA.
ReceiveFrameType unpack_storage_frame(std::int16_t q, std::int16_t ft, const std::uint8_t* octets,
                                      AmrMode* mode, std::int16_t* bits);

// 1 when the first-subframe parameters of bits equal the decoder homing frame of mode.
std::int16_t homing_test_first_subframe(const std::int16_t* bits, AmrMode mode);

// 1 when all parameters of bits equal the decoder homing frame of mode.
std::int16_t homing_test_whole_frame(const std::int16_t* bits, AmrMode mode);
