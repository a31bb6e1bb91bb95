#include "report/wav_file.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kSampleRate = 8000;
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

bool wav_file_bytes(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>* bytes) {
    const std::uint64_t data_bytes = std::uint64_t{count} * 2;
    if (data_bytes > UINT32_MAX - (WAV_HEADER_BYTES - 8)) return false;
    bytes->clear();
    bytes->reserve(WAV_HEADER_BYTES + data_bytes);
    put_tag("RIFF", bytes);
    put32(static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8 + data_bytes), bytes);
    put_tag("WAVE", bytes);
    put_tag("fmt ", bytes);
    put32(16, bytes);  // size of the PCM format chunk
    put16(1, bytes);   // PCM
    put16(kChannels, bytes);
    put32(kSampleRate, bytes);
    put32(kSampleRate * kChannels * kBitsPerSample / 8, bytes);  // bytes per second
    put16(kChannels * kBitsPerSample / 8, bytes);                // bytes per sample frame
    put16(kBitsPerSample, bytes);
    put_tag("data", bytes);
    put32(static_cast<std::uint32_t>(data_bytes), bytes);
    for (std::size_t i = 0; i < count; ++i) put16(static_cast<std::uint16_t>(samples[i]), bytes);
    return true;
}
