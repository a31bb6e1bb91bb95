// The per-slot decoding step with decoder homing: in the home state the
// first subframe of a frame is tested before decoding (a match gives the
// homing pattern); outside it the whole frame is tested after decoding (a
// match resets the decoder).
#include "decoding/decode_step.h"

namespace {

// The encoder homing frame: every sample 0x0008.
constexpr std::int16_t HOMING_SAMPLE = 0x0008;

}  // namespace

int decode_context_init(DecodeContext* context) {
    context->decoder = nullptr;
    if (Speech_Decode_Frame_init(&context->decoder, "Decoder") != 0) return -1;
    // All zeros: no decoder homing frame begins with a zero parameter.
    for (std::int16_t& bit : context->frame_bits) bit = 0;
    context->homing_flag_old = 1;
    context->homing_flag = 0;
    return 0;
}

void decode_frame(DecodeContext* context, const std::uint8_t* record, std::int16_t samples[AMR_FRAME_SAMPLES]) {
    const std::int16_t q = static_cast<std::int16_t>((record[0] >> 2) & 0x01);
    const std::int16_t ft = static_cast<std::int16_t>((record[0] >> 3) & 0x0F);

    AmrMode mode = MODE_475;
    const ReceiveFrameType frame_type = unpack_storage_frame(q, ft, record + 1, &mode, context->frame_bits);
    if (frame_type == NO_DATA) {
        mode = Speech_Decode_Frame_previous_mode(context->decoder);
    } else {
        Speech_Decode_Frame_set_previous_mode(context->decoder, mode);
    }

    if (context->homing_flag_old != 0) {
        context->homing_flag = homing_test_first_subframe(context->frame_bits, mode);
    }

    if (context->homing_flag != 0 && context->homing_flag_old != 0) {
        for (int i = 0; i < AMR_FRAME_SAMPLES; ++i) samples[i] = HOMING_SAMPLE;
    } else {
        Speech_Decode_Frame_decode(context->decoder, mode, context->frame_bits, frame_type, samples);
    }

    // The samples are final here: testing the whole frame and resetting now
    // is the same as doing it after they are written.
    if (context->homing_flag_old == 0) {
        context->homing_flag = homing_test_whole_frame(context->frame_bits, mode);
    }
    if (context->homing_flag != 0) {
        Speech_Decode_Frame_reset(context->decoder);
    }
    context->homing_flag_old = context->homing_flag;
}

void decode_context_free(DecodeContext* context) { Speech_Decode_Frame_free(&context->decoder); }
