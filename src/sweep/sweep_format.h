// How sweep points are written: CSV rows under a header with units, or JSON
// lines (one object per trace and point, or per trace that failed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sweep/sweep.h"

// Who a swept stream is, as its records name it.
struct StreamIdentity {
    std::string trace;    // an RTP-dump input's path; empty for a capture's stream
    std::string capture;  // the capture's path (for a trace: the one its stream note names, if any)
    std::optional<std::uint32_t> ssrc;
    std::string source, destination;  // ADDR:PORT; empty when not known
    std::optional<int> payload_type;
    std::string codec;  // "AMR-NB", "AMR-WB"; empty when not known
    // For messages: the trace's path, or "CAPTURE SSRC 0x1234abcd".
    std::string name() const;
};

// The CSV header: the column names, each with its unit; the quality columns
// when quality is set; last, codec (added after the others, so that a
// reader of the columns before finds them where they were).
std::string sweep_csv_header(bool quality);

// One CSV row (no trace column: a CSV table is one trace), ending with the
// trace's codec (StreamIdentity::codec).
std::string sweep_csv_row(const SweepSetting& setting, const SweepMetrics& metrics, const std::string& codec);

// One JSON object on one line: schema_version, the identity (trace, for an
// RTP-dump input only; capture, ssrc as "0x1234abcd", source, destination,
// payload_type, codec, each null when not known), trace_fingerprint
// (trace_fingerprint()), bt_ms, bs, then the metrics.
std::string sweep_json_line(const StreamIdentity& identity, const std::string& fingerprint,
                            const SweepSetting& setting, const SweepMetrics& metrics);

// The line of a stream or an input that gives no points: schema_version, the
// identity, error (what went wrong), status (the exit status a run of it alone gives).
std::string sweep_json_error_line(const StreamIdentity& identity, const std::string& error, int status);

// The receiver a JSON record names (sweep_receiver_name): jitterplay's when
// the record has no receiver field, as records before the field were; none,
// with *problem ("receiver 7 is not one jitterlab sweep names"), when the
// field names no receiver.
std::optional<std::string> sweep_record_receiver(const nlohmann::json& record, std::string* problem);
