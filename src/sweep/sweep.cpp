#include "sweep/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "engine/buffering_time.h"
#include "engine/playout_engine.h"
#include "input/amr_payload.h"
#include "sweep/delay_summary.h"
#include "sweep/sweep_quality.h"

namespace {

// What the counting observer keeps while one point runs.
struct PointCount {
    std::int64_t concealed_slots;
    std::int64_t concealed_run;
    std::int64_t longest_concealed_run;
    DelaySummary* delays;                // buffering delays of the played frames, in samples
    SweepQuality* quality;               // null without the quality measure
};

void count_slot(void* user, const PlayedSlot* slot) {
    auto* count = static_cast<PointCount*>(user);
    if (slot->status == DEC_NO_FRAME) {
        if (!slot->in_dtx_pause) {
            ++count->concealed_slots;
            count->longest_concealed_run = std::max(count->longest_concealed_run, ++count->concealed_run);
        } else {
            count->concealed_run = 0;
        }
    } else {
        count->concealed_run = 0;
        // Negative for a frame played at the step it arrived in, in a slot whose
        // instant a negative buffering time put before that arrival.
        delay_summary_add(count->delays, std::int64_t{slot->instant} - std::int64_t{slot->arrival});
    }
    if (count->quality != nullptr) sweep_quality_add_slot(count->quality, slot);
}

// Mean, nearest-rank 95th percentile and maximum of the delays (in the
// codec's sample time), in ms.
void summarise_delays(DelaySummary* delays, const CodecDescription& codec, SweepMetrics* metrics) {
    metrics->delay_mean_ms = metrics->delay_p95_ms = metrics->delay_max_ms = 0.0;
    double mean = 0.0;
    std::int64_t p95 = 0;
    std::int64_t most = 0;
    if (!delay_summary_finish(delays, &mean, &p95, &most)) return;
    metrics->delay_mean_ms = ticks_to_ms(mean, codec);
    metrics->delay_p95_ms = ticks_to_ms(static_cast<double>(p95), codec);
    metrics->delay_max_ms = ticks_to_ms(static_cast<double>(most), codec);
}

// The quality measure's start of a point, once the point's buffer exists.
bool start_point(void* user) {
    SweepQuality* quality = static_cast<PointCount*>(user)->quality;
    return quality == nullptr || sweep_quality_start(quality);
}

// Runs one point with the caller's scratch storage. false if the buffer or
// the decoder cannot be created.
bool run_point(const Trace& trace, const TraceFrames& frames, const SweepSetting& setting, bool discard_duplicates,
               DelaySummary* delays, SweepQuality* quality, SweepMetrics* metrics) {
    delay_summary_start(delays, static_cast<std::int32_t>(buffering_time_from_ms(setting.bt_ms, *trace.codec)));
    PointCount count{0, 0, 0, delays, quality};
    // Only the quality measure decodes, and so reads the frames' records.
    PlayoutObserver observer{nullptr, count_slot, &count, quality == nullptr};
    observer.start = start_point;
    TraceFrameReader reader{&trace, &frames, 0};
    *metrics = SweepMetrics{};
    const ReplayOutcome outcome =
        playout_replay(ReplaySetting{setting.bt_ms, setting.buffer_slots, discard_duplicates}, *trace.codec,
                       trace_frame_reader_read, &reader, &observer);
    if (outcome.status != REPLAY_DONE) return false;
    metrics->counters = outcome.statistics;

    const RunStatistics& c = metrics->counters;
    metrics->delayed_percent = frame_percentage(c.delayed_frames, c.frames_received);
    metrics->dropped_percent = frame_percentage(c.dropped_frames, c.frames_received);
    metrics->late_dropped_percent = frame_percentage(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(c.delayed_frames) +
                                  static_cast<std::uint32_t>(c.dropped_frames)),
        c.frames_received);
    metrics->stale_frames = outcome.stale_frames;
    metrics->stale_slot_ms = ticks_to_ms(static_cast<double>(outcome.stale_ticks), *trace.codec);
    metrics->discarding_duplicates = discard_duplicates;
    metrics->duplicates_discarded = outcome.duplicates_discarded;
    metrics->concealed_slots = count.concealed_slots;
    metrics->longest_concealed_run = count.longest_concealed_run;
    summarise_delays(delays, *trace.codec, metrics);
    if (quality != nullptr) {
        metrics->has_quality = true;
        sweep_quality_finish(quality, &metrics->segmental_snr_db, &metrics->differing_slots_percent);
    }
    return true;
}

