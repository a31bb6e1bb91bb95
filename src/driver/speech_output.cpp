#include "driver/speech_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

void decode_setup(DecodeContext* context) {
    if (decode_context_init(context) != 0) {
        std::fprintf(stderr, "\n Error in AMR decoder initialisation \n");
        std::exit(-1);
    }
}

void decode_slot(DecodeContext* context, const std::uint8_t* record, std::FILE* output) {
    std::int16_t samples[AMR_FRAME_SAMPLES];
    decode_frame(context, record, samples);

    // The samples usually only reach the stream's buffer; a full disk shows
    // when the flush fails, and that loses the slot just the same.
    bool written = std::fwrite(samples, sizeof(std::int16_t), AMR_FRAME_SAMPLES, output) == AMR_FRAME_SAMPLES;
    int error = written ? 0 : errno;
    if (std::fflush(output) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(stderr, "\nerror writing output file: %s\n", std::strerror(error));
        ++context->lost_slots;
    }
}

void decode_teardown(DecodeContext* context) { decode_context_free(context); }
