#include "sweep/sweep_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "decoding/codec_decoder.h"
#include "input/amr_payload.h"

namespace {

// Per-slot SNR bounds: a slot decoded exactly counts 35 dB, one lost in
// noise no less than -10 dB, so that single slots do not swamp the mean.
constexpr double SNR_CEILING_DB = 35.0;
constexpr double SNR_FLOOR_DB = -10.0;

// Where the first copy of every frame with speech octets on the grid of the
// first packet's timestamp is, by slot index: its packet and its place among
// the packet's frames, a few bytes a slot (the frame itself is split out of
// the payload again when its slot is decoded). Timestamps are unwrapped: each
// is placed nearest to the highest seen so far, so a trace may cross 2^32.
constexpr std::uint32_t NO_PACKET = UINT32_MAX;

struct FirstCopy {
    std::uint32_t packet;  // NO_PACKET: no frame for the slot
    std::uint32_t entry;   // among the frames amr_split_payload gives of it
};

struct FirstCopies {
    std::uint32_t frame_samples;
    std::uint32_t first_timestamp;
    std::int64_t highest;        // unwrapped
    std::size_t max_slots;       // slots beyond are counted, not held
    std::uint64_t slots;         // one past the last slot with a frame
    std::uint32_t packet;        // the packet being split
    std::uint32_t entry;         // its frames given so far
    std::vector<FirstCopy> by_slot;
};

void keep_first_copy(void* user, std::uint32_t timestamp, const FrameRecord*, int octet_count) {
    auto* copies = static_cast<FirstCopies*>(user);
    const std::uint32_t entry = copies->entry++;
    const std::int64_t unwrapped =
        copies->highest + static_cast<std::int32_t>(timestamp - static_cast<std::uint32_t>(copies->highest));
    copies->highest = std::max(copies->highest, unwrapped);
    const std::int64_t ahead = unwrapped - copies->first_timestamp;
    if (octet_count == 0 || ahead < 0 || ahead % copies->frame_samples != 0) return;
    const auto slot = static_cast<std::uint64_t>(ahead / copies->frame_samples);
    copies->slots = std::max(copies->slots, slot + 1);
    if (slot >= copies->max_slots) return;  // refused once counted
    if (slot >= copies->by_slot.size()) copies->by_slot.resize(slot + 1, FirstCopy{NO_PACKET, 0});
    FirstCopy& copy = copies->by_slot[slot];
    if (copy.packet == NO_PACKET) copy = {copies->packet, entry};  // a later copy leaves the first in place
}

// The frame record of one entry of a packet, split out again.
struct EntryPick {
    std::uint32_t wanted;
    std::uint32_t seen;
    FrameRecord* record;
};

void pick_entry(void* user, std::uint32_t, const FrameRecord* record, int) {
    auto* pick = static_cast<EntryPick*>(user);
    if (pick->seen++ == pick->wanted) *pick->record = *record;
}

}  // namespace

struct SweepQuality {
    const SweepQualityReference* reference;
    CodecDecoder decoder;
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    std::size_t reached;     // reference slots the played slots have come to
    std::size_t differing;
    std::size_t snr_slots;   // compared slots whose reference is not digital silence
    double snr_sum;
};

bool loss_free_decode(const Trace& trace, std::size_t max_slots, const LossFreeSpeechSink& sink, std::string* error) {
    const CodecDescription& codec = *trace.codec;
    if (trace.packets.empty()) return sink.begin(sink.user, 0, 0);
    FirstCopies copies{codec.frame_samples, trace.packets.front().timestamp, trace.packets.front().timestamp,
                       max_slots, 0, 0, 0, {}};
    const auto split = [&trace, &codec](std::uint32_t packet, AmrFrameHandler callback, void* user) {
        const TracePacket& p = trace.packets[packet];
        amr_split_payload(trace.payload_bytes.data() + p.payload_offset, static_cast<int>(p.payload_length),
                          p.timestamp, callback, user, *codec.frames);
    };
    for (std::uint32_t packet = 0; packet < trace.packets.size(); ++packet) {
        copies.packet = packet;
        copies.entry = 0;
        split(packet, keep_first_copy, &copies);
    }
    const std::uint64_t slots = copies.slots;
    if (slots > max_slots) {
        const auto hours = [&codec](std::uint64_t n) {
            return static_cast<double>(n) * codec.frame_samples / (codec.clock_rate * 3600.0);
        };
        char text[160];
        std::snprintf(text, sizeof text,
                      "its RTP timestamps run over %.1f hours (unwrapped); the loss-free decoding holds at most %.1f hours",
                      hours(slots), hours(max_slots));
        *error = text;
        return false;
    }
    if (!sink.begin(sink.user, copies.first_timestamp, static_cast<std::size_t>(slots))) return false;

    CodecDecoder decoder;
    if (codec_decoder_init(&decoder, codec) != 0) {
        codec_decoder_free(&decoder);
        *error = "cannot create a decoder";
        return false;
    }
    FrameRecord no_data{};
    no_data.bytes[0] = AMR_NO_DATA_RECORD;
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    bool going = true;
    for (std::size_t k = 0; k < slots && going; ++k) {
        FrameRecord record = no_data;
        const FirstCopy copy = k < copies.by_slot.size() ? copies.by_slot[k] : FirstCopy{NO_PACKET, 0};
        if (copy.packet != NO_PACKET) {
            EntryPick pick{copy.entry, 0, &record};
            split(copy.packet, pick_entry, &pick);
        }
        codec_decode(&decoder, record.bytes, samples);
        going = sink.slot(sink.user, samples);
    }
    codec_decoder_free(&decoder);
    return going;
}