// How far the frame timestamps reach ahead of the first packet's, compared
// unsigned as the playout compares them, for the span check.
struct TimestampSpan {
    std::uint32_t first;
    std::uint32_t most;
};

void note_timestamp(void* user, std::uint32_t timestamp, const FrameRecord*, int octet_count) {
    auto* span = static_cast<TimestampSpan*>(user);
    // Below the first packet's timestamp a frame is late whatever the setting.
    if (octet_count > 0 && timestamp >= span->first) span->most = std::max(span->most, timestamp - span->first);
}

double ticks_to_hours(std::uint32_t ticks, const CodecDescription& codec) {
    return ticks / (static_cast<double>(codec.clock_rate) * 3600.0);
}

}  // namespace

std::size_t sweep_point_count(const SweepGrid& grid) {
    return grid.buffering_times_ms.size() * grid.buffer_sizes.size();
}

SweepSetting sweep_setting(const SweepGrid& grid, std::size_t index) {
    const std::size_t sizes = grid.buffer_sizes.size();
    const double bt_ms = grid.buffering_times_ms[index / sizes];
    return SweepSetting{bt_ms, grid.buffer_sizes[index % sizes]};
}

bool sweep_check_trace(const Trace& trace, std::string* error) {
    if (trace.packets.empty()) return true;
    std::uint32_t arrival_span = 0;
    TimestampSpan span{trace.packets.front().timestamp, 0};
    const std::uint32_t first_arrival = trace.packets.front().arrival;
    for (const TracePacket& p : trace.packets) {
        if (p.arrival > first_arrival) arrival_span = std::max(arrival_span, p.arrival - first_arrival);
        amr_split_payload(trace.payload_bytes.data() + p.payload_offset, static_cast<int>(p.payload_length),
                          p.timestamp, note_timestamp, &span, *trace.codec->frames);
    }
    const std::uint32_t longest = std::max(arrival_span, span.most);
    const std::uint32_t most_ticks = SWEEP_MAX_SPAN_HOURS * 3600u * trace.codec->clock_rate;
    if (longest <= most_ticks) return true;
    char text[160];
    std::snprintf(text, sizeof text, "the trace spans %.1f hours of %s; a sweep takes at most %.0f hours",
                  ticks_to_hours(longest, *trace.codec), longest == arrival_span ? "arrival time" : "RTP timestamps",
                  ticks_to_hours(most_ticks, *trace.codec));
    *error = text;
    return false;
}

bool sweep_check_buffering_times(const Trace& trace, const std::vector<double>& buffering_times_ms,
                                 std::string* error) {
    const double lo = buffering_time_min_ms(*trace.codec), hi = buffering_time_max_ms(*trace.codec);
    for (const double ms : buffering_times_ms) {
        if (ms >= lo && ms <= hi) continue;
        char text[200];
        std::snprintf(text, sizeof text, "a buffering time of %g ms is beyond what the %u Hz clock of an %s trace takes (%.0f..%.0f ms)",
                      ms, trace.codec->clock_rate, trace.codec->name, lo, hi);
        *error = text;
        return false;
    }
    return true;
}

const char* sweep_receiver_name(bool discarding_duplicates) {
    return discarding_duplicates ? "discard-duplicates" : "jitterplay";
}

SweepMetrics sweep_point(const Trace& trace, const SweepSetting& setting, bool discard_duplicates) {
    DelaySummary delays;
    TraceFrames frames;
    trace_split_frames(trace, &frames);
    SweepMetrics metrics{};
    run_point(trace, frames, setting, discard_duplicates, &delays, nullptr, &metrics);
    return metrics;
}

