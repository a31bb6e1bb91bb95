/*
 * Sweep records are streamed into per-setting totals, from which the recommended setting is worked
 * out. fleet_read passes each non-blank line to read_line, which validates it and hands points to
 * take_point; a change of identity makes close_call fold the finished call into the counts, delay
 * sums and sketches. The first call's points are held back until it closes, because they define
 * the grid that later points are matched against. fleet_finish must follow the last read: it
 * closes the call still open, derives the figures per setting and moves the result out, which
 * leaves the Fleet spent.
 */
#include "fleet/fleet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/playout_engine.h"
#include "sweep/sweep_format.h"

namespace {

// The fields that name a call, in the order its identity is written.
const char* const IDENTITY_KEYS[] = {"trace", "capture", "ssrc", "source", "destination", "payload_type", "codec"};

// What the summary needs of one point record.
struct PointFigures {
    double bt_ms;
    std::uint16_t bs;
    double late_dropped_percent;
    double delay_p95_ms;
};

// Strict ordering for the sorted list of worst calls. The met flag is compared first, so the NAN
// that close_call stores as least_bt_ms of an unmet call never enters a comparison, where it would
// break the ordering.
struct CallWorseThan {
    bool operator()(const FleetCall& a, const FleetCall& b) const {
        if (a.met != b.met) return !a.met;
        return a.met ? a.least_bt_ms > b.least_bt_ms : a.least_late_dropped_percent > b.least_late_dropped_percent;
    }
};

}  // namespace

// State kept between lines: lasting totals, hashes that reveal repeated calls, and the figures of
// the one call being read. The per-setting vectors are sized together by learn_grid and share one
// index, the buffering time's index times the number of buffer sizes plus the size's index.
struct Fleet {
    FleetOptions options;
    FleetResult result;
    bool grid_known = false;
    FleetPlace grid_place;                  // the first call's first record
    bool receiver_known = false;            // from the first point
    FleetPlace receiver_place;
    std::vector<std::int32_t> size_index;   // buffer size -> its index in the grid, -1 if none
    // Per setting, over the calls closed so far.
    std::vector<std::uint64_t> calls_meeting;
    std::vector<double> delay_sum_ms;
    std::vector<DelaySketch> delays;
    std::unordered_set<std::uint64_t> calls_seen;  // hashes of closed calls' identities
    // Hashes of the calls' trace_fingerprints, each with where its call's
    // points begin (an index in files and a line): one trace under two names
    // (a capture's stream and the trace extracted from it, a copy) is one
    // call, which must not count twice.
    struct TracePlace {
        std::uint32_t file;
        std::uint64_t line;
    };
    std::unordered_map<std::uint64_t, TracePlace> traces_seen;
    std::vector<std::string> files;                // the inputs, in the order read
    // The call being read.
    bool in_call = false;
    FleetCall call;
    std::vector<PointFigures> first_call_points;   // until the grid is known
    // Not cleared between calls: a call is folded in only when all its settings were seen, so each
    // slot has been overwritten by then.
    std::vector<double> loss, delay;               // per setting
    std::vector<bool> seen;
    // Equals the number of true entries in seen, which spares close_call a scan to find out
    // whether the call is complete.
    std::size_t settings_seen = 0;
};

std::string fleet_place_text(const FleetPlace& place) { return fmt::format("{}:{}", place.file, place.line); }

std::unique_ptr<Fleet, void (*)(Fleet*)> fleet_create(const FleetOptions& options) {
    auto* fleet = new Fleet{};
    fleet->options = options;
    // The deleter is made here, where Fleet is a complete type, so holders of the pointer need no
    // more than its forward declaration.
    return {fleet, [](Fleet* f) { delete f; }};
}

