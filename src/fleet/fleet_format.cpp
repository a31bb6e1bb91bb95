/*
 * Turns a finished FleetResult into the text summary and into an ordered JSON object. Both writers
 * only read the result and share the helpers of the anonymous namespace, so a worst call has the
 * same replay command in either form. Indexes tie the data together: advice.recommended and
 * advice.front point into settings, and bucket b of calls_by_least_bt belongs to buffering time b
 * of the grid. Whoever fills the result has to keep these lists in step, as the indexes are used
 * unchecked.
 */
#include "fleet/fleet_format.h"

#include <cmath>

#include <fmt/format.h>

#include "options/number_text.h"

namespace {

// These words go out as the value of the JSON key "outcome", so changing one changes what programs
// read. The switch has no default, which lets a compiler warn when an outcome is added without a
// name.
const char* outcome_name(AdviceOutcome outcome) {
    switch (outcome) {
        case AdviceOutcome::MET: return "met";
        case AdviceOutcome::LOSS_BOUND: return "loss_bound";
        case AdviceOutcome::DELAY_BOUND: return "delay_bound";
    }
    return "met";
}

// An empty whole gives 0 rather than a division by zero, whose NaN would end up in the text and
// the JSON. The product with 100.0 is taken first, so the division is never an integer one: 3 of 8
// gives 37.5.
double percent_of(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Infinity stands for a bound that was not set. The g format drops trailing zeros, so 80.0 reads
// "at most 80 ms".
std::string delay_bound_text(double bound_ms) {
    return std::isinf(bound_ms) ? std::string("no bound") : fmt::format("at most {:g} ms", bound_ms);
}

// An identity is itself JSON text; parsing it lets it nest in the output as a value instead of a
// quoted string. The last argument turns exceptions off: malformed text gives a discarded value,
// for which is_object() is false.
nlohmann::ordered_json identity_json(const std::string& identity) {
    return nlohmann::ordered_json::parse(identity, nullptr, false);
}

// A word as a POSIX shell takes it: as it is when nothing in it is special.
std::string shell_word(const std::string& word) {
    // An empty word has to be quoted too, or the shell would see no argument at all. The list
    // names what may stay bare, so any other byte, non-ASCII ones included, leads to quoting.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-") ==
                             std::string::npos)
        return word;
    // Within single quotes a POSIX shell has no escape, so a quote in the word closes the string,
    // adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The setting to replay a call with: the recommended one, or else the
// front's point that serves the most calls; none without a front.
const FleetSetting* replay_setting(const FleetResult& r) {
    // This test has to come first: back() on an empty front is undefined.
    if (r.advice.front.empty()) return nullptr;
    // The index of the recommended setting is used only when the outcome is MET. The fallback
    // takes the last point, so it relies on the front being ordered by rising calls served.
    return &r.settings[r.advice.outcome == AdviceOutcome::MET ? static_cast<std::size_t>(r.advice.recommended)
                                                              : r.advice.front.back()];
}

// The report command that shows a call's replay: its trace, or its capture
// with the stream's SSRC, source and destination (a stream's key) picked.
std::string report_command(const FleetResult& r, const std::string& identity) {
    // An identity with capture "a b.pcap" and ssrc "0x1", replayed at 60 ms and 4 slots, gives:
    // jitterlab report 'a b.pcap' --ssrc 0x1 --bt 60 --bs 4 -o call.html.
    const nlohmann::ordered_json call = identity_json(identity);
    // A missing key, a value that is not a string and an identity that is not an object all give
    // empty text, so the code below tests for emptiness alone. contains() must precede the lookup,
    // since operator[] on a const object requires the key to exist.
    const auto text = [&call](const char* key) {
        return call.is_object() && call.contains(key) && call[key].is_string() ? call[key].get<std::string>()
                                                                                : std::string();
    };
    std::string command = "jitterlab report ";
    if (!text("trace").empty()) {
        command += shell_word(text("trace"));
    } else {
        // With neither a trace nor a capture the literal word TRACE is left for the reader to
        // replace, as BT and BS are below when there is no setting.
        command += shell_word(text("capture").empty() ? std::string("TRACE") : text("capture"));
        for (const char* key : {"ssrc", "source", "destination"})
            if (!text(key).empty()) command += std::string(" --") + key + " " + shell_word(text(key));
    }
    const FleetSetting* s = replay_setting(r);
    command += s != nullptr ? fmt::format(" --bt {:g} --bs {}", s->bt_ms, s->buffer_slots) : " --bt BT --bs BS";
    // The replay has to treat duplicates as the sweep did, or its figures would not match the
    // summary's.
    if (r.receiver == sweep_receiver_name(true)) command += " --discard-duplicates";
    return command + " -o call.html";
}

}  // namespace

bool fleet_least_bt_quantile(const FleetResult& result, double share, double* bt_ms) {
    // The number of calls to cover, rounded up. The small subtraction absorbs floating-point
    // error: 0.07 * 100 comes out slightly above 7 and would otherwise round up to 8.
    const auto rank = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(result.calls) - 1e-9));
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < result.calls_by_least_bt.size(); ++b) {
        seen += result.calls_by_least_bt[b];
        // At least one call must be covered, so leading empty buckets never match, and a fleet
        // without calls returns false.
        if (seen >= std::max<std::uint64_t>(rank, 1)) {
            *bt_ms = result.grid.buffering_times_ms[b];
            return true;
        }
    }
    // The buckets ran out before the rank was reached; *bt_ms keeps the caller's value.
    return false;
}

