// jitterlab streams FILE [--json]: the RTP streams of a capture or an RTP-dump
// file, and for an RTP-dump file what jitterplay would read of it.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/capture_file.h"
#include "capture/capture_streams.h"
#include "capture/stream_figures.h"
#include "capture/stream_table.h"
#include "capture/timestamp_run.h"
#include "capture_text.h"
#include "commands.h"
#include "exit_status.h"
#include "input/rtpdump_reader.h"
#include "options/number_text.h"

namespace {

// Runs the `streams` subcommand, from its command-line options to its exit status. The function
// that registers the command hands the parsed options to run_streams, which has list_capture fill
// one listing with facts about the file and a summary of each stream. Everything after that only
// formats the listing: remarks on skipped or cut packets go to stderr, then either a table or a
// single JSON object goes to stdout. Keeping the two apart lets a program parse the JSON even when
// there is something to remark on. A file that cannot be read, or that holds no RTP stream, ends
// with its own exit status and nothing on stdout.
struct StreamsArguments {
    std::string file;
    bool json = false;
};

// What was read and what was skipped on the way to the RTP packets.
void print_skipped(const std::string& file, const CaptureFacts& c, const std::vector<StreamSummary>& streams) {
    if (c.fragments_left != 0)
        std::fprintf(stderr, "jitterlab: %s: %s skipped: %s never came whole\n", file.c_str(),
                     count_text(c.fragments_left, "IP fragment", "IP fragments").c_str(),
                     c.fragments_left == 1 ? "its packet" : "their packets");
    if (c.malformed != 0)
        std::fprintf(stderr, "jitterlab: %s: %s skipped whose headers are cut short or inconsistent\n", file.c_str(),
                     count_text(c.malformed, "packet", "packets").c_str());
    std::uint64_t cut = 0, first_cut = 0;
    for (const StreamSummary& s : streams) {
        // Finds the lowest first_cut_packet among the streams that have cut packets. While cut is
        // still 0 no such stream has been seen, so first_cut is not yet a packet number; this test
        // must therefore come before the addition below. With cut counts 0, 2 and 1 and first cut
        // packets 40 and 17 for the last two, first_cut goes to 40, then 17, and cut ends at 3.
        if (s.cut != 0 && (cut == 0 || s.first_cut_packet < first_cut)) first_cut = s.first_cut_packet;
        cut += s.cut;
    }
    if (cut != 0)
        std::fprintf(stderr,
                     "jitterlab: %s: %s cut short by the capture's snapshot length (first: packet %" PRIu64
                     "); %s be read or extracted\n",
                     file.c_str(), count_text(cut, "RTP packet is", "RTP packets are").c_str(), first_cut,
                     cut == 1 ? "its payload cannot" : "their payloads cannot");
}

// Family 0 marks an endpoint that is not known. It becomes null, so that a reader of the JSON
// cannot take it for a real address.
nlohmann::json endpoint_json(const Endpoint& e) {
    return e.family == 0 ? nlohmann::json(nullptr) : nlohmann::json(endpoint_address_text(e));
}

// The standard figures, with their units in the names; null where not known.
void add_figures_json(const StreamFigures& f, nlohmann::json* j) {
    // Figures between arrivals need at least two packets. For a stream of one packet they are
    // written as null rather than as a 0 that would look measured; the clock skew has its own
    // flag, since two packets need not be enough for it.
    const bool deltas = f.packets >= 2;
    const auto known = [](bool is, double value) { return is ? nlohmann::json(value) : nlohmann::json(nullptr); };
    (*j)["jitter_rfc3550_mean_ms"] = known(deltas, f.jitter_mean_ms);
    (*j)["jitter_rfc3550_max_ms"] = known(deltas, f.jitter_max_ms);
    (*j)["interarrival_min_ms"] = known(deltas, f.delta_min_ms);
    (*j)["interarrival_mean_ms"] = known(deltas, f.delta_mean_ms);
    (*j)["interarrival_max_ms"] = known(deltas, f.delta_max_ms);
    (*j)["clock_skew_ppm"] = known(f.skew_known, f.skew_ppm);
    (*j)["longest_gap_ms"] = known(deltas, f.longest_gap_ms);
    (*j)["longest_gap_until_packet"] = deltas ? nlohmann::json(f.longest_gap_until_packet) : nlohmann::json(nullptr);
    (*j)["longest_gap_sequence_skipped"] = deltas ? nlohmann::json(f.longest_gap_sequence_skipped) : nlohmann::json(nullptr);
}

nlohmann::json stream_json(const StreamSummary& s, const StreamFigures& figures, bool rtpdump) {
    char ssrc_hex[16];
    // The text takes 10 characters and a terminating null, which fits the 16 bytes. The zero
    // padding keeps the width fixed: SSRC 0x1a2b is written as 0x00001a2b.
    std::snprintf(ssrc_hex, sizeof ssrc_hex, "0x%08" PRIx32, s.key.ssrc);
    nlohmann::json types = nlohmann::json::object();
    // JSON object keys must be strings, so payload type 96 seen 500 times becomes "96": 500.
    for (const auto& [type, count] : s.payload_types) types[std::to_string(type)] = count;
    // Each entry is a name and value pair, which makes the list a JSON object. Times are in
    // microseconds and the duration in milliseconds, so stamps 2,500,000 apart give 2500.0. The
    // "first packet" fields are null when their count is 0, because the stored packet number means
    // nothing then.
    nlohmann::json j = {
        {"ssrc", s.key.ssrc},
        {"ssrc_hex", ssrc_hex},
        {"source_address", endpoint_json(s.key.source)},
        {"source_port", s.key.source.family == 0 ? nlohmann::json(nullptr) : nlohmann::json(s.key.source.port)},
        {"destination_address", endpoint_json(s.key.destination)},
        {"destination_port", s.key.destination.port},
        {"payload_type", s.payload_type},
        {"packets_per_payload_type", types},
        {"packets", s.packets},
        {"first_time_unix_us", s.first_us},
        {"last_time_unix_us", s.last_us},
        {"duration_ms", static_cast<double>(s.last_us - s.first_us) / 1000.0},
        {"expected_packets", s.expected},
        {"lost_packets", s.lost},
        {"duplicated_packets", s.duplicated},
        {"reordered_packets", s.reordered},
        {"payload_guess", payload_guess_name(s.guess)},
        {"sid_frames", s.sid.sids},
        {"sid_mode_agree_as_written", s.sid.agree_as_written},
        {"sid_mode_agree_reversed_only", s.sid.agree_reversed_only},
        {"sid_mode_agree_neither", s.sid.agree_neither},
        {"sid_without_speech_before", s.sid.without_speech_before},
        {"packets_with_csrc", s.with_csrc},
        {"packets_with_extension", s.with_extension},
        {"packets_with_padding", s.with_padding},
        {"packets_over_528_bytes", s.over_528_bytes},
        {"packets_cut_by_snaplen", s.cut},
        {"packets_in_gtp_u", s.tunnelled},
        {"rtp_clock_rate_hz", s.timestamps.clock_rate},
        {"timestamp_wraps", s.timestamps.wraps},
        {"first_packet_past_timestamp_wrap",
         s.timestamps.wraps != 0 ? nlohmann::json(s.timestamps.first_wrap_packet) : nlohmann::json(nullptr)},
        {"timestamp_outlier_bound_ms", TIMESTAMP_OUTLIER_BOUND_MS},
        {"timestamp_outliers", s.timestamps.outliers},
        {"first_timestamp_outlier_packet",
         s.timestamps.outliers != 0 ? nlohmann::json(s.timestamps.first_outlier_packet) : nlohmann::json(nullptr)},
        {"first_timestamp_outlier_ms",
         s.timestamps.outliers != 0 ? nlohmann::json(s.timestamps.first_outlier_ms) : nlohmann::json(nullptr)},
    };
    add_figures_json(figures, &j);
    // For a capture this key is left out altogether, not set to null, so readers must test whether
    // it is there.
    if (rtpdump) j["packets_read_by_jitterplay"] = s.read_by_jitterplay;
    return j;
}

// Writes the whole listing as one object: facts about the file at the top level, the streams in an
// array, and jitterplay_reading only for an RTP-dump file.
void print_json(const std::string& file, const CaptureFacts& c, const std::vector<StreamSummary>& streams) {
    nlohmann::json j = {
        {"file", file},
        {"format", c.is_rtpdump ? "rtp-dump" : "pcap"},
        {"link_type", c.link_type_name},
        {"packets", c.frames},
        {"rtcp_packets", c.rtcp},
        {"other_udp_packets", c.not_rtp},
        {"non_udp_packets", c.not_udp},
        {"ip_fragments", c.fragments},
        {"ip_packets_reassembled", c.reassembled},
        {"ip_fragments_not_reassembled", c.fragments_left},
        {"malformed_packets", c.malformed},
    };
    // Must start as an array: a default json value is null and would be written as null if nothing
    // were pushed.
    nlohmann::json list = nlohmann::json::array();
    for (const StreamSummary& s : streams) list.push_back(stream_json(s, s.figures, c.is_rtpdump));
    j["streams"] = list;
    if (c.is_rtpdump) {
        const RtpDumpReading& r = c.rtpdump;
        // stop_record is optional and is dereferenced only when set; null means that no record
        // stopped the reading.
        j["jitterplay_reading"] = {
            {"records", r.records},
            {"rtcp_records", r.rtcp_records},
            {"records_read", r.records_read},
            {"stops_at_record", r.stop_record ? nlohmann::json(*r.stop_record) : nlohmann::json(nullptr)},
            {"packets_cut_to_528_bytes", r.over_528_bytes},
            {"file_ends_inside_a_record", r.truncated},
        };
    }
    // A name that is not UTF-8 is written with U+FFFD in place of the bytes JSON cannot hold.
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// The header and the stream rows repeat the same column widths, so a change to one needs the same
// change in the other. Further lines about a stream are indented by 12 spaces, which puts them
// under the source column (10 for the SSRC and 2 between columns).
void print_table(const std::string& file, const CaptureFacts& c, const std::vector<StreamSummary>& streams) {
    std::printf("%s: %s (%s), %s: %s; skipped %" PRIu64 " RTCP, %" PRIu64
                " other UDP, %" PRIu64 " not UDP\n",
                file.c_str(), c.is_rtpdump ? "RTP-dump file" : "capture", c.link_type_name.c_str(),
                count_text(c.frames, "packet", "packets").c_str(),
                count_text(streams.size(), "RTP stream", "RTP streams").c_str(), c.rtcp, c.not_rtp, c.not_udp);
    std::printf("%-10s  %-22s  %-22s  %3s  %7s  %-26s  %10s  %5s  %5s  %5s  %-26s  %s\n", "SSRC", "source",
                "destination", "PT", "packets", "first packet (UTC)", "duration s", "lost", "dup", "reord", "payload",
                "SID modes as written/reversed");
    for (const StreamSummary& s : streams) {
        char ssrc[16];
        std::snprintf(ssrc, sizeof ssrc, "0x%08" PRIx32, s.key.ssrc);
        const std::string source = s.key.source.family == 0 ? "-" : endpoint_text(s.key.source);
        std::string sid = "-";
        // With 45 SID frames, 40 agreeing as written and 2 only when reversed, this gives "40/2 of
        // 45". The dash stays when there are no SID frames.
        if (s.sid.sids != 0) sid = std::to_string(s.sid.agree_as_written) + "/" + std::to_string(s.sid.agree_reversed_only) +
                                  " of " + std::to_string(s.sid.sids);
        std::printf("%-10s  %-22s  %-22s  %3d  %7" PRIu64 "  %-26s  %10.3f  %5" PRIu64 "  %5" PRIu64 "  %5" PRIu64
                    "  %-26s  %s\n",
                    ssrc, source.c_str(), endpoint_text(s.key.destination).c_str(), s.payload_type, s.packets,
                    utc_text(s.first_us).c_str(), static_cast<double>(s.last_us - s.first_us) / 1e6, s.lost,
                    s.duplicated, s.reordered, payload_guess_name(s.guess), sid.c_str());
        // The PT column has room for one type only, so a stream with several gets an extra line
        // such as "3 of PT 13, 120 of PT 96".
        if (s.payload_types.size() > 1) {
            std::string mixed;
            for (const auto& [type, count] : s.payload_types)
                mixed += (mixed.empty() ? "" : ", ") + std::to_string(count) + " of PT " + std::to_string(type);
            std::printf("            payload types mixed: %s\n", mixed.c_str());
        }
        const std::string figures = stream_figures_line(s.figures);
        if (!figures.empty()) std::printf("            %s\n", figures.c_str());
        for (const std::string& note : timestamp_notes(s)) std::printf("            %s\n", note.c_str());
    }
    if (!c.is_rtpdump) return;

    // What jitterplay itself would make of this file.
    const RtpDumpReading& r = c.rtpdump;
    // The sentence is printed in pieces: this part, the reason for stopping if there is one, then
    // the full stop and line break.
    std::printf("jitterplay reads %" PRIu64 " of the %s", r.records_read,
                count_text(r.records, "record", "records").c_str());
    if (r.stop_record)
        std::printf(": it stops at record %" PRIu64 ", an RTCP record (packet length 0)", *r.stop_record);
    std::printf(".\n");
    // These totals add up the streams' read_ counters, not the with_csrc, with_extension,
    // with_padding and over_528_bytes counts that the JSON gives for each stream.
    std::uint64_t misread = 0, cut = 0;
    for (const StreamSummary& s : streams) {
        misread += s.read_with_header_extras;
        cut += s.read_over_528_bytes;
    }
    if (misread != 0)
        std::printf("  %s a CSRC list, a header extension or padding, which jitterplay reads as AMR.\n",
                    count_text(misread, "packet carries", "packets carry").c_str());
    if (cut != 0)
        std::printf("  %s above 528 bytes; jitterplay cuts %s.\n", count_text(cut, "packet is", "packets are").c_str(),
                    cut == 1 ? "it" : "them");
    // Mixing shows either as several streams or as one stream with several payload types. The size
    // test comes before streams[0], so the index is valid.
    if (streams.size() > 1 || (streams.size() == 1 && streams[0].payload_types.size() > 1))
        std::printf("  Several SSRCs or payload types: jitterplay takes every packet as AMR of one stream.\n");
    for (const StreamSummary& s : streams)
        if (s.guess != PayloadGuess::AMR_NB_OCTET_ALIGNED)
            std::printf("  SSRC 0x%08" PRIx32 " is %s, not the octet-aligned AMR-NB jitterplay reads.\n", s.key.ssrc,
                        payload_guess_name(s.guess));
    if (r.truncated) std::printf("  The file ends inside a record; that record is not read.\n");
    std::printf("  `jitterlab extract` writes a stream as a file jitterplay reads whole.\n");
}

int run_streams(const StreamsArguments& args) {
    CaptureListing listing;
    // A returned error means failure, and the listing is not looked at then. The exit status
    // follows from the kind of failure.
    if (auto error = list_capture(args.file, &listing)) {
        std::fprintf(stderr, "jitterlab: %s\n", error->message.c_str());
        return read_failure_status(error->failure);
    }
    const CaptureFacts& contents = listing.facts;
    const std::vector<StreamSummary>& streams = listing.streams;
    // Comes before the check for no streams, so that a file whose packets were all skipped still
    // says why.
    print_skipped(args.file, contents, streams);
    // This holds with --json too: stdout stays empty and the exit status tells the caller, so the
    // printers below always get at least one stream.
    if (streams.empty()) {
        std::fprintf(stderr, "jitterlab: %s: %s\n", args.file.c_str(), no_stream_text(contents).c_str());
        return JL_EXIT_NO_STREAM;
    }
    if (args.json) print_json(args.file, contents, streams);
    else print_table(args.file, contents, streams);
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_streams_command(CLI::App& jitterlab) {
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. The arguments therefore live on the heap, and the returned callback holds a shared
    // pointer that keeps them alive until the command has run.
    auto args = std::make_shared<StreamsArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "streams", "List the RTP streams of a capture (pcap, pcapng) or an RTP-dump file");
    app->add_option("FILE", args->file, "capture or RTP-dump file")->required();
    app->add_flag("--json", args->json, "one JSON object per stream, units in the field names");
    // The arguments are read when the callback is called, not here, where they still hold their
    // defaults. It must not be called before parsing.
    return {app, [args] { return run_streams(*args); }};
}
