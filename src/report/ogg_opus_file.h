// Speech as an Ogg Opus file, encoded frame by frame as it is decoded: a
// compact, lossy form of the report's audio that browsers play. libopus
// encodes at the speech's own sample rate (8 or 16 kHz, nothing resampled),
// libogg pages the packets; the file's granule positions and pre-skip make
// a player give back exactly the frames given, no more.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

struct OggOpusFile;

// Starts a file of mono speech at sample_rate whose frames hold
// frame_samples samples (a duration Opus frames can have: 2.5 to 60 ms) on
// out. Null with *error set when the encoder refuses the rate or the frame.
OggOpusFile* ogg_opus_file_create(std::uint32_t sample_rate, std::uint32_t frame_samples, std::ostream* out,
                                  std::string* error);

// Encodes one frame of frame_samples samples and writes the pages it completes.
// false with *error set when the encoder fails.
bool ogg_opus_file_add(OggOpusFile* file, const std::int16_t* samples, std::string* error);

// Encodes what the encoder still holds and writes the last page. false with
// *error set when the encoder fails.
bool ogg_opus_file_finish(OggOpusFile* file, std::string* error);

void ogg_opus_file_free(OggOpusFile* file);