void write_fleet_text(const FleetResult& r, const FleetOptions& options, std::ostream& out) {
    out << fmt::format("fleet: {} ({} point records), a grid of {} buffering times x {} buffer sizes{}\n",
                       count_text(r.calls, "call", "calls"), r.point_records, r.grid.buffering_times_ms.size(), r.grid.buffer_sizes.size(),
                       r.receiver == sweep_receiver_name(true) ? ", replayed discarding duplicates" : "");
    out << fmt::format("target: late+dropped <= {:g} % per call; the setting serves >= {:g} % of the calls; p95 over "
                       "calls of the added delay (each call's delay_p95_ms): {}\n",
                       options.target_percent, options.calls_percent, delay_bound_text(options.max_delay_ms));
    // calls_percent is the share to be served, while advice_text is handed its complement: 95 is
    // passed as 5.
    out << "recommended: " << advice_text(r.advice, r.candidates, 100.0 - options.calls_percent, options.max_delay_ms,
                                          FLEET_ADVICE_WORDS)
        << "\n";
    // Only a MET outcome makes recommended a usable index into settings.
    if (r.advice.outcome == AdviceOutcome::MET) {
        const FleetSetting& s = r.settings[static_cast<std::size_t>(r.advice.recommended)];
        out << fmt::format("  serves {:.2f} % of the calls ({} of {}); added delay over the calls: mean {:.1f} ms, "
                           "p95 {:.1f} ms\n",
                           s.calls_meeting_percent, s.calls_meeting, r.calls, s.delay_mean_ms, s.delay_p95_ms);
    }
    std::string needs;
    for (const double share : {0.5, 0.9, 0.95, 0.99}) {
        double bt = 0;
        // The condition is evaluated before either branch, so bt is filled in by the time it is
        // formatted. The list reads like "50 % 40 ms, 90 % 80 ms, 95 % 120 ms, 99 % beyond the
        // grid".
        needs += fmt::format("{}{:g} % {}", needs.empty() ? "" : ", ", share * 100,
                             fleet_least_bt_quantile(r, share, &bt) ? fmt::format("{:g} ms", bt)
                                                                    : std::string("beyond the grid"));
    }
    out << fmt::format("least buffering time meeting the target at some buffer size, over the calls: {}; {} "
                       "({:.2f} %) {} it at no setting\n",
                       needs, count_text(r.calls_never_meeting, "call", "calls"),
                       percent_of(r.calls_never_meeting, r.calls), r.calls_never_meeting == 1 ? "meets" : "meet");
    out << "Pareto front (calls served against the p95 over calls of the added delay):\n";
    for (const std::size_t i : r.advice.front) {
        const FleetSetting& s = r.settings[i];
        out << fmt::format("  -bt {:g} -bs {}: serves {:.2f} %, delay p95 {:.1f} ms, mean {:.1f} ms{}\n", s.bt_ms,
                           s.buffer_slots, s.calls_meeting_percent, s.delay_p95_ms, s.delay_mean_ms,
                           static_cast<int>(i) == r.advice.recommended ? "  <- recommended" : "");
    }
    if (!r.worst_calls.empty()) {
        out << "worst calls (jitterlab report TRACE shows one; a call of a capture: jitterlab report CAPTURE "
               "--ssrc SSRC --source SOURCE --destination DESTINATION), each with its command:\n";
        for (const FleetCall& c : r.worst_calls) {
            // Which figure describes a call depends on met: the buffering time it needs, or, when
            // no setting suffices, the lowest loss it reached.
            out << "  " << c.identity << ": "
                << (c.met ? fmt::format("needs bt {:g} ms", c.least_bt_ms)
                          : fmt::format("meets the target at no setting, least late+dropped {:.2f} %",
                                        c.least_late_dropped_percent))
                << " (" << fleet_place_text(c.first_record) << ")\n    " << report_command(r, c.identity) << "\n";
        }
    }
    if (r.error_records != 0) {
        out << fmt::format("error records: {} (calls the sweep could not read; not in the figures above):\n",
                           r.error_records);
        for (const FleetErrorRecord& e : r.errors) {
            out << "  " << e.identity << ": " << e.error << " (" << fleet_place_text(e.place) << ")\n";
        }
        // error_records counts all of them while errors may hold fewer: with 25 counted and 20
        // listed, the line says 5 more. The comparison also keeps the unsigned subtraction from
        // wrapping.
        if (r.error_records > r.errors.size()) {
            out << fmt::format("  and {} more, not listed\n", r.error_records - r.errors.size());
        }
    }
    for (const std::string& file : r.files_without_records) out << file << ": no records\n";
}

