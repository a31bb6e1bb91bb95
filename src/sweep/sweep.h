// A sweep of buffer settings over one trace held in memory: every point of a
// grid of buffering times and buffer sizes replayed through the playout
// engine, on many threads, with the figures jitterplay's report would give
// for that setting and the delay and concealment the setting costs.
// Without the quality measure nothing is decoded: the engine's decisions are
// all a point needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/run_statistics.h"
#include "engine/trace.h"

// Version of the JSON-lines records (bumped when a field changes meaning).
// 2: points carry trace_fingerprint, error records their status.
// 3: points and error records carry the stream's identity (capture, ssrc,
//    source, destination, payload_type, codec); a capture's have no trace.
constexpr int SWEEP_SCHEMA_VERSION = 3;

// Virtual time a trace may span (arrivals from the first, or frame timestamps
// from the first packet's), in hours of the trace's clock. A trace beyond it
// would play millions of empty slots per point; the sweep refuses it.
constexpr std::uint32_t SWEEP_MAX_SPAN_HOURS = 24;

// The settings to try. Point i is buffering time i / buffer_sizes.size() and
// buffer size i % buffer_sizes.size(): buffering time outer, size inner.
struct SweepGrid {
    std::vector<double> buffering_times_ms;   // as given (negative and fractional allowed)
    std::vector<std::uint16_t> buffer_sizes;  // frame slots, 1..REPLAY_MAX_SLOTS
};

// One point of the grid as jitterplay would take it.
struct SweepSetting {
    double bt_ms;                   // buffering time as given, in ms (-bt)
    std::uint16_t buffer_slots;     // -bs
};

// What one point gives.
struct SweepMetrics {
    RunStatistics counters;         // jitterplay's six report counters
    double delayed_percent;         // delayed frames per frame received, as jitterplay's report
    double dropped_percent;         // dropped frames likewise
    double late_dropped_percent;    // delayed + dropped frames likewise: what a target is set on
    std::int64_t concealed_slots;   // slots without a frame outside the pauses of discontinuous transmission
    std::int64_t longest_concealed_run;  // most concealed slots in a row
    // Buffering delay of the played frames (slot instant minus arrival; negative
    // where a negative buffering time puts a slot before its frame's arrival), in ms;
    // all 0 when no frame was played. The 95th percentile is the nearest rank:
    // the smallest delay that at least 95% of the played frames do not exceed.
    double delay_mean_ms;
    double delay_p95_ms;
    double delay_max_ms;
    // Frames stored and never played (duplicates behind their first copy,
    // timestamps off the grid), which hold their slots to the end of the
    // replay, and the slot-time they held, summed over them (slots x ms).
    std::int64_t stale_frames;
    double stale_slot_ms;
    // The receiver: jitterplay's buffer, or the what-if one that discards
    // copies of frames stored or played (SweepOptions::discard_duplicates),
    // and the copies it discarded.
    bool discarding_duplicates;
    std::int64_t duplicates_discarded;
    // With the quality measure only (has_quality): the played speech against
    // the loss-free decoding of the trace, slot by slot.
    bool has_quality;
    double segmental_snr_db;        // mean of the per-slot SNRs, each held to [-10, 35] dB
    double differing_slots_percent; // compared slots whose samples differ
};

struct SweepOptions {
    int threads;                    // worker threads; 0 or less: every core
    bool quality;                   // decode every point and compare with the loss-free decoding
    // Called from the calling thread as points complete (may be empty).
    std::function<void(std::size_t done, std::size_t total)> progress;
    bool discard_duplicates = false;  // the what-if receiver of ReplaySetting
};

// The receiver's name in the records: "jitterplay" (the buffer's own rules)
// or "discard-duplicates".
const char* sweep_receiver_name(bool discarding_duplicates);

// Number of points: buffering times x buffer sizes.
std::size_t sweep_point_count(const SweepGrid& grid);

// The setting of point index (0 <= index < sweep_point_count(grid)).
SweepSetting sweep_setting(const SweepGrid& grid, std::size_t index);

// Checks that the trace stays within SWEEP_MAX_SPAN_HOURS. true when it does;
// false with *error set to a one-line reason.
bool sweep_check_trace(const Trace& trace, std::string* error);

// Checks that each buffering time fits the trace's codec clock
// (buffering_time_min_ms..buffering_time_max_ms: AMR-WB takes half of
// AMR-NB's range). true when they do; false with *error naming the first
// that does not and the range.
bool sweep_check_buffering_times(const Trace& trace, const std::vector<double>& buffering_times_ms,
                                 std::string* error);

// One point, on the calling thread (no quality measure).
SweepMetrics sweep_point(const Trace& trace, const SweepSetting& setting, bool discard_duplicates = false);

// Every point of the grid over trace, on options.threads threads; *metrics
// gets one entry per point in point order, whatever the thread count. false
// with *error set when the trace is refused (sweep_check_trace) or a buffer
// cannot be created.
bool sweep_run(const Trace& trace, const SweepGrid& grid, const SweepOptions& options,
               std::vector<SweepMetrics>* metrics, std::string* error);

// The setting with the least added delay (the least buffering time) whose
// late_dropped_percent is at most the target, for one buffer size.
struct SweepRecommendation {
    std::uint16_t buffer_slots;
    bool met;                       // some buffering time meets the target at this size
    std::size_t point;              // the point recommended, when met
};

// One recommendation per buffer size of the grid, in the grid's order.
std::vector<SweepRecommendation> sweep_recommend(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics,
                                                 double target_percent);

// The one setting to recommend over all sizes weighs the added delay too:
// see sweep_advice.h.
