// Decoder homing as for narrow band: in the home state the first subframe of
// a speech frame is tested before decoding (a match gives the homing output);
// outside it the whole frame is tested after decoding (a match resets the
// decoder). Only speech frames received whole can be homing frames.
#include "decoding/wb_decode_step.h"

namespace {

// The output of a homing frame reaching a decoder in its home state.
constexpr std::int16_t HOMING_SAMPLE = 0x0008;

}  // namespace

int wb_decode_context_init(WbDecodeContext* context) {
    context->decoder = amrwb_decoder_create();
    if (context->decoder == nullptr) return -1;
    for (std::int16_t& bit : context->frame_bits) bit = 0;
    context->homing_flag_old = 1;
    context->homing_flag = 0;
    return 0;
}

void wb_decode_frame(WbDecodeContext* context, const std::uint8_t* record, std::int16_t samples[AMRWB_FRAME_SAMPLES]) {
    const std::int16_t q = static_cast<std::int16_t>((record[0] >> 2) & 0x01);
    const std::int16_t ft = static_cast<std::int16_t>((record[0] >> 3) & 0x0F);

    std::int32_t mode = -1;
    std::int32_t sid_mode = -1;
    // A frame received damaged (Q = 0), speech or SID, is decoded as no data
    // in the latest speech mode, as libopencore-amrwb decodes it, the
    // comfort noise's hangover count included (docs/decoder.md); its bits
    // are not read, so frame_bits keep the latest frame received whole.
    const bool damaged = q == 0 && ft <= AMRWB_MODE_SID;
    AmrWbFrameType type =
        damaged ? AMRWB_NO_DATA : amrwb_unpack_storage_frame(q, ft, record + 1, &mode, &sid_mode, context->frame_bits);
    // Comfort noise and missing frames are decoded in the latest speech mode.
    if (mode < 0 || mode == AMRWB_MODE_SID) {
        mode = amrwb_decoder_previous_mode(context->decoder);
    } else {
        amrwb_decoder_set_previous_mode(context->decoder, static_cast<AmrWbMode>(mode));
    }
    const AmrWbMode decode_mode = static_cast<AmrWbMode>(mode);
    // A frame received damaged is never taken for a homing frame.
    const bool speech = type == AMRWB_SPEECH_GOOD || type == AMRWB_SPEECH_DEGRADED;
    // A frame without speech bits (no data, speech lost, Q = 0) after decoding
    // is tested as the latest frame received whole: after a homing frame and
    // one such frame, a second resets the decoder, as the reference's does.
    const bool no_bits = type == AMRWB_NO_DATA || type == AMRWB_SPEECH_LOST;

    if (context->homing_flag_old != 0) {
        context->homing_flag = speech ? amrwb_homing_test_first_subframe(context->frame_bits, decode_mode) : 0;
    }
    if (context->homing_flag != 0 && context->homing_flag_old != 0) {
        for (int i = 0; i < AMRWB_FRAME_SAMPLES; ++i) samples[i] = HOMING_SAMPLE;
    } else {
        amrwb_decode(context->decoder, decode_mode, context->frame_bits, type, samples);
    }
    if (context->homing_flag_old == 0) {
        context->homing_flag = speech || no_bits ? amrwb_homing_test_whole_frame(context->frame_bits, decode_mode) : 0;
    }
    // A reset decoder still decodes missing frames in the homing frame's mode.
    if (context->homing_flag != 0) {
        amrwb_decoder_reset(context->decoder);
        amrwb_decoder_set_previous_mode(context->decoder, decode_mode);
    }
    context->homing_flag_old = context->homing_flag;
}

void wb_decode_context_free(WbDecodeContext* context) {
    amrwb_decoder_free(context->decoder);
    context->decoder = nullptr;
}
