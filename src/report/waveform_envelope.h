// The speech waveforms of a report, reduced for drawing: the lowest and the
// highest sample of each bucket of the played and the loss-free speech (both
// start at the replay's first slot), with the slots the decoder concealed and
// the pauses of discontinuous transmission marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/report_replay.h"

constexpr std::uint8_t WAVE_MARK_NONE = 0;
constexpr std::uint8_t WAVE_MARK_CONCEALED = 1;  // the bucket holds a concealed slot
constexpr std::uint8_t WAVE_MARK_DTX_PAUSE = 2;  // it holds a pause slot and no concealed one

struct WaveformEnvelope {
    int bucket_samples;             // 40 samples (5 ms) or a power-of-two multiple of it
    std::size_t played_slots;       // slots of played speech
    std::size_t loss_free_slots;    // slots of loss-free speech
    std::vector<std::int16_t> played_min, played_max;       // per bucket; 0 beyond the speech
    std::vector<std::int16_t> loss_free_min, loss_free_max;
    std::vector<std::uint8_t> marks;                        // per bucket
};

// The envelope with the finest bucket size that gives at most max_buckets.
WaveformEnvelope waveform_envelope(const ReportReplay& replay, const std::vector<std::int16_t>& loss_free_speech,
                                   std::size_t max_buckets);
