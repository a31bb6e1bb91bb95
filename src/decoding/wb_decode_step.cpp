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
    AmrWbFrameType type = amrwb_unpack_storage_frame(q, ft, record + 1, &mode, &sid_mode, context->frame_bits);
    // A frame received damaged (Q = 0), speech or SID, is decoded as no data
    // in the latest speech mode, as libopencore-amrwb decodes it, the
    // comfort noise's hangover count included (docs/decoder.md).
    if (type == AMRWB_SPEECH_BAD || type == AMRWB_SID_BAD) {
        type = AMRWB_NO_DATA;
        mode = -1;
    }
    // Comfort noise and missing frames are decoded in the latest speech mode.
    if (mode < 0 || mode == AMRWB_MODE_SID) {
        mode = amrwb_decoder_previous_mode(context->decoder);
    } else {
        amrwb_decoder_set_previous_mode(context->decoder, static_cast<AmrWbMode>(mode));
    }
    const AmrWbMode decode_mode = static_cast<AmrWbMode>(mode);
    // A frame received damaged is never taken for a homing frame.
    const bool speech = type == AMRWB_SPEECH_GOOD || type == AMRWB_SPEECH_DEGRADED;

    if (context->homing_flag_old != 0) {
        context->homing_flag = speech ? amrwb_homing_test_first_subframe(context->frame_bits, decode_mode) : 0;
    }
    if (context->homing_flag != 0 && context->homing_flag_old != 0) {
        for (int i = 0; i < AMRWB_FRAME_SAMPLES; ++i) samples[i] = HOMING_SAMPLE;
    } else {
        amrwb_decode(context->decoder, decode_mode, context->frame_bits, type, samples);
    }
    if (context->homing_flag_old == 0) {
        context->homing_flag = speech ? amrwb_homing_test_whole_frame(context->frame_bits, decode_mode) : 0;
    }
    if (context->homing_flag != 0) amrwb_decoder_reset(context->decoder);
    context->homing_flag_old = context->homing_flag;
}

void wb_decode_context_free(WbDecodeContext* context) {
    amrwb_decoder_free(context->decoder);
    context->decoder = nullptr;
}
