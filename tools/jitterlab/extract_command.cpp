// jitterlab extract FILE -o OUT.rtpdump: one stream of a capture or an
// RTP-dump file, written as an RTP-dump file that jitterplay reads whole.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/capture_file.h"
#include "capture/capture_streams.h"
#include "capture/extraction.h"
#include "capture/stream_table.h"
#include "capture/timestamp_run.h"
#include "capture_text.h"
#include "commands.h"
#include "exit_status.h"
#include "command_files.h"
#include "files/output_file.h"
#include "number_options.h"
#include "options/number_text.h"
#include "replay_inputs.h"

namespace {

// The text options stay as the words typed; run_extract turns them into enums. The initial values
// double as the defaults the help prints, because capture_default_str reads them, so each must be
// a word its IsMember check accepts.
struct ExtractArguments {
    std::string file;
    std::string output;
    StreamSelectionArguments selection;
    std::string payload = "auto";
    std::string sid_mode_order = "auto";
    std::string timestamps = "as-written";
};

// Hands back the status so that a caller can complain and leave in one return statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "jitterlab extract: %s\n", message.c_str());
    return JL_EXIT_USAGE;
}

// Prints one note at most. A reversal chosen by auto comes with the evidence for it, one asked for
// by option gets just its count, and mixed evidence under auto explains why the bits were kept.
void print_sid_notes(const ExtractOptions& options, const ExtractResult& result) {
    // agree_as_written also counts the SIDs that agree in both orders, so the mixed note subtracts
    // agree_both_ways: 10 as written with 4 both ways are reported as 6 that agree only as
    // written.
    const SidModeCounts& c = result.sids;
    if (result.sids_rewritten != 0 && options.sid_mode_order == SidModeOrder::AUTO)
        std::fprintf(stderr,
                     "  the mode bits of %" PRIu64 " SID frames were reversed: the stream's SIDs agree with the speech "
                     "before them only read least significant bit first (%" PRIu64 " of %" PRIu64
                     "); --sid-mode-order as-written keeps them\n",
                     result.sids_rewritten, c.agree_reversed_only, c.sids);
    else if (result.sids_rewritten != 0)
        std::fprintf(stderr, "  the mode bits of %" PRIu64 " SID frames were reversed\n", result.sids_rewritten);
    else if (options.sid_mode_order == SidModeOrder::AUTO && result.sid_reading == SidModeReading::MIXED)
        std::fprintf(stderr,
                     "  the SID mode bits were kept as written: %" PRIu64 " SIDs agree with the speech before them "
                     "only as written, %" PRIu64 " only read least significant bit first\n",
                     c.agree_as_written - c.agree_both_ways, c.agree_reversed_only);
}

void print_timestamp_notes(const ExtractOptions& options, const StreamSummary& stream, const ExtractResult& result) {
    if (options.timestamps == TimestampChoice::REBASE) {
        std::fprintf(stderr, "  RTP timestamps rebased to start at %" PRIu32 "%s\n", REBASED_FIRST_TIMESTAMP,
                     stream.timestamps.wraps != 0 ? ", without the wrap past 2^32" : "");
        // The bound is kept in milliseconds and printed by integer division, so a bound that is
        // not a multiple of 1000 would show rounded down.
        if (result.outliers_left_out != 0)
            std::fprintf(stderr,
                         "  %" PRIu64 " packets left out whose RTP timestamps lie more than %" PRId64
                         " s from the stream's run (first: packet %" PRIu64 ")\n",
                         result.outliers_left_out, TIMESTAMP_OUTLIER_BOUND_MS / 1000, result.first_outlier_left_out);
        // The warnings below describe the timestamps as the capture holds them and recommend
        // rebase, which would mislead once the output has been rebased.
        return;
    }
    for (const std::string& note : timestamp_notes(stream))
        std::fprintf(stderr, "  warning: %s; --timestamps rebase mends it\n", note.c_str());
}