bool sweep_quality_reference(const Trace& trace, std::size_t max_slots, SweepQualityReference* reference,
                             std::string* error) {
    *reference = SweepQualityReference{trace.codec, 0, 0, {}};
    const LossFreeSpeechSink sink{
        [](void* user, std::uint32_t first_timestamp, std::size_t slots) {
            auto* r = static_cast<SweepQualityReference*>(user);
            r->first_timestamp = first_timestamp;
            r->slots = slots;
            r->samples.reserve(slots * r->codec->frame_samples);
            return true;
        },
        [](void* user, const std::int16_t* samples) {
            auto* r = static_cast<SweepQualityReference*>(user);
            r->samples.insert(r->samples.end(), samples, samples + r->codec->frame_samples);
            return true;
        },
        reference};
    return loss_free_decode(trace, max_slots, sink, error);
}

SweepQuality* sweep_quality_create(const SweepQualityReference* reference) {
    auto* quality = new SweepQuality{};
    quality->reference = reference;
    return quality;
}

void sweep_quality_free(SweepQuality* quality) { delete quality; }

bool sweep_quality_start(SweepQuality* quality) {
    quality->reached = quality->differing = quality->snr_slots = 0;
    quality->snr_sum = 0.0;
    if (codec_decoder_init(&quality->decoder, *quality->reference->codec) == 0) return true;
    codec_decoder_free(&quality->decoder);
    return false;
}

namespace {

// Compares slot k of the reference with played samples.
void compare_slot(SweepQuality* quality, std::size_t k, const std::int16_t* played) {
    const std::uint32_t frame_samples = quality->reference->codec->frame_samples;
    const std::int16_t* expected = &quality->reference->samples[k * frame_samples];
    double signal = 0.0, noise = 0.0;
    for (std::uint32_t i = 0; i < frame_samples; ++i) {
        const double e = expected[i], d = e - played[i];
        signal += e * e;
        noise += d * d;
    }
    if (noise > 0.0) ++quality->differing;
    if (signal == 0.0) return;
    ++quality->snr_slots;
    quality->snr_sum +=
        noise == 0.0 ? SNR_CEILING_DB : std::clamp(10.0 * std::log10(signal / noise), SNR_FLOOR_DB, SNR_CEILING_DB);
}

}  // namespace

void sweep_quality_add_slot(SweepQuality* quality, const PlayedSlot* slot) {
    codec_decode(&quality->decoder, slot->record, quality->samples);
    const std::uint32_t frame_samples = quality->reference->codec->frame_samples;
    const std::uint32_t ahead = slot->timestamp - quality->reference->first_timestamp;
    const std::size_t k = ahead / frame_samples;
    if (ahead % frame_samples != 0 || k >= quality->reference->slots) return;
    compare_slot(quality, k, quality->samples);
    quality->reached = std::max(quality->reached, k + 1);
}

void sweep_quality_finish(SweepQuality* quality, double* segmental_snr_db, double* differing_slots_percent) {
    codec_decoder_free(&quality->decoder);
    // Reference slots the replay never reached play as silence.
    const std::int16_t silence[CODEC_MAX_FRAME_SAMPLES] = {};
    const std::size_t slots = quality->reference->slots;
    for (std::size_t k = quality->reached; k < slots; ++k) compare_slot(quality, k, silence);
    *segmental_snr_db = quality->snr_slots == 0 ? 0.0 : quality->snr_sum / static_cast<double>(quality->snr_slots);
    *differing_slots_percent = slots == 0 ? 0.0 : static_cast<double>(quality->differing) * 100.0 / static_cast<double>(slots);
}
