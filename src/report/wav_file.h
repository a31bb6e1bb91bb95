// WAV files of decoded speech: RIFF, PCM, 16-bit, 8 kHz, one channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t WAV_HEADER_BYTES = 44;

// The whole WAV file of the samples: the 44-byte header, then the samples
// as little-endian 16-bit values. false when the data would not fit the
// 32-bit sizes of the header (more than about 74 hours at 8 kHz).
bool wav_file_bytes(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>* bytes);