int run_extract(const ExtractArguments& a) {
    StreamSelection selection;
    // Checked before the file is opened, so a bad selection gives the usage status whatever state
    // the input is in.
    if (auto bad = selection_of(a.selection, &selection)) return usage(*bad);
    ExtractOptions options;
    // The command line admits three words here, so the last branch means "auto". A word added to
    // the IsMember list without a branch here would silently act as auto; the same holds for the
    // SID order below, while timestamps fall back to as-written.
    options.payload = a.payload == "octet-aligned"          ? PayloadChoice::OCTET_ALIGNED
                      : a.payload == "bandwidth-efficient" ? PayloadChoice::BANDWIDTH_EFFICIENT
                                                           : PayloadChoice::AUTO;
    options.sid_mode_order = a.sid_mode_order == "lsb-first"    ? SidModeOrder::LSB_FIRST
                             : a.sid_mode_order == "as-written" ? SidModeOrder::AS_WRITTEN
                                                                : SidModeOrder::AUTO;
    options.timestamps = a.timestamps == "rebase" ? TimestampChoice::REBASE : TimestampChoice::AS_WRITTEN;
    options.capture_name = a.file.substr(a.file.find_last_of('/') + 1);  // npos + 1: the whole name

    CaptureListing listing;
    std::vector<std::size_t> chosen;
    std::vector<CaptureContents> packets;
    // One call does both the listing and the loading. The first callback tells which stream keys
    // match the selection; the second sees the listing and answers with the indices of the streams
    // whose packets are wanted. It also leaves its matches in chosen, which the code after the
    // call depends on.
    const auto error = read_capture_streams(
        a.file, [&selection](const StreamKey& key) { return stream_key_matches(key, selection); },
        [&](const CaptureListing& l) {
            // chosen keeps every match, even when several make the callback return an empty list:
            // no packets are asked for when the command is going to refuse, but the message below
            // still needs to know which streams matched.
            chosen = select_streams(l.streams, selection);
            return chosen.size() == 1 ? chosen : std::vector<std::size_t>{};
        },
        &listing, &packets);
    // Must come before the look at chosen: after a failed read it may still be empty, which would
    // be reported as a selection without a match.
    if (error) {
        std::fprintf(stderr, "jitterlab: %s\n", error->message.c_str());
        return read_failure_status(error->failure);
    }
    const std::vector<StreamSummary>& streams = listing.streams;
    // Three cases share one status: the input has no streams, none matches, or several do. The
    // last two are followed by a list to choose from.
    if (chosen.size() != 1) {
        if (streams.empty())
            std::fprintf(stderr, "jitterlab: %s: %s\n", a.file.c_str(), no_stream_text(listing.facts).c_str());
        else if (chosen.empty())
            std::fprintf(stderr, "jitterlab: %s: no stream matches the selection; the streams are:\n", a.file.c_str());
        else
            std::fprintf(stderr,
                         "jitterlab: %s: %zu streams match the selection; narrow it with --ssrc, --source, "
                         "--destination or --payload-type:\n",
                         a.file.c_str(), chosen.size());
        // With no match every stream is listed; with several, just those that matched. If chosen
        // is {0, 2} out of four streams, the first and third are printed.
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const bool listed = chosen.empty() || std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            if (listed) std::fprintf(stderr, "  %s\n", stream_line(streams[i]).c_str());
        }
        return JL_EXIT_NO_STREAM;
    }
    // The indices in chosen were taken from the listing the callback saw and are used here on
    // listing.streams, so both must have the same order. Exactly one index was asked for, hence
    // the front of packets belongs to this stream.
    const StreamSummary& stream = streams[chosen.front()];
    const CaptureContents& contents = packets.front();
    ExtractResult result;
    // The whole output is built in result.file before anything is opened for writing, so a refused
    // stream leaves an existing output file untouched.
    if (auto refusal = extract_stream(contents, stream, options, &result)) {
        std::fprintf(stderr, "jitterlab: %s: SSRC 0x%08" PRIx32 ": %s\n", a.file.c_str(), stream.key.ssrc,
                     refusal->message.c_str());
        return JL_EXIT_DATAERR;
    }
    // The input's path goes along so that an output naming the same file is refused rather than
    // overwriting the capture.
    if (auto problem = write_output(a.output, {a.file}, result.file.data(), result.file.size())) {
        std::fprintf(stderr, "jitterlab: %s\n", problem->message.c_str());
        return output_problem_status(*problem);
    }

    // This and all the notes after it go to standard error, since with "-o -" standard output
    // carries the RTP-dump bytes.
    std::fprintf(stderr, "jitterlab: %s: %s -> %s: %" PRIu64 " packets written (%s %s)\n", a.file.c_str(),
                 stream_line(stream).c_str(), a.output == "-" ? "standard output" : a.output.c_str(),
                 result.packets_written, result.family->name,
                 result.bandwidth_efficient ? "bandwidth-efficient rewritten as octet-aligned" : "octet-aligned");
    // The family is recognised by the address of its table, not by its name; a copy of the table
    // would not compare equal.
    if (result.family == &AMR_WB_FRAMES)
        std::fprintf(stderr, "  AMR-WB: jitterplay decodes AMR-NB only; 'jitterlab replay' replays it\n");
    if (result.address_stand_in)
        std::fprintf(stderr, "  the title holds \"::\" in place of %s, which is longer than 15 characters\n",
                     endpoint_address_text(stream.key.destination).c_str());
    if (result.packets_split != 0)
        std::fprintf(stderr, "  %" PRIu64 " packets above 528 bytes were split\n", result.packets_split);
    if (result.headers_trimmed != 0)
        std::fprintf(stderr, "  %" PRIu64 " packets lost their CSRC list, header extension or padding\n",
                     result.headers_trimmed);
    if (result.other_payload_types != 0)
        std::fprintf(stderr, "  %" PRIu64 " packets of other payload types were left out\n", result.other_payload_types);
    if (result.unfit_payloads != 0)
        std::fprintf(stderr, "  %" PRIu64 " packets whose payload is not %s in that format were left out (first: packet %" PRIu64 ")\n",
                     result.unfit_payloads, result.family->name, result.first_unfit_packet);
    print_sid_notes(options, result);
    print_timestamp_notes(options, stream, result);
    return JL_EXIT_OK;
}

}  // namespace

