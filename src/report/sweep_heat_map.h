// The heat map of a sweep over the report's trace: the late+dropped share of
// every setting and the setting the sweep recommends for a target share;
// from a sweep run in-process or from a sweep's JSON lines.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "files/line_reader.h"
#include "report/report_page.h"
#include "sweep/sweep.h"

// The map of the grid's points, with the recommendation for target_percent
// late+dropped frames and an added delay p95 of at most max_delay_ms
// (ADVICE_NO_DELAY_BOUND: none), and the least buffering time meeting the
// target for each buffer size.
HeatMap sweep_heat_map(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics, double target_percent,
                       double max_delay_ms);

// Bounds of a sweep file as the report reads it.
constexpr LineBounds SWEEP_FILE_BOUNDS{1u << 16, 100000000, std::uint64_t{1} << 31};

// Reads the points of one trace from the JSON lines of `jitterlab sweep
// --format jsonl` into a grid and its metrics (bt_ms, bs and
// late_dropped_percent and delay_p95_ms are all the map needs; delay_mean_ms
// is taken when there, else NaN). The lines may hold several
// traces: then the points whose trace_fingerprint is fingerprint (the
// report's trace's) are taken, and error records skipped. false with *error
// set when a line is not a sweep point or holds a setting or share out of
// range (the line named), the lines hold no points of the trace (a sweep of
// another trace: named), the points do not fill a grid (each buffering time
// with each buffer size exactly once), or the lines go beyond bounds. Only
// the points of receiver (sweep_receiver_name; a point without the field is
// jitterplay's) are taken; those of the other receiver are kept apart, and
// when they are all the trace has, refused with their receiver named.
bool read_sweep_points(std::istream& in, const std::string& trace_name, const std::string& fingerprint,
                       SweepGrid* grid, std::vector<SweepMetrics>* metrics, std::string* error,
                       const LineBounds& bounds = SWEEP_FILE_BOUNDS,
                       const std::string& receiver = sweep_receiver_name(false));
