// amrdec: decodes an AMR-NB storage file ("#!AMR\n", then per frame its
// table-of-contents octet and speech octets) to raw 8 kHz signed 16-bit
// samples in machine byte order, 160 per frame. No decoder homing; a frame
// without data is decoded in the mode of the last frame that carried one.
//
// usage: amrdec <input.amr> <output.raw>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "amrnb/amrnb.h"

namespace {

constexpr char MAGIC[] = "#!AMR\n";
constexpr int MAGIC_LENGTH = 6;

// Speech octets after the table-of-contents octet, per frame type.
constexpr int SPEECH_OCTETS[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};

// Reads the magic line; 0 on success, -1 otherwise.
int read_magic(std::FILE* in) {
    char magic[MAGIC_LENGTH];
    if (std::fread(magic, 1, MAGIC_LENGTH, in) != MAGIC_LENGTH) return -1;
    return std::memcmp(magic, MAGIC, MAGIC_LENGTH) == 0 ? 0 : -1;
}

// Decodes every frame of in into out; the number of frames, or -1 on a
// truncated frame or a failed write.
long decode_file(SpeechDecoderState* decoder, std::FILE* in, std::FILE* out) {
    std::uint8_t octets[32];
    std::int16_t bits[AMR_MAX_FRAME_BITS] = {};
    std::int16_t samples[AMR_FRAME_SAMPLES];
    long frames = 0;
    int toc;
    while ((toc = std::fgetc(in)) != EOF) {
        const auto ft = static_cast<std::int16_t>((toc >> 3) & 0x0F);
        const auto q = static_cast<std::int16_t>((toc >> 2) & 0x01);
        const auto length = static_cast<std::size_t>(SPEECH_OCTETS[ft]);
        if (std::fread(octets, 1, length, in) != length) {
            std::fprintf(stderr, "amrdec: frame %ld is truncated\n", frames);
            return -1;
        }
        AmrMode mode = MODE_475;
        const ReceiveFrameType type = unpack_storage_frame(q, ft, octets, &mode, bits);
        if (type == NO_DATA) {
            mode = decoder->previous_mode;
        } else {
            decoder->previous_mode = mode;
        }
        Speech_Decode_Frame_decode(decoder, mode, bits, type, samples);
        if (std::fwrite(samples, sizeof(std::int16_t), AMR_FRAME_SAMPLES, out) != AMR_FRAME_SAMPLES) {
            std::fprintf(stderr, "amrdec: error writing output file: %s\n", std::strerror(errno));
            return -1;
        }
        ++frames;
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: amrdec <input.amr> <output.raw>\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "amrdec: can not open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (read_magic(in) != 0) {
        std::fprintf(stderr, "amrdec: %s is not an AMR storage file\n", argv[1]);
        std::fclose(in);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "amrdec: can not create %s: %s\n", argv[2], std::strerror(errno));
        std::fclose(in);
        return 1;
    }
    SpeechDecoderState* decoder = nullptr;
    if (Speech_Decode_Frame_init(&decoder, "Decoder") != 0) {
        std::fclose(in);
        std::fclose(out);
        return 1;
    }
    const long frames = decode_file(decoder, in, out);
    Speech_Decode_Frame_free(&decoder);
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    if (frames < 0 || !closed) return 1;
    std::fprintf(stderr, "amrdec: %ld frames decoded\n", frames);
    return 0;
}
