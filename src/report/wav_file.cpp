/*
 * Builds a WAV header in memory and writes samples to a stream. The helpers append low byte first,
 * so the host's byte order does not matter and the order of the calls is the order of the fields.
 * The sizes are fixed when the header is built, so the caller must know the sample count
 * beforehand.
 */
#include "report/wav_file.h"

namespace {

constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;

void put16(std::uint16_t value, std::vector<std::uint8_t>* bytes) {
    bytes->push_back(static_cast<std::uint8_t>(value));
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::uint32_t value, std::vector<std::uint8_t>* bytes) {
    put16(static_cast<std::uint16_t>(value), bytes);
    put16(static_cast<std::uint16_t>(value >> 16), bytes);
}

void put_tag(const char* tag, std::vector<std::uint8_t>* bytes) {
    for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

bool wav_header(std::uint32_t sample_rate, std::uint64_t sample_count, std::vector<std::uint8_t>* header) {
    const std::uint64_t data_bytes = sample_count * 2;
    // The first test catches counts whose doubling could wrap in 64 bits and look small. The RIFF
    // size is the data plus 36 bytes, so the data may take at most 4294967259.
    if (sample_count > UINT32_MAX || data_bytes > UINT32_MAX - (WAV_HEADER_BYTES - 8)) return false;
    header->clear();
    put_tag("RIFF", header);
    put32(static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8 + data_bytes), header);
    put_tag("WAVE", header);
    put_tag("fmt ", header);
    put32(16, header);  // size of the PCM format chunk
    put16(1, header);   // PCM
    put16(kChannels, header);
    put32(sample_rate, header);
    put32(sample_rate * kChannels * kBitsPerSample / 8, header);  // bytes per second
    put16(kChannels * kBitsPerSample / 8, header);                // bytes per sample frame
    put16(kBitsPerSample, header);
    put_tag("data", header);
    put32(static_cast<std::uint32_t>(data_bytes), header);
    return true;
}

void wav_write_samples(std::ostream& out, const std::int16_t* samples, std::size_t count) {
    // Samples go out in rounds of at most 640: 1500 become 640, 640 and 220.
    char bytes[2 * 640];
    while (count > 0) {
        const std::size_t n = count < 640 ? count : 640;
        for (std::size_t i = 0; i < n; ++i) {
            // The unsigned form makes the shift well defined for negative samples: -2 is 0xFFFE,
            // written as FE FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<char>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(value >> 8);
        }
        out.write(bytes, static_cast<std::streamsize>(2 * n));
        samples += n;
        count -= n;
    }
}
