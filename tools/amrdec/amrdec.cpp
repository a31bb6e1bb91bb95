// amrdec: decodes an AMR storage file to raw signed 16-bit samples in machine
// byte order, frame by frame as the replay decodes its slots (decoder homing,
// a frame without data decoded in the mode of the last frame that carried
// one): narrow band ("#!AMR\n", 160 samples per frame at 8 kHz) or wideband
// ("#!AMR-WB\n", 320 samples per frame at 16 kHz). Per frame the file holds
// its table-of-contents octet and the frame's octets. The whole file is read
// and checked before the output is created, so a bad input leaves none.
//
// usage: amrdec <input.amr|input.awb> <output.raw>
//        amrdec --version
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decoding/codec_decoder.h"
#include "input/amr_frame_facts.h"
#include "program_version.h"

namespace {

constexpr char NB_MAGIC[] = "#!AMR\n";
constexpr char WB_MAGIC[] = "#!AMR-WB\n";

struct StorageFile {
    const AmrFrameFacts* family = nullptr;  // null: not a storage file
    std::vector<std::uint8_t> bytes;
    std::size_t first_frame = 0;  // offset of the first ToC octet
};

bool starts_with(const std::vector<std::uint8_t>& bytes, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Reads the whole file; false (after a message) when it cannot be read.
bool read_file(const char* path, StorageFile* file) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "amrdec: can not open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::uint8_t block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) file->bytes.insert(file->bytes.end(), block, block + n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "amrdec: can not read %s\n", path);
        return false;
    }
    if (starts_with(file->bytes, NB_MAGIC)) {
        file->family = &AMR_NB_FRAMES;
        file->first_frame = std::strlen(NB_MAGIC);
    } else if (starts_with(file->bytes, WB_MAGIC)) {
        file->family = &AMR_WB_FRAMES;
        file->first_frame = std::strlen(WB_MAGIC);
    }
    return true;
}

// The number of frames, or -1 (after a message) when the last one is cut short.
long count_frames(const StorageFile& file) {
    long frames = 0;
    std::size_t at = file.first_frame;
    while (at < file.bytes.size()) {
        at += 1 + static_cast<std::size_t>(file.family->octets[amr_frame_type(file.bytes[at])]);
        if (at > file.bytes.size()) {
            std::fprintf(stderr, "amrdec: frame %ld is truncated\n", frames);
            return -1;
        }
        ++frames;
    }
    return frames;
}

// Decodes every frame with the family's frame step into out; false when the
// decoder cannot be created or a write fails.
bool decode_file(const StorageFile& file, std::FILE* out) {
    const CodecDescription& codec = codec_of_family(*file.family);
    CodecDecoder decoder;
    if (codec_decoder_init(&decoder, codec) != 0) {
        codec_decoder_free(&decoder);
        return false;
    }
    std::uint8_t record[AMR_FRAME_RECORD_BYTES];
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    bool ok = true;
    for (std::size_t at = file.first_frame; ok && at < file.bytes.size();) {
        const std::size_t length = 1 + static_cast<std::size_t>(file.family->octets[amr_frame_type(file.bytes[at])]);
        std::memcpy(record, &file.bytes[at], length);
        at += length;
        codec_decode(&decoder, record, samples);
        if (std::fwrite(samples, sizeof(std::int16_t), codec.frame_samples, out) != codec.frame_samples) {
            std::fprintf(stderr, "amrdec: error writing output file: %s\n", std::strerror(errno));
            ok = false;
        }
    }
    codec_decoder_free(&decoder);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("amrdec %s\n", JITTERPLAY_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: amrdec <input.amr|input.awb> <output.raw>\n"
                     "       amrdec --version\n"
                     "Decodes an AMR storage file: narrow band (\"#!AMR\\n\") to 8 kHz, wideband\n"
                     "(\"#!AMR-WB\\n\") to 16 kHz; raw signed 16-bit samples in machine byte order.\n");
        return 2;
    }
    StorageFile file;
    if (!read_file(argv[1], &file)) return 1;
    if (file.family == nullptr) {
        std::fprintf(stderr, "amrdec: %s is not an AMR storage file (it starts with neither \"#!AMR\\n\" nor \"#!AMR-WB\\n\")\n",
                     argv[1]);
        return 1;
    }
    const long frames = count_frames(file);
    if (frames < 0) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "amrdec: can not create %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const bool decoded = decode_file(file, out);
    const bool closed = std::fclose(out) == 0;
    if (!decoded || !closed) return 1;
    std::fprintf(stderr, "amrdec: %ld frames decoded (%s, %u Hz)\n", frames, file.family->name, file.family->clock_rate);
    return 0;
}