// ordered_json keeps keys in the order they are assigned, so moving a statement here moves its key
// in the output.
nlohmann::ordered_json fleet_json(const FleetResult& r, const FleetOptions& options) {
    nlohmann::ordered_json j;
    j["calls"] = r.calls;
    j["point_records"] = r.point_records;
    j["error_records"] = r.error_records;
    j["receiver"] = r.receiver;
    j["target_percent"] = options.target_percent;
    j["calls_percent"] = options.calls_percent;
    // JSON has no infinity, so an unset bound is written as null.
    j["max_delay_ms"] = std::isinf(options.max_delay_ms) ? nlohmann::ordered_json() : nlohmann::ordered_json(options.max_delay_ms);
    j["delay_relative_error"] = DELAY_SKETCH_RELATIVE_ERROR;
    j["grid"] = {{"bt_ms", r.grid.buffering_times_ms}, {"bs", r.grid.buffer_sizes}};
    nlohmann::ordered_json recommendation;
    recommendation["outcome"] = outcome_name(r.advice.outcome);
    // bt_ms and bs appear only with a MET outcome, whereas replay_with appears whenever the front
    // has a point. A reader must therefore expect either to be absent.
    if (r.advice.outcome == AdviceOutcome::MET) {
        const FleetSetting& s = r.settings[static_cast<std::size_t>(r.advice.recommended)];
        recommendation["bt_ms"] = s.bt_ms;
        recommendation["bs"] = s.buffer_slots;
    }
    if (const FleetSetting* s = replay_setting(r)) recommendation["replay_with"] = {{"bt_ms", s->bt_ms}, {"bs", s->buffer_slots}};
    recommendation["text"] = advice_text(r.advice, r.candidates, 100.0 - options.calls_percent, options.max_delay_ms,
                                         FLEET_ADVICE_WORDS);
    j["recommendation"] = recommendation;
    // Marking the front once by index spares the loop over the settings a search of the front for
    // each one.
    std::vector<bool> on_front(r.settings.size(), false);
    for (const std::size_t i : r.advice.front) on_front[i] = true;
    nlohmann::ordered_json settings = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < r.settings.size(); ++i) {
        const FleetSetting& s = r.settings[i];
        // Indexing a vector<bool> gives a proxy object, not a bool; the cast makes on_front a
        // plain JSON boolean.
        settings.push_back({{"bt_ms", s.bt_ms},
                            {"bs", s.buffer_slots},
                            {"calls_meeting", s.calls_meeting},
                            {"calls_meeting_percent", s.calls_meeting_percent},
                            {"delay_mean_ms", s.delay_mean_ms},
                            {"delay_p95_ms", s.delay_p95_ms},
                            {"on_front", static_cast<bool>(on_front[i])}});
    }
    j["settings"] = settings;
    nlohmann::ordered_json front = nlohmann::ordered_json::array();
    for (const std::size_t i : r.advice.front) {
        const FleetSetting& s = r.settings[i];
        front.push_back({{"bt_ms", s.bt_ms}, {"bs", s.buffer_slots}, {"calls_meeting_percent", s.calls_meeting_percent},
                         {"delay_p95_ms", s.delay_p95_ms}});
    }
    j["front"] = front;
    nlohmann::ordered_json cdf = nlohmann::ordered_json::array();
    // Running total over the buckets: with 10 calls and buckets of 2 and 5 the percentages are 20
    // and 70. Calls outside the buckets still count in the divisor, so the curve may end below
    // 100.
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < r.calls_by_least_bt.size(); ++b) {
        cumulative += r.calls_by_least_bt[b];
        cdf.push_back({{"bt_ms", r.grid.buffering_times_ms[b]},
                       {"calls", r.calls_by_least_bt[b]},
                       {"cumulative_percent", percent_of(cumulative, r.calls)}});
    }
    j["least_bt_cdf"] = cdf;
    j["calls_never_meeting"] = r.calls_never_meeting;
    nlohmann::ordered_json worst = nlohmann::ordered_json::array();
    for (const FleetCall& c : r.worst_calls) {
        // least_bt_ms is null for a call that meets the target nowhere, so a reader cannot mistake
        // a leftover number for a need.
        worst.push_back({{"call", identity_json(c.identity)},
                         {"meets_target", c.met},
                         {"least_bt_ms", c.met ? nlohmann::ordered_json(c.least_bt_ms) : nlohmann::ordered_json()},
                         {"least_late_dropped_percent", c.least_late_dropped_percent},
                         {"file", c.first_record.file},
                         {"line", c.first_record.line},
                         {"report_command", report_command(r, c.identity)}});
    }
    j["worst_calls"] = worst;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const FleetErrorRecord& e : r.errors) {
        errors.push_back({{"call", identity_json(e.identity)}, {"error", e.error}, {"file", e.place.file},
                          {"line", e.place.line}});
    }
    j["errors"] = errors;
    // An unsigned difference, written even when it is 0; it relies on errors never being longer
    // than error_records.
    j["errors_not_listed"] = r.error_records - r.errors.size();
    j["files_without_records"] = r.files_without_records;
    return j;
}
