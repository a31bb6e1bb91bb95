/*
 * Turns a sweep's grid and metrics into the report's heat map, and rebuilds such a grid and
 * metrics from a sweep's JSON lines. The reader checks the lines one at a time, sets aside the
 * points of one trace and one receiver, and arranges them as a grid once the input has ended. Both
 * directions rely on sweep_setting for the order of points, so metrics[i] belongs to setting i.
 * The reader writes its grid and metrics only after the last check has passed, so a refused file
 * leaves the caller's values as they were.
 */
#include "report/sweep_heat_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/playout_engine.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_format.h"
#include "sweep/sweep_grid.h"

namespace {

// A record's stream: its trace, or its capture and SSRC; empty when it has neither.
std::string record_name(const nlohmann::json& line) {
    if (line.contains("trace") && line["trace"].is_string()) return line["trace"].get<std::string>();
    if (!line.contains("capture") || !line["capture"].is_string()) return {};
    // The SSRC is optional: without a text value the capture's name stands alone.
    const std::string ssrc = line.contains("ssrc") && line["ssrc"].is_string() ? line["ssrc"].get<std::string>() : "";
    return line["capture"].get<std::string>() + (ssrc.empty() ? "" : " SSRC " + ssrc);
}

// One accepted point, held until the input has ended. The trace name is kept for the message about
// one trace swept under two names.
struct PointLine {
    std::string trace;
    double bt_ms;
    int bs;
    double late_dropped_percent;
    double delay_mean_ms;  // NaN: not in the line
    double delay_p95_ms;
};

// NaN tells a missing or non-numeric value apart from a measured delay of 0.
double optional_number(const nlohmann::json& line, const char* name) {
    return line.contains(name) && line[name].is_number() ? line[name].get<double>()
                                                         : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

HeatMap sweep_heat_map(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics, double target_percent,
                       double max_delay_ms) {
    HeatMap map{};
    map.target_percent = target_percent;
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        // The sizes run fastest: with 3 buffer sizes, point 4 is the second buffering time (4 / 3
        // = 1) with the second size (4 % 3 = 1). The metrics must not outnumber the grid's points,
        // or the lookup runs past the grid.
        const SweepSetting setting = sweep_setting(grid, i);
        map.points.push_back({setting.bt_ms, setting.buffer_slots, metrics[i].late_dropped_percent,
                              metrics[i].delay_mean_ms, metrics[i].delay_p95_ms});
    }
    const std::vector<SweepRecommendation> picks = sweep_recommend(grid, metrics, target_percent);
    for (const SweepRecommendation& pick : picks) {
        // A size for which no buffering time meets the target gets no dot.
        if (pick.met) map.per_size.push_back({sweep_setting(grid, pick.point).bt_ms, pick.buffer_slots});
    }
    const std::vector<AdviceCandidate> candidates = sweep_candidates(grid, metrics);
    const Advice advice = advise_setting(candidates, target_percent, max_delay_ms);
    // The text gets the same candidates and bounds as the advice, since the advice refers to its
    // candidate by index in that vector.
    const std::string text = advice_text(advice, candidates, target_percent, max_delay_ms, SWEEP_ADVICE_WORDS);
    if (advice.outcome == AdviceOutcome::MET) {
        // The index is used only under MET; the other outcomes leave the recommended setting at
        // zero and has_recommendation false.
        const AdviceCandidate& c = candidates[static_cast<std::size_t>(advice.recommended)];
        map.has_recommendation = true;
        map.recommended_bt_ms = c.bt_ms;
        map.recommended_bs = c.buffer_slots;
        map.recommendation_text = "Recommended (ringed): " + text +
                                  "; the least added delay of the settings that keep within both bounds. Dots: the "
                                  "least buffering time meeting the loss bound for each buffer size.";
    } else {
        map.recommendation_text = "Recommended: " + text + ". Dots: the least buffering time meeting the loss bound "
                                  "for each buffer size.";
    }
    return map;
}

bool read_sweep_points(std::istream& in, const std::string& trace_name, const std::string& fingerprint,
                       SweepGrid* grid, std::vector<SweepMetrics>* metrics, std::string* error,
                       const LineBounds& bounds, const std::string& receiver) {
    std::vector<PointLine> lines;
    std::uint64_t other_receivers = 0;  // points of the trace by the other receiver, kept apart
    std::map<std::string, std::string> others;  // fingerprints of other traces: a name of each
    std::string first_error;                     // the first error record, for the message
    LineReader reader(in, bounds);
    std::string text;
    LineRead got;
    // The loop stops at the first result that is not a line; got then tells a normal end from a
    // breached bound, which is sorted out below.
    while ((got = reader.next(&text)) == LineRead::LINE) {
        // Blank lines are passed over, including the lone carriage return that a CRLF file leaves.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        // With exceptions turned off, malformed JSON comes back as a discarded value, which the
        // next check turns into an error message.
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        const std::uint64_t number = reader.line_number();
        const auto where = [number] { return "line " + std::to_string(number) + ": "; };
        if (line.is_discarded() || !line.is_object()) {
            *error = where() + "not a JSON object (a sweep file holds the JSON lines of jitterlab sweep --format jsonl, "
                               "not its CSV)";
            return false;
        }
        // Error records are passed over before the version and field checks, so a trace the sweep
        // could not read does not cost the file its other points. The first one is remembered in
        // case no point turns up.
        if (line.contains("error")) {
            if (first_error.empty())
                first_error = where() + "the sweep could not read " +
                              (record_name(line).empty() ? std::string("its trace") : record_name(line)) +
                              ": " + line["error"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            continue;
        }
        // Another version may name its fields otherwise: the version first.
        if (line.contains("schema_version") && line["schema_version"].is_number_integer() &&
            line["schema_version"] != SWEEP_SCHEMA_VERSION) {
            *error = where() + "schema version " + line["schema_version"].dump() + ", this report reads " +
                     std::to_string(SWEEP_SCHEMA_VERSION) + " (sweep the trace again)";
            return false;
        }
        const auto number_field = [&line](const char* key) { return line.contains(key) && line[key].is_number(); };
        // The version check above lets a line without a version through, so its presence is
        // required here. The mean delay is left out because it is optional.
        const bool fields = line.contains("schema_version") && line["schema_version"].is_number_integer() &&
                            !record_name(line).empty() && number_field("bt_ms") &&
                            number_field("bs") && number_field("late_dropped_percent") &&
                            number_field("delay_p95_ms");
        if (!fields) {
            *error = where() + "not a point of jitterlab sweep --format jsonl";
            return false;
        }
        if (!line.contains("trace_fingerprint") || !line["trace_fingerprint"].is_string()) {
            *error = where() + "a point without its trace_fingerprint";
            return false;
        }
        const double bt_ms = line["bt_ms"].get<double>();
        // Read as a double so that 2.5 or a huge number is still visible to the checks below,
        // before the cast to int.
        const double bs = line["bs"].get<double>();
        const double share = line["late_dropped_percent"].get<double>();
        char bad[160] = "";
        // The first check that fails writes the message; an empty text afterwards means that all
        // three passed. The tests are negated ranges, which a NaN would fail as well.
        if (!(bt_ms >= SWEEP_MIN_BT_MS && bt_ms <= SWEEP_MAX_BT_MS))
            std::snprintf(bad, sizeof bad, "bt_ms %g is outside %.0f..%.0f", bt_ms, SWEEP_MIN_BT_MS, SWEEP_MAX_BT_MS);
        else if (!(bs >= 1 && bs <= REPLAY_MAX_SLOTS) || bs != std::floor(bs))
            std::snprintf(bad, sizeof bad, "bs %g is not a buffer size (a whole number in 1..%d)", bs, REPLAY_MAX_SLOTS);
        else if (!(share >= 0 && share <= 100))
            std::snprintf(bad, sizeof bad, "late_dropped_percent %g is outside 0..100", share);
        if (bad[0] != '\0') {
            *error = where() + bad;
            return false;
        }
        const std::string trace = record_name(line);
        std::string problem;
        // This check too comes before the filters, so a malformed line refuses the file even when
        // it belongs to another trace.
        const std::optional<std::string> line_receiver = sweep_record_receiver(line, &problem);
        if (!line_receiver) {
            *error = where() + problem;
            return false;
        }
        if (line["trace_fingerprint"].get<std::string>() != fingerprint) {
            // The first name seen for a fingerprint stays, so the size of the map is the number of
            // different other traces.
            others.try_emplace(line["trace_fingerprint"].get<std::string>(), trace);
            continue;
        }
        // Reached only by points with the wanted fingerprint, so the count speaks of this trace
        // alone.
        if (*line_receiver != receiver) {
            ++other_receivers;
            continue;
        }
        // Tested before the point is stored: exactly SWEEP_MAX_POINTS are accepted and one more is
        // refused. Points filtered out above do not count.
        if (lines.size() == SWEEP_MAX_POINTS) {
            *error = "holds more than " + std::to_string(SWEEP_MAX_POINTS) + " points of " + trace_name +
                     "; a sweep takes at most that";
            return false;
        }
        lines.push_back({trace, bt_ms, static_cast<int>(bs), share, optional_number(line, "delay_mean_ms"),
                         line["delay_p95_ms"].get<double>()});
    }
    if (got != LineRead::END) {
        *error = reader.problem(got) + "; a sweep file holds at most " + std::to_string(bounds.line_bytes) +
                 " bytes a line and " + std::to_string(bounds.total_bytes) + " bytes in all";
        return false;
    }
    // A failed read can look like the end of the input, so the stream itself is asked before the
    // points are taken as complete.
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    // The causes go from nearest to farthest: the right trace with the other receiver, then other
    // traces, then nothing usable, with the first error record if there was one.
    if (lines.empty()) {
        if (other_receivers > 0) {
            *error = "holds only points of " + trace_name + " by the receiver " +
                     (receiver == sweep_receiver_name(false) ? sweep_receiver_name(true) : sweep_receiver_name(false)) +
                     ", not by " + receiver + (receiver == sweep_receiver_name(false)
                                                    ? " (give --discard-duplicates to report on those)"
                                                    : " (leave out --discard-duplicates to report on those)");
        } else if (!others.empty()) {
            // Named so that the person can tell which sweep file goes with which trace.
            *error = "a sweep of " + others.begin()->second +
                     (others.size() > 1 ? " (and " + std::to_string(others.size() - 1) + " other traces)" : "") +
                     ", not of " + trace_name + ": the traces' contents differ";
        } else {
            *error = "holds no points of " + trace_name + (first_error.empty() ? "" : "; " + first_error);
        }
        return false;
    }
    // The sets give each axis its distinct values in ascending order, whatever the order of the
    // lines.
    std::set<double> bts;
    std::set<int> sizes;
    for (const PointLine& p : lines) {
        bts.insert(p.bt_ms);
        sizes.insert(p.bs);
    }
    // Points into lines, which must not grow from here on, or the pointers would dangle.
    std::map<std::pair<double, int>, const PointLine*> shares;
    for (const PointLine& p : lines) {
        // When the setting is already there, emplace keeps the earlier point and returns it, so
        // the message can name both traces.
        const auto [earlier, first] = shares.emplace(std::make_pair(p.bt_ms, p.bs), &p);
        if (!first) {
            char text[128];
            std::snprintf(text, sizeof text, "holds the setting bt %g ms, bs %d more than once", p.bt_ms, p.bs);
            *error = text;
            // One trace swept under two names (equal fingerprints): say which, and what to do.
            if (earlier->second->trace != p.trace)
                *error += ", as " + earlier->second->trace + " and as " + p.trace + ", one trace under two names (a "
                          "capture's stream and the trace extracted from it, or a copy); give a sweep file with the "
                          "points of one of them";
            return false;
        }
    }
    // Repeats are already ruled out, so the count alone proves the grid full: 3 buffering times
    // and 4 sizes need 12 points, and 11 mean a gap.
    if (shares.size() != bts.size() * sizes.size()) {
        *error = "its points do not fill a grid (every buffering time with every buffer size)";
        return false;
    }
    grid->buffering_times_ms.assign(bts.begin(), bts.end());
    grid->buffer_sizes.clear();
    for (const int bs : sizes) grid->buffer_sizes.push_back(static_cast<std::uint16_t>(bs));
    // Only the three figures copied below are filled in; the other metrics keep their initial
    // values.
    metrics->assign(shares.size(), SweepMetrics{});
    for (std::size_t i = 0; i < metrics->size(); ++i) {
        const SweepSetting setting = sweep_setting(*grid, i);
        // The grid's times are copies of the map's keys, so looking up a double by exact value
        // finds its point.
        const PointLine& p = *shares.at({setting.bt_ms, static_cast<int>(setting.buffer_slots)});
        (*metrics)[i].late_dropped_percent = p.late_dropped_percent;
        (*metrics)[i].delay_mean_ms = p.delay_mean_ms;
        (*metrics)[i].delay_p95_ms = p.delay_p95_ms;
    }
    return true;
}
