// amrdec: decodes an AMR-NB storage file ("#!AMR\n", then per frame its
// table-of-contents octet and speech octets) to raw 8 kHz signed 16-bit
// samples in machine byte order, 160 per frame, frame by frame as jitterplay
// decodes its slots: decoder homing, and a frame without data decoded in the
// mode of the last frame that carried one.
//
// usage: amrdec <input.amr> <output.raw>
//        amrdec --version
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decoding/decode_step.h"
#include "input/amr_frame_facts.h"
#include "program_version.h"

namespace {

constexpr char MAGIC[] = "#!AMR\n";
constexpr int MAGIC_LENGTH = 6;

// Reads the magic line; 0 on success, -1 otherwise.
int read_magic(std::FILE* in) {
    char magic[MAGIC_LENGTH];
    if (std::fread(magic, 1, MAGIC_LENGTH, in) != MAGIC_LENGTH) return -1;
    return std::memcmp(magic, MAGIC, MAGIC_LENGTH) == 0 ? 0 : -1;
}

// Decodes every frame of in into out; the number of frames, or -1 on a
// truncated frame or a failed write.
long decode_file(DecodeContext* context, std::FILE* in, std::FILE* out) {
    std::uint8_t record[32];
    std::int16_t samples[AMR_FRAME_SAMPLES];
    long frames = 0;
    int toc;
    while ((toc = std::fgetc(in)) != EOF) {
        record[0] = static_cast<std::uint8_t>(toc);
        const auto length = static_cast<std::size_t>(AMR_NB_FRAMES.octets[(toc >> 3) & 0x0F]);
        if (std::fread(record + 1, 1, length, in) != length) {
            std::fprintf(stderr, "amrdec: frame %ld is truncated\n", frames);
            return -1;
        }
        decode_frame(context, record, samples);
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
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("amrdec %s\n", JITTERPLAY_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: amrdec <input.amr> <output.raw>\n       amrdec --version\n");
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
    DecodeContext context;
    if (decode_context_init(&context) != 0) {
        std::fclose(in);
        std::fclose(out);
        return 1;
    }
    const long frames = decode_file(&context, in, out);
    decode_context_free(&context);
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    if (frames < 0 || !closed) return 1;
    std::fprintf(stderr, "amrdec: %ld frames decoded\n", frames);
    return 0;
}
