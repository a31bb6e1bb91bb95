// AMR wide-band speech decoder: public interface.
//
// A fixed-point decoder of AMR-WB speech (all nine modes, comfort noise,
// concealment of bad and missing frames), bit-exact with the standard's
// reference decoder, plus the storage-format unpacking and the decoder
// homing tests that a frame-by-frame driver needs. Each decoder is an
// independent instance: no global state, no printing.
#pragma once

#include <cstdint>

// Codec mode; AMRWB_MODE_SID only selects the comfort-noise bit allocation.
enum AmrWbMode : std::int32_t {
    AMRWB_MODE_660 = 0,
    AMRWB_MODE_885 = 1,
    AMRWB_MODE_1265 = 2,
    AMRWB_MODE_1425 = 3,
    AMRWB_MODE_1585 = 4,
    AMRWB_MODE_1825 = 5,
    AMRWB_MODE_1985 = 6,
    AMRWB_MODE_2305 = 7,
    AMRWB_MODE_2385 = 8,
    AMRWB_MODE_SID = 9,
};

// Receive frame type handed to the decoder with each frame.
enum AmrWbFrameType : std::int32_t {
    AMRWB_SPEECH_GOOD = 0,
    AMRWB_SPEECH_DEGRADED = 1,  // decoded as a bad frame whose bits are used
    AMRWB_SPEECH_LOST = 2,      // a speech frame was sent, nothing usable arrived
    AMRWB_SPEECH_BAD = 3,       // decoded as a lost frame: its bits are not used
    AMRWB_SID_FIRST = 4,
    AMRWB_SID_UPDATE = 5,
    AMRWB_SID_BAD = 6,
    AMRWB_NO_DATA = 7,
};

struct AmrWbDecoder;

// Entries of a frame-bits buffer (the largest frame, 23.85 kbit/s).
constexpr int AMRWB_MAX_FRAME_BITS = 477;
// Samples per frame, at 16 kHz.
constexpr int AMRWB_FRAME_SAMPLES = 320;

// Creates a decoder in its home state; null when memory runs out.
AmrWbDecoder* amrwb_decoder_create();

// Returns the decoder to its home state (previous mode 6.60 kbit/s).
void amrwb_decoder_reset(AmrWbDecoder* decoder);

// Releases the decoder; null is ignored.
void amrwb_decoder_free(AmrWbDecoder* decoder);

// The mode of the latest frame that carried one (AMRWB_MODE_660 after
// creation and reset); a frame without data is decoded in it.
AmrWbMode amrwb_decoder_previous_mode(const AmrWbDecoder* decoder);
void amrwb_decoder_set_previous_mode(AmrWbDecoder* decoder, AmrWbMode mode);

// Decodes one frame into 320 samples (14-bit resolution: low two bits zero).
// bits holds one entry (0/1) per bit in parameter order (the SID's 35
// comfort-noise bits for a SID frame). mode is the speech mode of a speech
// frame; comfort-noise and missing frames are synthesised in the latest
// speech mode, which a mode outside 0..8 (AMRWB_MODE_SID, -1) stands for.
void amrwb_decode(AmrWbDecoder* decoder, AmrWbMode mode, const std::int16_t* bits, AmrWbFrameType type,
                  std::int16_t* samples);

// Unpacks a storage-format frame body (the octets after the table-of-contents
// octet) into bits, in parameter order, and returns the receive frame type.
// Sets *mode to the frame's mode (AMRWB_MODE_SID for a comfort-noise frame,
// whose 4-bit mode indication, first bit most significant, goes to
// *sid_mode; the decoder does not use it), or -1 for no mode. FT 10..15
// read nothing: 14 gives AMRWB_SPEECH_LOST, the others AMRWB_NO_DATA.
AmrWbFrameType amrwb_unpack_storage_frame(std::int16_t q, std::int16_t ft, const std::uint8_t* octets,
                                          std::int32_t* mode, std::int32_t* sid_mode, std::int16_t* bits);

// 1 when the first-subframe parameters of bits equal the decoder homing frame of mode (0..8).
std::int16_t amrwb_homing_test_first_subframe(const std::int16_t* bits, AmrWbMode mode);

// 1 when all parameters of bits equal the decoder homing frame of mode (0..8).
std::int16_t amrwb_homing_test_whole_frame(const std::int16_t* bits, AmrWbMode mode);
