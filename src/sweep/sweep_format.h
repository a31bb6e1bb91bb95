// How sweep points are written: CSV rows under a header with units, or JSON
// lines (one object per trace and point, or per trace that failed).
#pragma once

#include <string>

#include "sweep/sweep.h"

// The CSV header: the column names, each with its unit; the quality columns
// when quality is set.
std::string sweep_csv_header(bool quality);

// One CSV row (no trace column: a CSV table is one trace).
std::string sweep_csv_row(const SweepSetting& setting, const SweepMetrics& metrics);

// One JSON object on one line: schema_version, trace, trace_fingerprint
// (trace_fingerprint()), codec ("AMR-NB", "AMR-WB"), bt_ms, bs, then the metrics.
std::string sweep_json_line(const std::string& trace, const std::string& fingerprint, const char* codec,
                            const SweepSetting& setting, const SweepMetrics& metrics);

// The line of a trace that gives no points: schema_version, trace, error
// (what went wrong), status (the exit status a run of that trace alone gives).
std::string sweep_json_error_line(const std::string& trace, const std::string& error, int status);