bool sweep_run(const Trace& trace, const SweepGrid& grid, const SweepOptions& options,
               std::vector<SweepMetrics>* metrics, std::string* error) {
    if (!sweep_check_trace(trace, error) || !sweep_check_buffering_times(trace, grid.buffering_times_ms, error))
        return false;
    const std::size_t total = sweep_point_count(grid);
    metrics->assign(total, SweepMetrics{});
    if (total == 0) return true;

    SweepQualityReference reference;
    if (options.quality && !sweep_quality_reference(trace, SWEEP_QUALITY_MAX_SLOTS, &reference, error)) return false;

    TraceFrames frames;
    trace_split_frames(trace, &frames);

    const std::size_t asked = options.threads > 0 ? static_cast<std::size_t>(options.threads)
                                                  : std::thread::hardware_concurrency();
    const std::size_t threads = std::clamp<std::size_t>(asked, 1, total);

    // A buffer's size matters only when it is full: a replay that refused no
    // frame does exactly what every larger buffer does at that buffering
    // time. So each buffering time's sizes go smallest first, and once one
    // has dropped nothing the larger ones take its figures. Points are taken
    // size position by size position across the buffering times, so that a
    // smaller size of a buffering time has mostly finished before a larger one
    // is taken, on any number of threads; the figures are the same whichever
    // point runs.
    const std::size_t sizes = grid.buffer_sizes.size(), rows = grid.buffering_times_ms.size();
    std::vector<std::size_t> ascending(sizes);
    for (std::size_t k = 0; k < sizes; ++k) ascending[k] = k;
    std::stable_sort(ascending.begin(), ascending.end(),
                     [&grid](std::size_t a, std::size_t b) { return grid.buffer_sizes[a] < grid.buffer_sizes[b]; });
    // Per buffering time, the smallest size position known to drop nothing (sizes: none yet).
    std::vector<std::atomic<std::size_t>> clean(rows);
    for (std::atomic<std::size_t>& c : clean) c.store(sizes);

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        DelaySummary delays;
        SweepQuality* quality = options.quality ? sweep_quality_create(&reference) : nullptr;
        for (std::size_t i; !failed && (i = next++) < total;) {
            const std::size_t row = i % rows, position = i / rows;
            const std::size_t point = row * sizes + ascending[position];
            std::size_t known = clean[row].load(std::memory_order_acquire);
            if (known < position) {
                (*metrics)[point] = (*metrics)[row * sizes + ascending[known]];
            } else if (!run_point(trace, frames, sweep_setting(grid, point), options.discard_duplicates, &delays,
                                  quality, &(*metrics)[point])) {
                failed = true;
            } else if ((*metrics)[point].counters.dropped_frames == 0) {
                while (position < known &&
                       !clean[row].compare_exchange_weak(known, position, std::memory_order_release)) {
                }
            }
            ++done;
        }
        sweep_quality_free(quality);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    if (options.progress) {
        // The calling thread reports; the pool does the work.
        pool.emplace_back(work);
        while (done < total && !failed) {
            options.progress(done, total);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        options.progress(done, total);
    } else {
        work();
    }
    for (std::thread& t : pool) t.join();
    if (failed) *error = options.quality ? "cannot create a jitter buffer or a decoder" : "cannot create a jitter buffer";
    return !failed;
}

std::vector<SweepRecommendation> sweep_recommend(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics,
                                                 double target_percent) {
    std::vector<SweepRecommendation> recommendations;
    const std::size_t sizes = grid.buffer_sizes.size();
    for (std::size_t s = 0; s < sizes; ++s) {
        SweepRecommendation r{grid.buffer_sizes[s], false, 0};
        for (std::size_t b = 0; b < grid.buffering_times_ms.size(); ++b) {
            const std::size_t point = b * sizes + s;
            if (metrics[point].late_dropped_percent > target_percent) continue;
            if (!r.met || grid.buffering_times_ms[b] < grid.buffering_times_ms[r.point / sizes]) {
                r.met = true;
                r.point = point;
            }
        }
        recommendations.push_back(r);
    }
    return recommendations;
}
