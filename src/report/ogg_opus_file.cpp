#include "report/ogg_opus_file.h"

#include <ogg/ogg.h>
#include <opus.h>

#include <algorithm>
#include <vector>

namespace {

// Ogg Opus counts every position in samples at 48 kHz, whatever the input rate.
constexpr std::int64_t kGranuleRate = 48000;
// The largest Opus packet (RFC 6716) and the stream's serial number (any will do).
constexpr int kMostPacketBytes = 1275;
constexpr int kSerialNumber = 0x6a6c6162;

// Bits per second of the speech: narrow band speech at 12 kbit/s and wide
// band at 16 kbit/s are near transparent for a listener judging the replay,
// about a sixteenth of PCM's size.
std::int32_t speech_bitrate(std::uint32_t sample_rate) { return sample_rate <= 8000 ? 12000 : 16000; }

void put_le(std::vector<unsigned char>* bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

struct OggOpusFile {
    OpusEncoder* encoder;
    ogg_stream_state stream;
    std::ostream* out;
    std::uint32_t sample_rate;
    std::uint32_t frame_samples;
    int lookahead;                 // samples the encoder delays its output by, at the input rate
    std::int64_t pre_skip;         // the same at 48 kHz: the player drops these first
    std::int64_t frames;           // frames given
    std::int64_t packets;          // packets written, headers included
    std::vector<unsigned char> packet;
};

namespace {

void write_pages(OggOpusFile* file, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&file->stream, &page) : ogg_stream_pageout(&file->stream, &page)) {
        file->out->write(reinterpret_cast<const char*>(page.header), page.header_len);
        file->out->write(reinterpret_cast<const char*>(page.body), page.body_len);
    }
}

void put_packet(OggOpusFile* file, unsigned char* bytes, long size, std::int64_t granule, bool last) {
    ogg_packet packet{};
    packet.packet = bytes;
    packet.bytes = size;
    packet.b_o_s = file->packets == 0;
    packet.e_o_s = last;
    packet.granulepos = granule;
    packet.packetno = file->packets++;
    ogg_stream_packetin(&file->stream, &packet);
}

// Encodes one frame; its packet ends at the 48 kHz position given.
bool encode(OggOpusFile* file, const std::int16_t* samples, std::int64_t granule, bool last, std::string* error) {
    const opus_int32 size = opus_encode(file->encoder, samples, static_cast<int>(file->frame_samples),
                                        file->packet.data(), kMostPacketBytes);
    if (size < 0) {
        *error = std::string("the Opus encoder failed: ") + opus_strerror(size);
        return false;
    }
    put_packet(file, file->packet.data(), size, granule, last);
    write_pages(file, last);
    return true;
}

std::int64_t at_48k(const OggOpusFile* file, std::int64_t samples) {
    return samples * kGranuleRate / file->sample_rate;
}

}  // namespace

OggOpusFile* ogg_opus_file_create(std::uint32_t sample_rate, std::uint32_t frame_samples, std::ostream* out,
                                  std::string* error) {
    int status = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(static_cast<opus_int32>(sample_rate), 1, OPUS_APPLICATION_VOIP, &status);
    if (status != OPUS_OK) {
        *error = "the Opus encoder refuses " + std::to_string(sample_rate) + " Hz: " + opus_strerror(status);
        return nullptr;
    }
    const std::uint64_t tenths_of_ms = std::uint64_t{frame_samples} * 10000 / sample_rate;
    const bool opus_frame = std::uint64_t{frame_samples} * 10000 % sample_rate == 0 &&
                            (tenths_of_ms == 25 || tenths_of_ms == 50 || tenths_of_ms == 100 ||
                             tenths_of_ms == 200 || tenths_of_ms == 400 || tenths_of_ms == 600);
    if (!opus_frame) {
        opus_encoder_destroy(encoder);
        *error = "Opus has no frame of " + std::to_string(frame_samples) + " samples at " + std::to_string(sample_rate) +
                 " Hz";
        return nullptr;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(speech_bitrate(sample_rate)));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // The encoder's least effort: at 12-16 kbit/s speech sounds much the
    // same, and it takes about a third of the time of its most (about 40
    // against 130 us a frame), which a report of hours of two tracks feels.
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(0));
    auto* file = new OggOpusFile{encoder, {}, out, sample_rate, frame_samples, 0, 0, 0, 0,
                                 std::vector<unsigned char>(kMostPacketBytes)};
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&file->lookahead));
    file->pre_skip = at_48k(file, file->lookahead);
    ogg_stream_init(&file->stream, kSerialNumber);

    // The identification header (RFC 7845 5.1), alone on the first page.
    std::vector<unsigned char> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
    put_le(&head, static_cast<std::uint32_t>(file->pre_skip), 2);
    put_le(&head, sample_rate, 4);  // the input's rate, for players that resample back to it
    put_le(&head, 0, 2);            // output gain
    head.push_back(0);              // channel mapping family 0: mono
    put_packet(file, head.data(), static_cast<long>(head.size()), 0, false);
    write_pages(file, true);
    // The comment header (5.2), on its own page.
    const std::string vendor = opus_get_version_string();
    std::vector<unsigned char> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    put_le(&tags, static_cast<std::uint32_t>(vendor.size()), 4);
    tags.insert(tags.end(), vendor.begin(), vendor.end());
    put_le(&tags, 0, 4);  // no user comments
    put_packet(file, tags.data(), static_cast<long>(tags.size()), 0, false);
    write_pages(file, true);
    return file;
}

bool ogg_opus_file_add(OggOpusFile* file, const std::int16_t* samples, std::string* error) {
    ++file->frames;
    return encode(file, samples, file->pre_skip + at_48k(file, file->frames * file->frame_samples), false, error);
}

bool ogg_opus_file_finish(OggOpusFile* file, std::string* error) {
    // Silence pushes the encoder's lookahead out; the last packet's position
    // ends the stream at the last frame given (end trimming), and a file of
    // no frame still holds one packet.
    const std::int64_t end = file->pre_skip + at_48k(file, file->frames * file->frame_samples);
    const std::vector<std::int16_t> silence(file->frame_samples, 0);
    const std::int64_t flush_frames =
        std::max<std::int64_t>(1, (file->lookahead + file->frame_samples - 1) / file->frame_samples);
    for (std::int64_t k = 1; k <= flush_frames; ++k) {
        if (!encode(file, silence.data(), end, k == flush_frames, error)) return false;
    }
    file->out->flush();
    if (!*file->out) {
        *error = "cannot write the audio";
        return false;
    }
    return true;
}

void ogg_opus_file_free(OggOpusFile* file) {
    if (file == nullptr) return;
    opus_encoder_destroy(file->encoder);
    ogg_stream_clear(&file->stream);
    delete file;
}