// The options are bound to fields of *a and filled in during parsing, after this function has
// returned. The returned closure holds a copy of the shared pointer, so the JitterlabCommand has
// to be kept until parsing and the run are over.
JitterlabCommand add_extract_command(CLI::App& jitterlab) {
    auto a = std::make_shared<ExtractArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "extract", "Write one RTP stream (AMR-NB or AMR-WB) of a capture or an RTP-dump file as an RTP-dump file "
                   "for jitterplay (AMR-NB) and jitterlab");
    app->add_option("FILE", a->file, "capture (pcap, pcapng) or RTP-dump file")->required();
    app->add_option("-o,--output", a->output, "the RTP-dump file to write (- for standard output)")->required();
    add_selection_options(app, &a->selection);
    app->add_option("--payload", a->payload, "AMR payload format of the stream")
        ->check(CLI::IsMember({"auto", "octet-aligned", "bandwidth-efficient"}))
        ->capture_default_str();
    app->add_option("--sid-mode-order", a->sid_mode_order,
                    "bit order of the SID mode indication as the sender wrote it: auto reverses the bits of a "
                    "stream whose SIDs agree with the speech before them only read least significant bit first "
                    "(opencore-family encoders: ffmpeg, GStreamer), as-written keeps the bytes, lsb-first "
                    "reverses the bits into the order jitterplay reads")
        ->check(CLI::IsMember({"auto", "as-written", "lsb-first"}))
        ->capture_default_str();
    // The bound in the help is computed from the same constant as the note in
    // print_timestamp_notes, so the two cannot drift apart.
    app->add_option("--timestamps", a->timestamps,
                    "RTP timestamps: as-written keeps them (a warning names a wrap past 2^32 or packets far from "
                    "the stream's run), rebase writes them from 0 with the wrap undone and leaves out packets "
                    "whose timestamps lie more than " + std::to_string(TIMESTAMP_OUTLIER_BOUND_MS / 1000) +
                        " s from the stream's run")
        ->check(CLI::IsMember({"as-written", "rebase"}))
        ->capture_default_str();
    return {app, [a] { return run_extract(*a); }};
}
