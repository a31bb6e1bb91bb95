// The speech waveforms of a report, reduced for drawing as they are decoded:
// the largest sample magnitude of each bucket of the played and the
// loss-free speech (both start at the replay's first slot), with the slots
// the decoder concealed and the pauses of discontinuous transmission marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint8_t WAVE_MARK_NONE = 0;
constexpr std::uint8_t WAVE_MARK_CONCEALED = 1;  // the bucket holds a concealed slot
constexpr std::uint8_t WAVE_MARK_DTX_PAUSE = 2;  // it holds a pause slot and no concealed one

struct WaveformEnvelope {
    int frame_samples;              // samples per slot
    int bucket_samples;             // a quarter slot (5 ms) or a power-of-two multiple of it
    std::size_t played_slots;       // slots of played speech added
    std::size_t loss_free_slots;    // slots of loss-free speech added
    std::vector<std::uint16_t> played_peak, loss_free_peak;  // per bucket; 0 beyond the speech
    std::vector<std::uint8_t> marks;                         // per bucket
};

// An empty envelope for at most slots slots of frame_samples samples, with
// the finest bucket size that gives at most max_buckets.
WaveformEnvelope waveform_envelope_start(std::size_t slots, int frame_samples, std::size_t max_buckets);

// Adds the next slot of played speech, with its mark (WAVE_MARK_*); the next
// of loss-free speech. Slots beyond the envelope's are left out.
void waveform_add_played(WaveformEnvelope* envelope, const std::int16_t* samples, std::uint8_t mark);
void waveform_add_loss_free(WaveformEnvelope* envelope, const std::int16_t* samples);
