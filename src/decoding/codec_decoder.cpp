/*
 * Sends each call to the wideband or the narrow-band frame step by the decoding that
 * codec_decoder_init() stores, so that call comes first.
 */
#include "decoding/codec_decoder.h"

int codec_decoder_init(CodecDecoder* decoder, const CodecDescription& codec) {
    decoder->decoding = codec.decoding;
    // Both pointers start null so that codec_decoder_free() can tell which step was set up, if
    // either was.
    decoder->amr_nb.decoder = nullptr;
    decoder->amr_wb.decoder = nullptr;
    if (codec.decoding == DECODING_AMR_WB) return wb_decode_context_init(&decoder->amr_wb);
    return decode_context_init(&decoder->amr_nb);
}

void codec_decode(CodecDecoder* decoder, const std::uint8_t* record, std::int16_t* samples) {
    if (decoder->decoding == DECODING_AMR_WB) {
        wb_decode_frame(&decoder->amr_wb, record, samples);
    } else {
        decode_frame(&decoder->amr_nb, record, samples);
    }
}

void codec_decoder_free(CodecDecoder* decoder) {
    if (decoder->amr_wb.decoder != nullptr) wb_decode_context_free(&decoder->amr_wb);
    if (decoder->amr_nb.decoder != nullptr) decode_context_free(&decoder->amr_nb);
}
