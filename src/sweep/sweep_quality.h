// The quality measure of a sweep point: the speech its played slots decode
// to, against the loss-free decoding of the same trace, slot by slot.
//
// The loss-free decoding has one slot per RTP timestamp on the frame step's
// grid of the first packet's timestamp, from that timestamp to the largest
// frame timestamp on the grid at or above it (the slots a replay can play),
// timestamps unwrapped (each placed nearest to the highest before it, so a
// trace whose timestamps cross 2^32 keeps one grid);
// each slot holds the first copy of its frame in file order, or the no-data
// record where the trace holds none. A played slot is compared with the
// reference slot of its timestamp; reference slots the replay never reaches
// are compared with silence; played slots beyond the reference are not
// compared (they hold no frame of the trace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/playout_engine.h"
#include "engine/trace.h"
#include "input/amr_frame_facts.h"
#include "sweep/sweep.h"

// The loss-free decoding of a trace.
struct SweepQualityReference {
    const CodecDescription* codec;      // the trace's
    std::uint32_t first_timestamp;
    std::size_t slots;
    std::vector<std::int16_t> samples;  // the codec's frame_samples per slot
};

// The sweep's bound on the loss-free decoding: the slots (50 a second in
// every AMR family) of its span bound. Timestamps that wrap again and again
// pass the span check yet unwrap to a reference of any length.
constexpr std::size_t SWEEP_QUALITY_MAX_SLOTS =
    std::size_t{SWEEP_MAX_SPAN_HOURS} * 3600 * (AMR_NB_FRAMES.clock_rate / AMR_NB_FRAMES.frame_samples);

// Where the loss-free decoding goes, slot after slot: begin learns the slot
// count before the first slot, slot takes each slot's samples (the codec's
// frame); either returning false stops the decoding.
struct LossFreeSpeechSink {
    bool (*begin)(void* user, std::uint32_t first_timestamp, std::size_t slots);
    bool (*slot)(void* user, const std::int16_t* samples);
    void* user;
};

// Decodes the loss-free slot sequence of trace with the trace's codec into
// sink, holding one slot's samples at a time. false with *error set when it
// would be more than max_slots slots or the decoder cannot be created; false
// when the sink stops it.
bool loss_free_decode(const Trace& trace, std::size_t max_slots, const LossFreeSpeechSink& sink, std::string* error);

// Decodes the loss-free slot sequence of trace with the trace's codec. false
// with *error set when it would hold more than max_slots slots or the
// decoder cannot be created.
bool sweep_quality_reference(const Trace& trace, std::size_t max_slots, SweepQualityReference* reference,
                             std::string* error);

// The measure of one point while it runs.
struct SweepQuality;

// A measure over reference for one thread, reused point after point.
SweepQuality* sweep_quality_create(const SweepQualityReference* reference);
void sweep_quality_free(SweepQuality* quality);

// Starts a point: a decoder in its home state, nothing compared. false when
// the decoder cannot be created.
bool sweep_quality_start(SweepQuality* quality);

// Decodes the slot's record and compares it with the reference.
void sweep_quality_add_slot(SweepQuality* quality, const PlayedSlot* slot);

// Ends the point: the mean of the per-slot SNRs (dB, each held to [-10, 35])
// over the reference slots that are not digital silence, and the share (%)
// of reference slots whose samples differ.
void sweep_quality_finish(SweepQuality* quality, double* segmental_snr_db, double* differing_slots_percent);
