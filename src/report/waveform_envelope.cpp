#include "report/waveform_envelope.h"

#include <algorithm>

#include "decoding/decode_step.h"

namespace {

constexpr int kFinestBucket = 40;

// Lowest and highest sample of each bucket that speech reaches.
void reduce(const std::vector<std::int16_t>& speech, int bucket_samples, std::size_t buckets,
            std::vector<std::int16_t>* low, std::vector<std::int16_t>* high) {
    low->assign(buckets, 0);
    high->assign(buckets, 0);
    for (std::size_t start = 0; start < speech.size(); start += static_cast<std::size_t>(bucket_samples)) {
        const auto first = speech.begin() + static_cast<std::ptrdiff_t>(start);
        const auto last = speech.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(speech.size(), start + static_cast<std::size_t>(bucket_samples)));
        const auto [lowest, highest] = std::minmax_element(first, last);
        (*low)[start / static_cast<std::size_t>(bucket_samples)] = *lowest;
        (*high)[start / static_cast<std::size_t>(bucket_samples)] = *highest;
    }
}

}  // namespace

WaveformEnvelope waveform_envelope(const ReportReplay& replay, const std::vector<std::int16_t>& loss_free_speech,
                                   std::size_t max_buckets) {
    WaveformEnvelope envelope{};
    envelope.played_slots = replay.slots.size();
    envelope.loss_free_slots = loss_free_speech.size() / AMR_FRAME_SAMPLES;
    const std::size_t samples = std::max(envelope.played_slots, envelope.loss_free_slots) * AMR_FRAME_SAMPLES;
    const auto buckets_of = [samples](int bucket) { return (samples + bucket - 1) / static_cast<std::size_t>(bucket); };
    envelope.bucket_samples = kFinestBucket;
    while (max_buckets > 0 && buckets_of(envelope.bucket_samples) > max_buckets) envelope.bucket_samples *= 2;
    const std::size_t buckets = buckets_of(envelope.bucket_samples);

    reduce(replay.speech, envelope.bucket_samples, buckets, &envelope.played_min, &envelope.played_max);
    reduce(loss_free_speech, envelope.bucket_samples, buckets, &envelope.loss_free_min, &envelope.loss_free_max);

    envelope.marks.assign(buckets, WAVE_MARK_NONE);
    const auto bucket_samples = static_cast<std::size_t>(envelope.bucket_samples);
    for (std::size_t slot = 0; slot < replay.slots.size(); ++slot) {
        const ReportSlot& s = replay.slots[slot];
        if (s.status != DEC_NO_FRAME) continue;
        const std::uint8_t mark = slot_is_concealed(s) ? WAVE_MARK_CONCEALED : WAVE_MARK_DTX_PAUSE;
        const std::size_t begin = slot * AMR_FRAME_SAMPLES;
        for (std::size_t b = begin / bucket_samples; b <= (begin + AMR_FRAME_SAMPLES - 1) / bucket_samples; ++b) {
            if (envelope.marks[b] != WAVE_MARK_CONCEALED) envelope.marks[b] = mark;
        }
    }
    return envelope;
}
