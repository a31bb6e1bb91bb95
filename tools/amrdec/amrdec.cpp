// amrdec: decodes an AMR storage file to raw signed 16-bit samples in machine
// byte order, frame by frame as the replay decodes its slots (decoder homing,
// a frame without data decoded in the mode of the last frame that carried
// one): narrow band ("#!AMR\n", 160 samples per frame at 8 kHz) or wideband
// ("#!AMR-WB\n", 320 samples per frame at 16 kHz). Per frame the file holds
// its table-of-contents octet and the frame's octets. The whole file is read
// and checked before the output is created, so a bad input leaves none, and
// a failed write leaves an existing output as it was.
//
// usage: amrdec <input.amr|input.awb> <output.raw>
//        amrdec --version | --help
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "decoding/codec_decoder.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "input/amr_frame_facts.h"
#include "options/number_text.h"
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

// The most a storage file may hold: 2^30 bytes, days of speech at the
// highest rate; an endless input (a device, a pipe) ends with a message
// instead of filling the memory.
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{1} << 30;

// Reads the whole file; false (after a message) when it cannot be read.
bool read_file(const char* path, StorageFile* file) {
    InputFile input;
    if (auto problem = open_input(path, &input)) {
        std::fprintf(stderr, "amrdec: %s\n", problem->c_str());
        return false;
    }
    std::uint8_t block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, input.file)) > 0) {
        if (file->bytes.size() + n > MAX_INPUT_BYTES) {
            std::fprintf(stderr, "amrdec: %s holds more than %zu bytes\n", path, MAX_INPUT_BYTES);
            return false;
        }
        file->bytes.insert(file->bytes.end(), block, block + n);
    }
    if (std::ferror(input.file) != 0) {
        std::fprintf(stderr, "amrdec: can not read %s: %s\n", path, std::strerror(errno));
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

// The number of frames, or -1 (after a message naming the file and the frame,
// counted from 1) when the last one is cut short.
long count_frames(const char* path, const StorageFile& file) {
    long frames = 0;
    std::size_t at = file.first_frame;
    while (at < file.bytes.size()) {
        at += 1 + static_cast<std::size_t>(file.family->octets[amr_frame_type(file.bytes[at])]);
        if (at > file.bytes.size()) {
            std::fprintf(stderr, "amrdec: %s: frame %ld is truncated\n", path, frames + 1);
            return -1;
        }
        ++frames;
    }
    return frames;
}

// Decodes every frame with the family's frame step into out; false when the
// decoder cannot be created.
bool decode_file(const StorageFile& file, std::ostream& out) {
    const CodecDescription& codec = codec_of_family(*file.family);
    CodecDecoder decoder;
    if (codec_decoder_init(&decoder, codec) != 0) {
        codec_decoder_free(&decoder);
        return false;
    }
    std::uint8_t record[AMR_FRAME_RECORD_BYTES];
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    for (std::size_t at = file.first_frame; at < file.bytes.size() && out;) {
        const std::size_t length = 1 + static_cast<std::size_t>(file.family->octets[amr_frame_type(file.bytes[at])]);
        std::memcpy(record, &file.bytes[at], length);
        at += length;
        codec_decode(&decoder, record, samples);
        out.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(codec.frame_samples * sizeof samples[0]));
    }
    codec_decoder_free(&decoder);
    return true;
}

// 0 once what was printed reached standard output, else 1 after a message
// (a full disk, a closed pipe).
int stdout_written() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "amrdec: standard output: cannot write\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("amrdec %s\n", JITTERPLAY_VERSION);
        return stdout_written();
    }
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc != 3) {
        // On standard output for --help, on standard error after a bad command line.
        std::FILE* to = help ? stdout : stderr;
        std::fprintf(to,
                     "usage: amrdec <input.amr|input.awb> <output.raw>\n"
                     "       amrdec --version | --help\n"
                     "Decodes an AMR storage file: narrow band (\"#!AMR\\n\") to 8 kHz, wideband\n"
                     "(\"#!AMR-WB\\n\") to 16 kHz; raw signed 16-bit samples in machine byte order.\n"
                     "Either file may be - (standard input or output). Status 1 when the input\n"
                     "cannot be read or decoded or the output cannot be written (an existing\n"
                     "output file is then left as it was), 2 after a bad command line.\n");
        if (help) return stdout_written();
        return 2;
    }
    StorageFile file;
    if (!read_file(argv[1], &file)) return 1;
    if (file.family == nullptr) {
        std::fprintf(stderr, "amrdec: %s is not an AMR storage file (it starts with neither \"#!AMR\\n\" nor \"#!AMR-WB\\n\")\n",
                     argv[1]);
        return 1;
    }
    const long frames = count_frames(argv[1], file);
    if (frames < 0) return 1;
    // Written whole or not at all: a regular file is replaced only once every
    // frame is decoded and written; a device or a pipe is written directly.
    OutputFile out;
    if (auto problem = out.open(argv[2], {argv[1]})) {
        std::fprintf(stderr, "amrdec: %s\n", problem->message.c_str());
        return 1;
    }
    if (!decode_file(file, out.stream())) {
        std::fprintf(stderr, "amrdec: cannot create a decoder\n");
        return 1;
    }
    if (auto problem = out.commit()) {
        std::fprintf(stderr, "amrdec: %s\n", problem->message.c_str());
        return 1;
    }
    std::fprintf(stderr, "amrdec: %s decoded (%s, %u Hz)\n",
                 count_text(static_cast<std::uint64_t>(frames), "frame", "frames").c_str(), file.family->name,
                 file.family->clock_rate);
    return 0;
}
