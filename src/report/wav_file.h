// WAV files of decoded speech: RIFF, PCM, 16-bit, one channel, at the
// codec's sample rate; written as a stream, the header first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

constexpr std::size_t WAV_HEADER_BYTES = 44;

// The 44-byte header of a file of sample_count samples at sample_rate.
// false when the data would not fit the header's 32-bit sizes (more than
// about 74 hours at 8 kHz, 37 at 16 kHz).
bool wav_header(std::uint32_t sample_rate, std::uint64_t sample_count, std::vector<std::uint8_t>* header);

// Writes samples as little-endian 16-bit values, the header's data.
void wav_write_samples(std::ostream& out, const std::int16_t* samples, std::size_t count);
