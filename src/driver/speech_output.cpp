/*
 * Turns one frame record per call into samples appended to the output. speech_output_start has to
 * succeed before the first decode_slot, and the same decoder then serves each slot until it is
 * freed. Failures to write add up in lost_slots.
 */
#include "driver/speech_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool speech_output_start(SpeechOutput* speech, const CodecDescription& codec) {
    speech->frame_samples = static_cast<std::int32_t>(codec.frame_samples);
    speech->lost_slots = 0;
    return codec_decoder_init(&speech->decoder, codec) == 0;
}

void print_decoder_failure() { std::fprintf(stderr, "\n Error in AMR decoder initialisation \n"); }

void decode_setup(SpeechOutput* speech, const CodecDescription& codec) {
    if (!speech_output_start(speech, codec)) {
        print_decoder_failure();
        std::exit(-1);
    }
}

void decode_slot(SpeechOutput* speech, const std::uint8_t* record, std::FILE* output) {
    // Sized for the largest frame of the codecs; only the first frame_samples entries are written.
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    codec_decode(&speech->decoder, record, samples);

    // The samples usually only reach the stream's buffer; a full disk shows
    // when the flush fails, and that loses the slot just the same.
    const auto count = static_cast<std::size_t>(speech->frame_samples);
    bool written = std::fwrite(samples, sizeof(std::int16_t), count, output) == count;
    // Read before fflush can change errno. The flush's own error counts only after a complete
    // write, so the first cause is reported and a slot is counted once.
    int error = written ? 0 : errno;
    if (speech->flush_every_slot && std::fflush(output) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(stderr, "\nerror writing output file: %s\n", std::strerror(error));
        ++speech->lost_slots;
    }
}

void decode_teardown(SpeechOutput* speech) { codec_decoder_free(&speech->decoder); }