namespace {

std::string identity_of(const nlohmann::json& line) {
    // The ordered object keeps the order of IDENTITY_KEYS, so two records with the same fields
    // give the same text whatever order their lines use. Absent fields are left out, not written
    // as null.
    nlohmann::ordered_json identity = nlohmann::ordered_json::object();
    for (const char* key : IDENTITY_KEYS) {
        if (line.contains(key)) identity[key] = line[key];
    }
    return identity.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string setting_text(double bt_ms, int bs) { return fmt::format("bt {:g} ms, bs {}", bt_ms, bs); }

// The grid from the first call's points: every buffering time with every
// buffer size exactly once.
bool learn_grid(Fleet* f, std::string* error) {
    std::vector<double> bts;
    std::vector<std::uint16_t> sizes;
    for (const PointFigures& p : f->first_call_points) {
        bts.push_back(p.bt_ms);
        sizes.push_back(p.bs);
    }
    // unique removes only adjacent repeats, so the sort has to come first; setting_index also
    // relies on the ascending order for its binary search.
    std::sort(bts.begin(), bts.end());
    bts.erase(std::unique(bts.begin(), bts.end()), bts.end());
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    SweepGrid& grid = f->result.grid;
    grid = SweepGrid{bts, sizes};
    // Indexed directly by buffer size, which read_line has limited to 1..REPLAY_MAX_SLOTS, hence
    // the one extra element.
    f->size_index.assign(REPLAY_MAX_SLOTS + 1, -1);
    for (std::size_t k = 0; k < sizes.size(); ++k) f->size_index[sizes[k]] = static_cast<std::int32_t>(k);
    const std::size_t total = sweep_point_count(grid);
    // take_point has already refused repeated settings, so a matching count proves that the grid
    // is full: 2 buffering times and 3 sizes need 6 points, and 5 would leave a hole.
    if (f->first_call_points.size() != total) {
        *error = fmt::format("{}: the first call, {}, has {} points, which do not fill a grid of {} buffering times "
                             "x {} buffer sizes",
                             fleet_place_text(f->call.first_record), f->call.identity, f->first_call_points.size(),
                             bts.size(), sizes.size());
        return false;
    }
    f->grid_known = true;
    f->grid_place = f->call.first_record;
    f->calls_meeting.assign(total, 0);
    f->delay_sum_ms.assign(total, 0.0);
    f->delays.assign(total, DelaySketch{});
    f->loss.assign(total, 0.0);
    f->delay.assign(total, 0.0);
    f->seen.assign(total, false);
    return true;
}

// The index of a setting in the known grid, or -1.
std::int64_t setting_index(const Fleet* f, double bt_ms, std::uint16_t bs) {
    const std::vector<double>& bts = f->result.grid.buffering_times_ms;
    const auto at = std::lower_bound(bts.begin(), bts.end(), bt_ms);
    // Buffering times are matched by exact equality of doubles, without tolerance; a time that
    // differs in its last bit counts as outside the grid.
    if (at == bts.end() || *at != bt_ms || f->size_index[bs] < 0) return -1;
    // With times {20, 40} and sizes {1, 2, 4}, 40 ms with bs 2 gives 1 * 3 + 1 = 4.
    return static_cast<std::int64_t>(at - bts.begin()) * static_cast<std::int64_t>(f->result.grid.buffer_sizes.size()) +
           f->size_index[bs];
}

// Stores one point of the open call. Until the grid is known the point is only queued; afterwards
// it goes to its setting's slot. A repeated setting fails in both cases, an unknown one only in
// the second.
bool take_point(Fleet* f, const PointFigures& p, const FleetPlace& place, std::string* error) {
    if (!f->grid_known) {
        // A linear scan suffices because it runs for the first call only; later calls use the seen
        // flags.
        for (const PointFigures& q : f->first_call_points) {
            if (q.bt_ms == p.bt_ms && q.bs == p.bs) {
                *error = fmt::format("{}: {} holds the setting {} twice", fleet_place_text(place), f->call.identity,
                                     setting_text(p.bt_ms, p.bs));
                return false;
            }
        }
        f->first_call_points.push_back(p);
        return true;
    }
    const std::int64_t index = setting_index(f, p.bt_ms, p.bs);
    if (index < 0) {
        *error = fmt::format("{}: the setting {} is not in the grid of the first call ({}); a fleet is one sweep "
                             "grid: summarise each grid on its own",
                             fleet_place_text(place), setting_text(p.bt_ms, p.bs), fleet_place_text(f->grid_place));
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    if (f->seen[i]) {
        *error = fmt::format("{}: {} holds the setting {} twice", fleet_place_text(place), f->call.identity,
                             setting_text(p.bt_ms, p.bs));
        return false;
    }
    f->seen[i] = true;
    ++f->settings_seen;
    f->loss[i] = p.late_dropped_percent;
    f->delay[i] = p.delay_p95_ms;
    return true;
}

// Closes the call being read into the per-setting counts.
bool close_call(Fleet* f, std::string* error) {
    // Reached with no call open when the first point arrives, or when the input held no points at
    // all; there is nothing to fold in then.
    if (!f->in_call) return true;
    f->in_call = false;
    if (!f->grid_known && !learn_grid(f, error)) return false;
    if (!f->first_call_points.empty()) {
        // Replays the queued points now that learn_grid has sized the vectors. The result is
        // ignored because the grid was built from these same points and repeats were refused as
        // they were queued, so none can fail.
        for (const PointFigures& p : f->first_call_points) take_point(f, p, f->call.first_record, error);
        f->first_call_points.clear();
        f->first_call_points.shrink_to_fit();
    }
    const std::size_t total = f->seen.size();
    // Checked before anything is added to the totals, so an incomplete call leaves them untouched.
    if (f->settings_seen != total) {
        *error = fmt::format("{}: {} has {} of the grid's {} settings (from this line on)",
                             fleet_place_text(f->call.first_record), f->call.identity, f->settings_seen, total);
        return false;
    }
    const std::size_t sizes = f->result.grid.buffer_sizes.size();
    FleetCall& call = f->call;
    call.met = false;
    call.least_late_dropped_percent = INFINITY;
    std::size_t least_bt = 0;
    for (std::size_t i = 0; i < total; ++i) {
        // A loss equal to the target still meets it. The flag is added below as 0 or 1.
        const bool meets = f->loss[i] <= f->options.target_percent;
        f->calls_meeting[i] += meets;
        f->delay_sum_ms[i] += f->delay[i];
        delay_sketch_add(&f->delays[i], f->delay[i]);
        call.least_late_dropped_percent = std::min(call.least_late_dropped_percent, f->loss[i]);
        // i / sizes is the index of the buffering time: with 3 sizes, setting 4 belongs to time 1.
        // Any buffer size that meets the target at that time is enough.
        if (meets && (!call.met || i / sizes < least_bt)) {
            call.met = true;
            least_bt = i / sizes;
        }
        // Resets the flag for the next call in the same pass; settings_seen has to be zeroed along
        // with it.
        f->seen[i] = false;
    }
    f->settings_seen = 0;
    FleetResult& r = f->result;
    // Sized at the first close, since the number of buffering times is unknown before learn_grid
    // has run.
    if (r.calls_by_least_bt.empty()) r.calls_by_least_bt.assign(r.grid.buffering_times_ms.size(), 0);
    if (call.met) {
        call.least_bt_ms = r.grid.buffering_times_ms[least_bt];
        ++r.calls_by_least_bt[least_bt];
    } else {
        call.least_bt_ms = NAN;
        ++r.calls_never_meeting;
    }
    ++r.calls;
    // Recorded on closing, not on opening, so the further points of a call still being read are
    // not taken for a repeat.
    f->calls_seen.insert(std::hash<std::string>{}(call.identity));
    // The few worst calls, worst first; of equals the first read stays ahead.
    std::vector<FleetCall>& worst = r.worst_calls;
    // The size test comes first and so also keeps back() from being called on an empty list. Once
    // the list is full, a call that merely equals the last one is not inserted.
    if (worst.size() < FLEET_WORST_CALLS || CallWorseThan{}(call, worst.back())) {
        // upper_bound places the call after its equals, which keeps the earlier one ahead. The
        // list may exceed its limit by one until the pop below.
        worst.insert(std::upper_bound(worst.begin(), worst.end(), call, CallWorseThan{}), call);
        if (worst.size() > FLEET_WORST_CALLS) worst.pop_back();
    }
    return true;
}

// Validates one record and routes it. The checks run from general to specific, so that a wrong
// format or schema version is reported as such and not as a missing field.
bool read_line(Fleet* f, const std::string& text, const FleetPlace& place, std::string* error) {
    // With exceptions turned off, malformed text gives a discarded value, which is tested below.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    const std::string where = fleet_place_text(place) + ": ";
    if (line.is_discarded() || !line.is_object()) {
        *error = where + "not a JSON object (fleet reads the JSON lines of jitterlab sweep --format jsonl, not its CSV)";
        return false;
    }
    if (!line.contains("schema_version") || !line["schema_version"].is_number_integer()) {
        *error = where + "not a record of jitterlab sweep --format jsonl (no schema_version)";
        return false;
    }
    if (line["schema_version"].get<long long>() != SWEEP_SCHEMA_VERSION) {
        *error = where + "schema version " + line["schema_version"].dump() + "; this jitterlab reads " +
                 std::to_string(SWEEP_SCHEMA_VERSION) + " (sweep the calls again with this jitterlab)";
        return false;
    }
    const std::string identity = identity_of(line);
    // An error record is counted and ends here: it neither opens nor closes a call, so it may
    // stand between two points of the same call.
    if (line.contains("error")) {
        ++f->result.error_records;
        // Past FLEET_LISTED_ERRORS only the counter grows, which bounds the memory used for
        // errors.
        if (f->result.errors.size() < FLEET_LISTED_ERRORS) {
            f->result.errors.push_back(
                {identity, line["error"].is_string() ? line["error"].get<std::string>() : line["error"].dump(), place});
        }
        return true;
    }
    // line is const, and [] on a const object is undefined for an absent key, so contains has to
    // be asked first.
    const auto number = [&line](const char* key) { return line.contains(key) && line[key].is_number(); };
    if (!number("bt_ms") || !line.contains("bs") || !line["bs"].is_number_integer() ||
        !number("late_dropped_percent") || !number("delay_p95_ms") ||
        !(line.contains("trace") || line.contains("capture"))) {
        *error = where + "not a point of jitterlab sweep --format jsonl (it needs trace or capture, bt_ms, bs, "
                         "late_dropped_percent and delay_p95_ms)";
        return false;
    }
    // Points of the two receivers answer different questions: never mixed.
    std::string problem;
    const std::optional<std::string> named = sweep_record_receiver(line, &problem);
    if (!named) {
        *error = where + problem;
        return false;
    }
    const std::string& receiver = *named;
    // The first point fixes the receiver for all inputs of this fleet; its place is kept so that a
    // later mismatch can name both lines.
    if (!f->receiver_known) {
        f->receiver_known = true;
        f->receiver_place = place;
        f->result.receiver = receiver;
    } else if (receiver != f->result.receiver) {
        *error = where + "a point of the receiver " + receiver + ", while " + fleet_place_text(f->receiver_place) +
                 " holds one of " + f->result.receiver + "; a fleet summarises one receiver's points (sweeps with and "
                 "without --discard-duplicates go to fleet apart)";
        return false;
    }
    // Read at full width and checked before the cast to 16 bits; 65537 narrowed first would pass
    // as 1.
    const long long bs = line["bs"].get<long long>();
    if (bs < 1 || bs > REPLAY_MAX_SLOTS) {
        *error = where + "bs " + std::to_string(bs) + " is outside 1.." + std::to_string(REPLAY_MAX_SLOTS);
        return false;
    }
    const PointFigures point{line["bt_ms"].get<double>(), static_cast<std::uint16_t>(bs),
                             line["late_dropped_percent"].get<double>(), line["delay_p95_ms"].get<double>()};
    ++f->result.point_records;
    // A call's points must be consecutive. In the order A, B, A the second A closes B and is then
    // found in calls_seen, because A was recorded when B began.
    if (!f->in_call || identity != f->call.identity) {
        if (!close_call(f, error)) return false;
        if (f->calls_seen.count(std::hash<std::string>{}(identity)) != 0) {
            *error = where + "the points of " + identity +
                     " come again after those of other calls (an input given twice?); give each call's points once";
            return false;
        }
        // Looked up once, on the first point of a call. A record without a fingerprint skips this
        // test and is guarded by its identity alone.
        if (line.contains("trace_fingerprint") && line["trace_fingerprint"].is_string()) {
            const std::uint64_t trace = std::hash<std::string>{}(line["trace_fingerprint"].get<std::string>());
            // try_emplace leaves an existing entry alone, so on a repeat seen still points at the
            // earlier call for the message. The file is stored as an index, the last one in files,
            // because fleet_read appends the name before it reads a line.
            const auto [seen, first] = f->traces_seen.try_emplace(
                trace, Fleet::TracePlace{static_cast<std::uint32_t>(f->files.size() - 1), place.line});
            if (!first) {
                *error = where + "the points of " + identity + " are of the same trace as those of the call at " +
                         fleet_place_text({f->files[seen->second.file], seen->second.line}) +
                         " (their trace_fingerprint is equal: a capture's stream and the trace extracted from it, "
                         "or two copies of one trace); give each call's points once, or it counts twice";
                return false;
            }
        }
        f->in_call = true;
        // The figures are placeholders until close_call computes them; place becomes the line that
        // messages about the whole call refer to.
        f->call = FleetCall{identity, place, false, NAN, INFINITY};
    }
    return take_point(f, point, place, error);
}

}  // namespace

// May be called for several inputs in turn. The call open at the end of one input stays open, so
// its points may continue in the next.
bool fleet_read(Fleet* fleet, std::istream& in, const std::string& file, std::string* error) {
    std::uint64_t records = 0;
    fleet->files.push_back(file);
    LineReader lines(in, FLEET_INPUT_BOUNDS);
    std::string text;
    LineRead got;
    while ((got = lines.next(&text)) == LineRead::LINE) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        ++records;
        if (!read_line(fleet, text, FleetPlace{file, lines.line_number()}, error)) return false;
    }
    // The loop also ends when the reader reports a problem with a line, which must not pass for
    // the normal end of the input.
    if (got != LineRead::END) {
        *error = file + ": " + lines.problem(got) + "; a sweep's JSON lines hold one record a line";
        return false;
    }
    // Error records count here too, so a file holding nothing else is not listed as empty.
    if (records == 0) fleet->result.files_without_records.push_back(file);
    return true;
}

bool fleet_finish(Fleet* f, FleetResult* result, std::string* error) {
    // No later identity arrives to close the last call, so it is closed here; without this its
    // figures would be missing from every total.
    if (!close_call(f, error)) return false;
    FleetResult& r = f->result;
    // Also guards the divisions by r.calls below. The result is handed over even on this failure,
    // so the caller still gets the error records and the files without records.
    if (r.calls == 0) {
        *error = r.error_records == 0
                     ? std::string("the input holds no sweep records")
                     : fmt::format("the input holds no sweep points, only {} error records", r.error_records);
        *result = std::move(r);
        return false;
    }
    const std::size_t total = sweep_point_count(r.grid);
    r.settings.clear();
    r.candidates.clear();
    for (std::size_t i = 0; i < total; ++i) {
        const SweepSetting s = sweep_setting(r.grid, i);
        // 19 of 20 calls meeting the target give 95 percent served.
        const double served = 100.0 * static_cast<double>(f->calls_meeting[i]) / static_cast<double>(r.calls);
        const double p95 = delay_sketch_quantile(f->delays[i], 0.95);
        r.settings.push_back({s.bt_ms, s.buffer_slots, f->calls_meeting[i], served,
                              f->delay_sum_ms[i] / static_cast<double>(r.calls), p95});
        // The advice works on the share to be kept low, so served is turned into its complement:
        // 95 served becomes 5 missing, and the default calls_percent of 95 likewise becomes a
        // limit of 5 in the call below.
        r.candidates.push_back({s.bt_ms, s.buffer_slots, 100.0 - served, p95});
    }
    r.advice = advise_setting(r.candidates, 100.0 - f->options.calls_percent, f->options.max_delay_ms);
    *result = std::move(r);
    return true;
}
