#include "report/sweep_heat_map.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "sweep/sweep_advice.h"

namespace {

std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct PointLine {
    std::string trace;
    double bt_ms;
    int bs;
    double late_dropped_percent;
    double delay_mean_ms;  // NaN: not in the line
    double delay_p95_ms;
};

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
        const SweepSetting setting = sweep_setting(grid, i);
        map.points.push_back({setting.bt_ms, setting.buffer_slots, metrics[i].late_dropped_percent,
                              metrics[i].delay_mean_ms, metrics[i].delay_p95_ms});
    }
    const std::vector<SweepRecommendation> picks = sweep_recommend(grid, metrics, target_percent);
    for (const SweepRecommendation& pick : picks) {
        if (pick.met) map.per_size.push_back({sweep_setting(grid, pick.point).bt_ms, pick.buffer_slots});
    }
    const std::vector<AdviceCandidate> candidates = sweep_candidates(grid, metrics);
    const Advice advice = advise_setting(candidates, target_percent, max_delay_ms);
    const std::string text = advice_text(advice, candidates, target_percent, max_delay_ms, SWEEP_ADVICE_WORDS);
    if (advice.outcome == AdviceOutcome::MET) {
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

bool read_sweep_points(std::istream& in, const std::string& trace_name, SweepGrid* grid,
                       std::vector<SweepMetrics>* metrics, std::string* error) {
    std::vector<PointLine> lines;
    std::set<std::string> traces;
    std::size_t number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        const auto where = [number] { return "line " + std::to_string(number) + ": "; };
        if (line.is_discarded() || !line.is_object()) {
            *error = where() + "not a JSON object";
            return false;
        }
        if (line.contains("error")) {
            *error = where() + "the sweep could not read " + line.value("trace", std::string("its trace")) + ": " +
                     line["error"].dump();
            return false;
        }
        // Another version may name its fields otherwise: the version first.
        if (line.contains("schema_version") && line["schema_version"].is_number_integer() &&
            line["schema_version"].get<int>() != SWEEP_SCHEMA_VERSION) {
            *error = where() + "schema version " + line["schema_version"].dump() + ", this report reads " +
                     std::to_string(SWEEP_SCHEMA_VERSION);
            return false;
        }
        const bool fields = line.contains("schema_version") && line["schema_version"].is_number_integer() &&
                            line.contains("trace") && line["trace"].is_string() && line.contains("bt_ms") &&
                            line["bt_ms"].is_number() && line.contains("bs") && line["bs"].is_number_integer() &&
                            line.contains("late_dropped_percent") && line["late_dropped_percent"].is_number() &&
                            line.contains("delay_p95_ms") && line["delay_p95_ms"].is_number();
        if (!fields) {
            *error = where() + "not a point of jitterlab sweep --format jsonl";
            return false;
        }
        lines.push_back({line["trace"].get<std::string>(), line["bt_ms"].get<double>(), line["bs"].get<int>(),
                         line["late_dropped_percent"].get<double>(), optional_number(line, "delay_mean_ms"),
                         line["delay_p95_ms"].get<double>()});
        traces.insert(lines.back().trace);
    }
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    // One trace: its points, wherever it was swept from. Several: those of this trace.
    if (traces.size() > 1) {
        std::erase_if(lines, [&](const PointLine& p) { return file_name(p.trace) != file_name(trace_name); });
    }
    if (lines.empty()) {
        *error = "holds no points of " + trace_name;
        return false;
    }
    std::set<double> bts;
    std::set<int> sizes;
    for (const PointLine& p : lines) {
        bts.insert(p.bt_ms);
        sizes.insert(p.bs);
    }
    std::map<std::pair<double, int>, const PointLine*> shares;
    for (const PointLine& p : lines) {
        if (!shares.emplace(std::make_pair(p.bt_ms, p.bs), &p).second) {
            char text[128];
            std::snprintf(text, sizeof text, "holds the setting bt %g ms, bs %d more than once", p.bt_ms, p.bs);
            *error = text;
            return false;
        }
    }
    if (shares.size() != bts.size() * sizes.size()) {
        *error = "its points do not fill a grid (every buffering time with every buffer size)";
        return false;
    }
    grid->buffering_times_ms.assign(bts.begin(), bts.end());
    grid->buffer_sizes.clear();
    for (const int bs : sizes) grid->buffer_sizes.push_back(static_cast<std::uint16_t>(bs));
    metrics->assign(shares.size(), SweepMetrics{});
    for (std::size_t i = 0; i < metrics->size(); ++i) {
        const SweepSetting setting = sweep_setting(*grid, i);
        const PointLine& p = *shares.at({setting.bt_ms, static_cast<int>(setting.buffer_slots)});
        (*metrics)[i].late_dropped_percent = p.late_dropped_percent;
        (*metrics)[i].delay_mean_ms = p.delay_mean_ms;
        (*metrics)[i].delay_p95_ms = p.delay_p95_ms;
    }
    return true;
}
