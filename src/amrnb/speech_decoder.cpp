// Public decoder interface: creation and reset of the three decoder parts,
// frame decoding, storage-format unpacking and the decoder homing tests.
#include <cstdio>
#include <cstdlib>

#include "amrnb/amrnb.h"
#include "decoder_amr.h"
#include "input/amr_frame_facts.h"
#include "post_filter.h"
#include "post_process.h"
#include "speech_decoder.h"
#include "tables.h"

using namespace amrnb;

int Speech_Decode_Frame_init(SpeechDecoderState** state, const char* /*id: a label only*/) {
    if (state == nullptr) {
        std::fprintf(stderr, "Speech_Decode_Frame_init: invalid parameter\n");
        return -1;
    }
    *state = nullptr;

    auto* s = static_cast<SpeechDecoderState*>(std::malloc(sizeof(SpeechDecoderState)));
    if (s == nullptr) {
        std::fprintf(stderr, "Speech_Decode_Frame_init: can not malloc state structure\n");
        return -1;
    }
    s->decoder = nullptr;
    s->post_filter = nullptr;
    s->post_process = nullptr;

    bool ok = true;
    s->decoder = static_cast<DecoderAmrState*>(std::calloc(1, sizeof(DecoderAmrState)));
    if (s->decoder == nullptr) {
        std::fprintf(stderr, "Decoder_amr_init: can not malloc state structure\n");
        ok = false;
    }
    if (ok) {
        s->post_filter = static_cast<PostFilterState*>(std::calloc(1, sizeof(PostFilterState)));
        if (s->post_filter == nullptr) {
            std::fprintf(stderr, "Post_Filter_init: can not malloc state structure\n");
            ok = false;
        }
    }
    if (ok) {
        s->post_process = static_cast<PostProcessState*>(std::calloc(1, sizeof(PostProcessState)));
        if (s->post_process == nullptr) {
            std::fprintf(stderr, "Post_Process_init: can not malloc state structure\n");
            ok = false;
        }
    }
    if (!ok) {
        Speech_Decode_Frame_free(&s);
        return -1;
    }

    Speech_Decode_Frame_reset(s);
    *state = s;
    return 0;
}

int Speech_Decode_Frame_reset(SpeechDecoderState* state) {
    if (state == nullptr) {
        std::fprintf(stderr, "Speech_Decode_Frame_reset: invalid parameter\n");
        return -1;
    }
    Decoder_amr_reset(state->decoder, MODE_475);
    Post_Filter_reset(state->post_filter);
    Post_Process_reset(state->post_process);
    state->previous_mode = MODE_475;
    return 0;
}

void Speech_Decode_Frame_free(SpeechDecoderState** state) {
    if (state == nullptr || *state == nullptr) return;
    std::free((*state)->decoder);
    std::free((*state)->post_filter);
    std::free((*state)->post_process);
    std::free(*state);
    *state = nullptr;
}

AmrMode Speech_Decode_Frame_previous_mode(const SpeechDecoderState* state) { return state->previous_mode; }

void Speech_Decode_Frame_set_previous_mode(SpeechDecoderState* state, AmrMode mode) { state->previous_mode = mode; }

int Speech_Decode_Frame_decode(SpeechDecoderState* state, AmrMode mode, const std::int16_t* bits,
                               ReceiveFrameType frame_type, std::int16_t* samples) {
    Word16 parm[MAX_PRM_SIZE + 1];
    Word16 Az_dec[4 * MP1];  // LPC of the four subframes, for the post-filter

    if (frame_type == SID_BAD || frame_type == SID_UPDATE) {
        Bits2prm(MODE_SID, bits, parm);
    } else {
        Bits2prm(mode, bits, parm);
    }
    Decoder_amr(state->decoder, mode, parm, frame_type, samples, Az_dec);
    Post_Filter(state->post_filter, mode, samples, Az_dec);
    Post_Process(state->post_process, samples, L_FRAME);

    // 13-bit output resolution.
    for (int i = 0; i < L_FRAME; i++) samples[i] = static_cast<Word16>(samples[i] & 0xfff8);
    return 0;
}

ReceiveFrameType unpack_storage_frame(std::int16_t q, std::int16_t ft, const std::uint8_t* octets,
                                      AmrMode* mode, std::int16_t* bits) {
    constexpr int SID_FT = AMR_NB_FRAMES.sid_type;
    constexpr int SID_BITS = 35;  // the comfort-noise parameters; STI and the mode indication follow

    if (ft > SID_FT || ft < 0) {
        *mode = static_cast<AmrMode>(-1);
        return NO_DATA;
    }

    // Bits in the order sent, most significant first in each octet, an octet
    // at a time; speech bits go back to the order of their parameters.
    const int n = ft == SID_FT ? SID_BITS : AMR_NB_FRAMES.bits[ft];
    const auto* order = ft == SID_FT ? nullptr : reorderBits[ft];
    for (int k = 0; k < n; k += 8) {
        const int octet = octets[k >> 3];
        const int in_octet = n - k < 8 ? n - k : 8;
        for (int b = 0; b < in_octet; b++) {
            const int position = order != nullptr ? order[k + b] : k + b;
            bits[position] = static_cast<std::int16_t>((octet >> (7 - b)) & 1);
        }
    }

    if (ft == SID_FT) {
        // The fifth octet: 3 comfort-noise bits, STI, 3-bit mode indication (MSB first), 1 unused.
        const std::uint8_t last = octets[4];
        const int sti = (last >> 4) & 1;
        *mode = static_cast<AmrMode>((last >> 1) & 0x07);
        if (q == 0) return SID_BAD;
        return sti != 0 ? SID_UPDATE : SID_FIRST;
    }

    *mode = static_cast<AmrMode>(ft);
    return q != 0 ? SPEECH_GOOD : SPEECH_BAD;
}

namespace {

// 1 when the first nparms parameters of bits (mode's allocation) equal its
// homing frame's; reading stops at the first parameter that differs.
std::int16_t homing_test(const std::int16_t* bits, AmrMode mode, Word16 nparms) {
    for (Word16 i = 0; i < nparms; i++) {
        if (Bin2int(bitno[mode][i], bits) != dhf[mode][i]) return 0;
        bits += bitno[mode][i];
    }
    return 1;
}

}  // namespace

std::int16_t homing_test_first_subframe(const std::int16_t* bits, AmrMode mode) {
    return homing_test(bits, mode, prmnofsf[mode]);
}

std::int16_t homing_test_whole_frame(const std::int16_t* bits, AmrMode mode) {
    return homing_test(bits, mode, prmno[mode]);
}
