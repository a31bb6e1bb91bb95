/*
 * Reduces two streams of speech to peaks per bucket while they arrive slot by slot. The start call
 * fixes the bucket size and allocates the buckets; each add call then takes its slot number from
 * its own counter, so the two streams may be added in any interleaving.
 */
#include "report/waveform_envelope.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Folds one slot's magnitudes into the buckets it covers.
void add_slot(const WaveformEnvelope& envelope, std::size_t slot, const std::int16_t* samples,
              std::vector<std::uint16_t>* peaks) {
    const auto frame = static_cast<std::size_t>(envelope.frame_samples);
    const auto bucket = static_cast<std::size_t>(envelope.bucket_samples);
    for (std::size_t i = 0; i < frame; ++i) {
        const std::size_t b = (slot * frame + i) / bucket;
        // Later samples fall only into this or higher buckets, so the rest of the slot can be
        // dropped.
        if (b >= peaks->size()) return;
        // Widened to int first: the magnitude of -32768 is 32768, which fits 16 bits only
        // unsigned.
        const auto magnitude = static_cast<std::uint16_t>(std::abs(int{samples[i]}));
        (*peaks)[b] = std::max((*peaks)[b], magnitude);
    }
}

}  // namespace

WaveformEnvelope waveform_envelope_start(std::size_t slots, int frame_samples, std::size_t max_buckets) {
    WaveformEnvelope envelope{};
    envelope.frame_samples = frame_samples;
    const std::size_t samples = slots * static_cast<std::size_t>(frame_samples);
    const auto buckets_of = [samples](int bucket) { return (samples + bucket - 1) / static_cast<std::size_t>(bucket); };
    // Doubles until the count fits; a limit of 0 means none. For 160000 samples in slots of 160
    // and a limit of 1500, buckets of 40, 80 and 160 give 4000, 2000 and 1000.
    envelope.bucket_samples = std::max(1, frame_samples / 4);
    while (max_buckets > 0 && buckets_of(envelope.bucket_samples) > max_buckets) envelope.bucket_samples *= 2;
    const std::size_t buckets = buckets_of(envelope.bucket_samples);
    envelope.played_peak.assign(buckets, 0);
    envelope.loss_free_peak.assign(buckets, 0);
    envelope.marks.assign(buckets, WAVE_MARK_NONE);
    return envelope;
}

void waveform_add_played(WaveformEnvelope* envelope, const std::int16_t* samples, std::uint8_t mark) {
    const std::size_t slot = envelope->played_slots++;
    add_slot(*envelope, slot, samples, &envelope->played_peak);
    if (mark == WAVE_MARK_NONE) return;
    const auto frame = static_cast<std::size_t>(envelope->frame_samples);
    const auto bucket = static_cast<std::size_t>(envelope->bucket_samples);
    const std::size_t begin = slot * frame;
    for (std::size_t b = begin / bucket; b <= (begin + frame - 1) / bucket && b < envelope->marks.size(); ++b) {
        // A bucket can span several slots; once concealed it stays so, whatever mark a later slot
        // brings.
        if (envelope->marks[b] != WAVE_MARK_CONCEALED) envelope->marks[b] = mark;
    }
}

void waveform_add_loss_free(WaveformEnvelope* envelope, const std::int16_t* samples) {
    add_slot(*envelope, envelope->loss_free_slots++, samples, &envelope->loss_free_peak);
}
