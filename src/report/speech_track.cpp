/*
 * Carries one track of audio to a caller's stream, passing frames to the Ogg Opus writer or
 * writing them here as WAV data. The calls go create, add for each frame, finish, free; the opus
 * pointer set at creation picks the branch in the later ones. A count of added frames runs beside
 * the promised one, so that finish can refuse a track that came out short or long.
 */
#include "report/speech_track.h"

#include <vector>

#include "report/ogg_opus_file.h"
#include "report/wav_file.h"

struct SpeechTrack {
    AudioFormat format;
    std::uint32_t frame_samples;
    std::uint64_t frames;        // the frames the track is made for
    std::uint64_t added;
    std::ostream* out;
    OggOpusFile* opus;           // null for a WAV file
};

const char* audio_format_media_type(AudioFormat format) {
    return format == AudioFormat::OPUS ? "audio/ogg" : "audio/wav";
}

const char* audio_format_extension(AudioFormat format) { return format == AudioFormat::OPUS ? "opus" : "wav"; }

SpeechTrack* speech_track_create(AudioFormat format, const CodecDescription& codec, std::uint64_t frames,
                                 std::ostream* out, std::string* error) {
    auto* track = new SpeechTrack{format, codec.frame_samples, frames, 0, out, nullptr};
    if (format == AudioFormat::OPUS) {
        track->opus = ogg_opus_file_create(codec.clock_rate, codec.frame_samples, out, error);
        if (track->opus == nullptr) {
            delete track;
            return nullptr;
        }
        return track;
    }
    std::vector<std::uint8_t> header;
    // The header states the data size and goes out before the first sample, so the size comes from
    // the promised frames: 500 frames of 160 samples make 80000 samples.
    if (!wav_header(codec.clock_rate, frames * codec.frame_samples, &header)) {
        *error = "the speech is too long for a WAV file";
        delete track;
        return nullptr;
    }
    out->write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return track;
}

bool speech_track_add(SpeechTrack* track, const std::int16_t* samples, std::string* error) {
    ++track->added;
    if (track->opus != nullptr) return ogg_opus_file_add(track->opus, samples, error);
    // Frames past the promised number are counted but not written, which keeps the data within the
    // header's size; finish then fails on the count.
    if (track->added <= track->frames) wav_write_samples(*track->out, samples, track->frame_samples);
    return true;
}

bool speech_track_finish(SpeechTrack* track, std::string* error) {
    if (track->added != track->frames) {
        *error = "the audio track got " + std::to_string(track->added) + " frames, not the " +
                 std::to_string(track->frames) + " it was made for";
        return false;
    }
    if (track->opus != nullptr) return ogg_opus_file_finish(track->opus, error);
    track->out->flush();
    // The WAV writes are not checked one by one: a failed one leaves the stream in an error state,
    // which shows here.
    if (!*track->out) {
        *error = "cannot write the audio";
        return false;
    }
    return true;
}

void speech_track_free(SpeechTrack* track) {
    if (track == nullptr) return;
    ogg_opus_file_free(track->opus);
    delete track;
}
