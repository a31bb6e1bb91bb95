/*
 * Turns sweep points into CSV rows and JSON lines, and reads the receiver back out of a JSON
 * record. fields_of lists a point's fields once, and the CSV header, the CSV row and the JSON line
 * all walk that list, so names, values and order cannot drift apart between them. The stream's
 * identity is added outside the list: CSV gets only the codec as its last column, while JSON gets
 * the whole identity ahead of the figures, in error records as well.
 */
#include "sweep/sweep_format.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

// One output field: its JSON key, its CSV column (the key with its unit) and
// its value; every format writes the fields of this one list.
struct Field {
    const char* key;
    const char* column;
    // Tells which of real, whole and text holds the value; the other two are fillers and must not
    // be read, as text is null for numbers.
    enum Kind { WHOLE, REAL, TEXT } kind;
    double real;
    std::int64_t whole;
    const char* text;
};

Field whole(const char* key, const char* column, std::int64_t value) {
    return {key, column, Field::WHOLE, 0.0, value, nullptr};
}
Field real(const char* key, const char* column, double value) { return {key, column, Field::REAL, value, 0, nullptr}; }
Field text(const char* key, const char* value) { return {key, key, Field::TEXT, 0.0, 0, value}; }

// The order here is the column order of the CSV and the key order of the JSON. A field added here
// appears in both formats at once.
std::vector<Field> fields_of(const SweepSetting& s, const SweepMetrics& m) {
    const RunStatistics& c = m.counters;
    std::vector<Field> fields = {
        real("bt_ms", "bt_ms", s.bt_ms),
        whole("bs", "bs_slots", s.buffer_slots),
        whole("packets_received", "packets_received", c.packets_received),
        whole("frames_received", "frames_received", c.frames_received),
        whole("frames_decoded", "frames_decoded", c.frames_decoded),
        whole("frames_for_output", "frames_for_output", c.frames_for_output),
        whole("delayed_frames", "delayed_frames", c.delayed_frames),
        whole("dropped_frames", "dropped_frames", c.dropped_frames),
        real("delayed_percent", "delayed_percent", m.delayed_percent),
        real("dropped_percent", "dropped_percent", m.dropped_percent),
        real("late_dropped_percent", "late_dropped_percent", m.late_dropped_percent),
        whole("concealed_slots", "concealed_slots", m.concealed_slots),
        whole("longest_concealed_run", "longest_concealed_run_slots", m.longest_concealed_run),
        real("delay_mean_ms", "delay_mean_ms", m.delay_mean_ms),
        real("delay_p95_ms", "delay_p95_ms", m.delay_p95_ms),
        real("delay_max_ms", "delay_max_ms", m.delay_max_ms),
        whole("stale_frames", "stale_frames", m.stale_frames),
        real("stale_slot_ms", "stale_slot_ms", m.stale_slot_ms),
        text("receiver", sweep_receiver_name(m.discarding_duplicates)),
        whole("duplicates_discarded", "duplicates_discarded", m.duplicates_discarded),
    };
    // The two quality fields exist only when measured, so rows with and without them differ in
    // length and cannot share one CSV header.
    if (m.has_quality) {
        fields.push_back(real("segmental_snr_db", "segmental_snr_db", m.segmental_snr_db));
        fields.push_back(real("differing_slots_percent", "differing_slots_percent", m.differing_slots_percent));
    }
    return fields;
}

}  // namespace

// Walks the fields of a zeroed point, of which only the names are used. quality must equal
// has_quality of the rows that follow, or the codec column shifts by two.
std::string sweep_csv_header(bool quality) {
    SweepMetrics none{};
    none.has_quality = quality;
    std::string header;
    for (const Field& f : fields_of(SweepSetting{}, none)) {
        if (!header.empty()) header += ',';
        header += f.column;
    }
    return header + ",codec";
}

std::string sweep_csv_row(const SweepSetting& setting, const SweepMetrics& metrics, const std::string& codec) {
    std::string row;
    for (const Field& f : fields_of(setting, metrics)) {
        // An empty row marks the first field. This works because that field is a number, which
        // never formats to empty text.
        if (!row.empty()) row += ',';
        row += f.kind == Field::WHOLE ? fmt::format("{}", f.whole)
               : f.kind == Field::REAL ? fmt::format("{}", f.real)
                                       : std::string(f.text);  // a name without commas or quotes
    }
    return row + ',' + codec;  // "AMR-NB", "AMR-WB": no commas or quotes
}

// The trace's name wins when there is one; otherwise the capture, with the SSRC added if known,
// padded to eight hex digits: 0x1a2b reads "0x00001a2b".
std::string StreamIdentity::name() const {
    if (!trace.empty() || !ssrc) return trace.empty() ? capture : trace;
    return fmt::format("{} SSRC 0x{:08x}", capture, *ssrc);
}

namespace {

// An unknown value is written as null rather than left out, so these keys are present in every
// record. Only trace is omitted when empty.
void put_identity(const StreamIdentity& id, nlohmann::ordered_json* line) {
    const auto text = [](const std::string& value) { return value.empty() ? nlohmann::json(nullptr) : nlohmann::json(value); };
    if (!id.trace.empty()) (*line)["trace"] = id.trace;
    (*line)["capture"] = text(id.capture);
    (*line)["ssrc"] = id.ssrc ? nlohmann::json(fmt::format("0x{:08x}", *id.ssrc)) : nlohmann::json(nullptr);
    (*line)["source"] = text(id.source);
    (*line)["destination"] = text(id.destination);
    (*line)["payload_type"] = id.payload_type ? nlohmann::json(*id.payload_type) : nlohmann::json(nullptr);
    (*line)["codec"] = text(id.codec);
}

}  // namespace

std::string sweep_json_line(const StreamIdentity& identity, const std::string& fingerprint,
                            const SweepSetting& setting, const SweepMetrics& metrics) {
    // ordered_json keeps keys in the order of insertion, where plain json would sort them by name.
    nlohmann::ordered_json line;
    line["schema_version"] = SWEEP_SCHEMA_VERSION;
    put_identity(identity, &line);
    line["trace_fingerprint"] = fingerprint;
    for (const Field& f : fields_of(setting, metrics)) {
        if (f.kind == Field::WHOLE) {
            line[f.key] = f.whole;
        } else if (f.kind == Field::REAL) {
            line[f.key] = f.real;
        } else {
            line[f.key] = f.text;
        }
    }
    // A name that is not UTF-8 is written with U+FFFD in place of the bytes JSON cannot hold.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Carries no fingerprint, setting or figures; a reader can tell it from a point by its error key.
std::string sweep_json_error_line(const StreamIdentity& identity, const std::string& error, int status) {
    nlohmann::ordered_json line;
    line["schema_version"] = SWEEP_SCHEMA_VERSION;
    put_identity(identity, &line);
    line["error"] = error;
    line["status"] = status;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives the receiver's name, or nullopt with *problem set; *problem is left untouched on success.
// A record without the key counts as "jitterplay", the buffer's own rules.
std::optional<std::string> sweep_record_receiver(const nlohmann::json& record, std::string* problem) {
    if (!record.contains("receiver")) return sweep_receiver_name(false);
    const nlohmann::json& named = record["receiver"];
    // Compares against the names sweep_receiver_name gives, the same ones the writer uses. The
    // is_string test comes first, so a number or null is reported as a problem instead of being
    // converted.
    for (const bool discarding : {false, true})
        if (named.is_string() && named == sweep_receiver_name(discarding)) return named.get<std::string>();
    *problem = "receiver " + named.dump() + " is not one jitterlab sweep names";
    return std::nullopt;
}
