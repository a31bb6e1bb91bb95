/*
 * Turns capture results (stream summaries, timing figures, microsecond times) into single lines of
 * text, and a failed read into an exit status. The functions share no state and work from their
 * arguments alone. Formatted lines are built in fixed local buffers, where snprintf cuts an
 * overlong line instead of overrunning, and are returned as string copies.
 */
#include "capture_text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "capture/timestamp_run.h"
#include "exit_status.h"
#include "options/number_text.h"

std::string stream_line(const StreamSummary& s) {
    char text[256];
    std::snprintf(text, sizeof text, "0x%08" PRIx32 " %s -> %s PT %d, %" PRIu64 " packets, %s", s.key.ssrc,
                  endpoint_text(s.key.source).c_str(), endpoint_text(s.key.destination).c_str(), s.payload_type,
                  s.packets, payload_guess_name(s.guess));
    return text;
}

std::string utc_text(std::int64_t time_us) {
    // Splits whole seconds from the microsecond rest: 1500000 gives second 1 here and ".500000"
    // below.
    const std::time_t seconds = static_cast<std::time_t>(time_us / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(time_us % 1000000));
    return text;
}

std::vector<std::string> timestamp_notes(const StreamSummary& s) {
    std::vector<std::string> notes;
    const TimestampFacts& t = s.timestamps;
    // Shared by both notes; push_back copies it into a string before the next use.
    char text[256];
    if (t.wraps != 0) {
        char times[32] = "";
        // A single wrap leaves this empty; three wraps give " 3 times".
        if (t.wraps != 1) std::snprintf(times, sizeof times, " %" PRIu64 " times", t.wraps);
        std::snprintf(text, sizeof text, "RTP timestamps wrap past 2^32%s (first packet past it: packet %" PRIu64 ")",
                      times, t.first_wrap_packet);
        notes.push_back(text);
    }
    if (t.outliers != 0) {
        // The sign is taken off and told by "before" or "after" instead: -90500 ms prints as
        // "90.500 s before". Dividing the signed value would lose the sign for -500, whose whole
        // seconds are 0.
        const std::int64_t away = t.first_outlier_ms < 0 ? -t.first_outlier_ms : t.first_outlier_ms;
        std::snprintf(text, sizeof text,
                      "%" PRIu64 " packet%s with an RTP timestamp more than %.0f s from the stream's run (first: "
                      "packet %" PRIu64 ", %" PRId64 ".%03d s %s it)",
                      t.outliers, t.outliers == 1 ? "" : "s", TIMESTAMP_OUTLIER_BOUND_MS / 1000.0, t.first_outlier_packet,
                      away / 1000, static_cast<int>(away % 1000), t.first_outlier_ms < 0 ? "before" : "after");
        notes.push_back(text);
    }
    return notes;
}

int read_failure_status(ReadFailure failure) {
    // Every failure other than CANNOT_OPEN, including a kind added later, counts as bad data.
    return failure == ReadFailure::CANNOT_OPEN ? JL_EXIT_NOINPUT : JL_EXIT_DATAERR;
}

std::string stream_figures_line(const StreamFigures& f) {
    if (f.packets < 2) return {};
    char text[400];
    // Stays "unknown" unless skew_known is set, so an unset skew_ppm is not printed as a
    // measurement.
    char skew[48] = "unknown";
    if (f.skew_known) std::snprintf(skew, sizeof skew, "%+.1f ppm", f.skew_ppm);
    std::snprintf(text, sizeof text,
                  "jitter (RFC 3550, %u Hz) mean %.3f ms, max %.3f ms; inter-arrival min %.3f, mean %.3f, max %.3f ms; "
                  "clock skew %s; longest gap %.3f ms until packet %" PRIu64 " (%s skipped)",
                  f.clock_rate_hz, f.jitter_mean_ms, f.jitter_max_ms, f.delta_min_ms, f.delta_mean_ms, f.delta_max_ms,
                  skew, f.longest_gap_ms, f.longest_gap_until_packet,
                  count_text(f.longest_gap_sequence_skipped, "sequence number", "sequence numbers").c_str());
    return text;
}

std::string no_stream_text(const CaptureFacts& facts) {
    return "no RTP stream in " + count_text(facts.frames, "packet", "packets");
}
