#include "report/sweep_heat_map.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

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
};

}  // namespace

HeatMap sweep_heat_map(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics, double target_percent) {
    HeatMap map{};
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const SweepSetting setting = sweep_setting(grid, i);
        map.points.push_back({setting.bt_ms, setting.buffer_slots, metrics[i].late_dropped_percent});
    }
    const std::vector<SweepRecommendation> picks = sweep_recommend(grid, metrics, target_percent);
    for (const SweepRecommendation& pick : picks) {
        if (pick.met) map.per_size.push_back({sweep_setting(grid, pick.point).bt_ms, pick.buffer_slots});
    }
    const int best = sweep_best_recommendation(grid, picks);
    char text[256];
    if (best < 0) {
        std::snprintf(text, sizeof text, "No setting of the sweep keeps late and dropped frames at or below %g %%.",
                      target_percent);
    } else {
        const std::size_t point = picks[static_cast<std::size_t>(best)].point;
        const SweepSetting setting = sweep_setting(grid, point);
        map.has_recommendation = true;
        map.recommended_bt_ms = setting.bt_ms;
        map.recommended_bs = setting.buffer_slots;
        std::snprintf(text, sizeof text,
                      "Recommended (ringed): %g ms of buffering time with %u slots, the least buffering time "
                      "that keeps late and dropped frames at or below %g %% (%.2f %%); dots: the least for "
                      "each buffer size.",
                      setting.bt_ms, setting.buffer_slots, target_percent, metrics[point].late_dropped_percent);
    }
    map.recommendation_text = text;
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
        const bool fields = line.contains("schema_version") && line["schema_version"].is_number_integer() &&
                            line.contains("trace") && line["trace"].is_string() && line.contains("bt_ms") &&
                            line["bt_ms"].is_number() && line.contains("bs") && line["bs"].is_number_integer() &&
                            line.contains("late_dropped_percent") && line["late_dropped_percent"].is_number();
        if (!fields) {
            *error = where() + "not a point of jitterlab sweep --format jsonl";
            return false;
        }
        if (line["schema_version"].get<int>() != SWEEP_SCHEMA_VERSION) {
            *error = where() + "schema version " + line["schema_version"].dump() + ", this report reads " +
                     std::to_string(SWEEP_SCHEMA_VERSION);
            return false;
        }
        lines.push_back({line["trace"].get<std::string>(), line["bt_ms"].get<double>(), line["bs"].get<int>(),
                         line["late_dropped_percent"].get<double>()});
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
    std::map<std::pair<double, int>, double> shares;
    for (const PointLine& p : lines) {
        if (!shares.emplace(std::make_pair(p.bt_ms, p.bs), p.late_dropped_percent).second) {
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
        (*metrics)[i].late_dropped_percent = shares.at({setting.bt_ms, static_cast<int>(setting.buffer_slots)});
    }
    return true;
}
