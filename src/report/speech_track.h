// One track of the report's audio (the played or the loss-free speech),
// written frame by frame as it is decoded: Ogg Opus, compact and lossy, or a
// WAV file of the exact samples.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/codec.h"

enum class AudioFormat { OPUS, WAV };

// The media type a page gives for the format, and its files' extension.
const char* audio_format_media_type(AudioFormat format);
const char* audio_format_extension(AudioFormat format);

struct SpeechTrack;

// A track of frames frames of codec's speech (its clock rate, its frame
// samples) on out. Null with *error set when the format cannot hold it.
SpeechTrack* speech_track_create(AudioFormat format, const CodecDescription& codec, std::uint64_t frames,
                                 std::ostream* out, std::string* error);

// Adds one frame (the codec's frame samples). false with *error set on failure.
bool speech_track_add(SpeechTrack* track, const std::int16_t* samples, std::string* error);

// Ends the track: false with *error set when it did not get the frames it was
// made for or could not be written.
bool speech_track_finish(SpeechTrack* track, std::string* error);

void speech_track_free(SpeechTrack* track);
