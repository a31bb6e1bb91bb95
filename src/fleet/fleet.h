// A fleet of calls, each swept over one grid of settings: which setting
// serves enough of the calls, and at what delay. The sweep's JSON lines are
// read as a stream, one record at a time; what is kept is per setting (a
// count of the calls meeting the target, and a sketch of the calls' added
// delays), per buffering time (the calls that need it), a few of the worst
// calls and the first error records, so memory does not grow with the number
// of records (it grows by two 64-bit hashes and a place per call, kept to
// catch a call whose points come twice, under its own name or another).
//
// A call's added delay at a setting is its delay_p95_ms there; over the calls
// a setting gives the mean of those and their 95th percentile (nearest rank,
// within DELAY_SKETCH_RELATIVE_ERROR of the exact value). A call meets the
// target at a setting when its late_dropped_percent is at most the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "files/line_reader.h"
#include "fleet/delay_sketch.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"

struct FleetOptions {
    double target_percent = 1.0;     // late+dropped frames a call may have
    double calls_percent = 95.0;     // calls the recommended setting must serve
    double max_delay_ms = ADVICE_NO_DELAY_BOUND;  // bound on the p95 over calls of the added delay
};

// Worst calls kept, and error records listed, at most.
constexpr std::size_t FLEET_WORST_CALLS = 20;
constexpr std::size_t FLEET_LISTED_ERRORS = 1000;

// Where a record came from: "part-0.jsonl:12".
struct FleetPlace {
    std::string file;
    std::uint64_t line;
};
std::string fleet_place_text(const FleetPlace& place);

// The identity fields of a record (trace and, where the sweep gives them, the
// capture and the stream's ssrc, source, destination, payload type and
// codec), as one JSON object's text: what `jitterlab report` needs to find
// the call again.
struct FleetCall {
    std::string identity;            // JSON object text
    FleetPlace first_record;
    bool met;                        // some setting meets the target
    double least_bt_ms;              // the least buffering time at which some buffer size meets it (when met)
    double least_late_dropped_percent;  // the least over the settings
};

struct FleetErrorRecord {
    std::string identity;
    std::string error;
    FleetPlace place;
};

struct FleetSetting {
    double bt_ms;
    std::uint16_t buffer_slots;
    std::uint64_t calls_meeting;
    double calls_meeting_percent;
    double delay_mean_ms;            // mean over calls of the added delay
    double delay_p95_ms;             // 95th percentile over calls of the added delay
};

struct FleetResult {
    // The receiver whose points these are (sweep_receiver_name): a fleet is
    // one receiver's; a point of the other is refused.
    std::string receiver = sweep_receiver_name(false);
    std::uint64_t calls = 0;
    std::uint64_t point_records = 0;
    std::uint64_t error_records = 0;
    std::vector<FleetErrorRecord> errors;        // the first FLEET_LISTED_ERRORS
    SweepGrid grid;                              // buffering times and sizes ascending
    std::vector<FleetSetting> settings;          // in grid order (sweep_setting)
    // Calls whose least buffering time meeting the target is each of the
    // grid's buffering times; the rest never meet it.
    std::vector<std::uint64_t> calls_by_least_bt;
    std::uint64_t calls_never_meeting = 0;
    std::vector<AdviceCandidate> candidates;     // per setting: calls missing the target against delay_p95_ms
    Advice advice;
    std::vector<FleetCall> worst_calls;          // worst first: never meeting (most loss first), then the greatest least bt
    std::vector<std::string> files_without_records;
};

// The fleet being read.
struct Fleet;

std::unique_ptr<Fleet, void (*)(Fleet*)> fleet_create(const FleetOptions& options);

// Bounds of one input: a line holds one record; the records are counted as
// they stream by, so neither their number nor the bytes in all are bounded.
constexpr LineBounds FLEET_INPUT_BOUNDS{1u << 16, UINT64_MAX, UINT64_MAX};

// Reads the JSON lines of one input (file names the input in messages).
// false with *error set, naming the file and the line, on a line beyond
// FLEET_INPUT_BOUNDS or holding a NUL byte, a line that is not a sweep
// record, a record of another schema version, a point of another receiver
// than the first point's (its file and line named), a call whose settings
// differ from the first call's grid, a setting twice in a call, a call left
// short of the grid's settings, a call whose records come again after
// other calls', or a call of the same trace_fingerprint as an earlier call
// under another name (a capture's stream and the trace extracted from it). A failed read ends the input as its end would: the caller
// asks its stream buffer (InputStreamBuffer::error).
bool fleet_read(Fleet* fleet, std::istream& in, const std::string& file, std::string* error);

// Ends the reading: the last call is closed and the summary made. false with
// *error set when the last call is short of settings or no input held a
// sweep point.
bool fleet_finish(Fleet* fleet, FleetResult* result, std::string* error);

// The words of the fleet's advice.
constexpr AdviceWords FLEET_ADVICE_WORDS{"calls missing the target", "p95 over calls of the added delay"};
