// The heat map of a sweep over the report's trace: the late+dropped share of
// every setting and the setting the sweep recommends for a target share;
// from a sweep run in-process or from a sweep's JSON lines.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "report/report_page.h"
#include "sweep/sweep.h"

// The map of the grid's points, with the recommendation for target_percent
// late+dropped frames and an added delay p95 of at most max_delay_ms
// (ADVICE_NO_DELAY_BOUND: none), and the least buffering time meeting the
// target for each buffer size.
HeatMap sweep_heat_map(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics, double target_percent,
                       double max_delay_ms);

// Reads the points of one trace from the JSON lines of `jitterlab sweep
// --format jsonl` into a grid and its metrics (bt_ms, bs and
// late_dropped_percent and delay_p95_ms are all the map needs; delay_mean_ms
// is taken when there, else NaN). The lines may hold several
// traces: then those whose file name is trace_name's are taken. false with
// *error set when a line is not a sweep point, the lines hold no points of
// the trace, or the points do not fill a grid (each buffering time with each
// buffer size exactly once).
bool read_sweep_points(std::istream& in, const std::string& trace_name, SweepGrid* grid,
                       std::vector<SweepMetrics>* metrics, std::string* error);
