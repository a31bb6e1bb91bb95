/*
 * Turns a path on the command line into replayable streams, handing them one at a time to a
 * callback. The first four bytes decide the route: a capture is listed, filtered and extracted
 * stream by stream, and anything else is loaded as one trace. Failures travel two ways: a problem
 * with the whole input fills InputFailure and returns false, while a capture stream that cannot be
 * replayed still reaches the callback, carrying its own status and error. The single-stream entry
 * point folds the second kind into the first, so its callers check one result. Selection texts
 * must be parsed before the input is opened, and warnings are worked out afterwards from the
 * finished stream.
 */
#include "replay_inputs.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture_streams.h"
#include "capture/endpoint.h"
#include "capture_text.h"
#include "command_files.h"
#include "exit_status.h"
#include "files/input_file.h"
#include "input/rtpdump_stream_note.h"
#include "number_options.h"
#include "options/number_text.h"
#include "report/trace_stream_figures.h"

// Port 0 and payload type 0 are values a user can give, so the two numbers count as given from 0
// up and -1 stands for absent; the texts are absent when empty.
bool StreamSelectionArguments::given() const {
    return !ssrc.empty() || !address.empty() || !source.empty() || !destination.empty() || port >= 0 ||
           payload_type >= 0;
}

// The options write straight into *a while the command line is parsed, so it must outlive the
// parsing. Only the two numbers are range-checked here; the four texts are stored as typed and
// judged later by selection_of.
void add_selection_options(CLI::App* app, StreamSelectionArguments* a) {
    app->add_option("--ssrc", a->ssrc, "the stream's SSRC (decimal, or hexadecimal with 0x)");
    app->add_option("--address", a->address, "an address at either end of the stream");
    app->add_option("--port", a->port, "a UDP port at either end of the stream")->check(whole_number_within(0, 65535));
    app->add_option("--source", a->source, "the stream's source, ADDR:PORT ([ADDR]:PORT for IPv6)");
    app->add_option("--destination", a->destination, "the stream's destination, ADDR:PORT");
    app->add_option("--payload-type", a->payload_type, "the stream's RTP payload type")->check(whole_number_within(0, 127));
}

// Fills only the fields whose option was given and leaves the others of *sel as they were. It
// stops at the first bad value, so after an error *sel may be partly filled and must not be used.
std::optional<std::string> selection_of(const StreamSelectionArguments& a, StreamSelection* sel) {
    if (!a.ssrc.empty()) {
        char* end = nullptr;
        // Base 0 lets a 0x prefix choose hexadecimal. A number too large for 64 bits comes back as
        // the largest unsigned long long, so the 32-bit bound below refuses it too. The minus sign
        // needs its own test because strtoull accepts it and negates: -18446744073709551615 would
        // read as 1.
        const unsigned long long value = std::strtoull(a.ssrc.c_str(), &end, 0);
        if (*end != '\0' || value > 0xFFFFFFFFull || a.ssrc[0] == '-') return "--ssrc " + a.ssrc + ": not a 32-bit number";
        sel->ssrc = static_cast<std::uint32_t>(value);
    }
    if (!a.address.empty()) {
        sel->address = parse_address(a.address);
        if (!sel->address) return "--address " + a.address + ": not an IPv4 or IPv6 address";
    }
    // The cast loses nothing for a parsed option, whose check has already held it to 0 to 65535.
    if (a.port >= 0) sel->port = static_cast<std::uint16_t>(a.port);
    if (!a.source.empty()) {
        sel->source = parse_endpoint(a.source);
        if (!sel->source) return "--source " + a.source + ": not ADDR:PORT (IPv6 as [ADDR]:PORT)";
    }
    if (!a.destination.empty()) {
        sel->destination = parse_endpoint(a.destination);
        if (!sel->destination) return "--destination " + a.destination + ": not ADDR:PORT (IPv6 as [ADDR]:PORT)";
    }
    if (a.payload_type >= 0) sel->payload_type = a.payload_type;
    return std::nullopt;
}

namespace {

// pcap (either byte order, micro- or nanosecond times) and pcapng.
bool capture_magic(const unsigned char m[4]) {
    static const unsigned char MAGICS[][4] = {{0xD4, 0xC3, 0xB2, 0xA1}, {0xA1, 0xB2, 0xC3, 0xD4}, {0x4D, 0x3C, 0xB2, 0xA1},
                                              {0xA1, 0xB2, 0x3C, 0x4D}, {0x0A, 0x0D, 0x0D, 0x0A}};
    for (const auto& magic : MAGICS)
        if (std::memcmp(m, magic, 4) == 0) return true;
    return false;
}

std::string file_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }  // npos + 1: all

// An RTP-dump trace: the stream its note names, else what its title says.
bool trace_stream(const std::string& path, InputFile* input, bool selection_given, CodecChoice codec,
                  const std::function<void(ReplayStream&)>& take, InputFailure* failure) {
    if (selection_given) {
        *failure = {false, JL_EXIT_USAGE,
                    path + ": an RTP-dump trace is replayed whole; the selection options pick streams of a capture "
                           "(`jitterlab extract` writes one stream of a trace)",
                    {}};
        return false;
    }
    // From here on a failure leaves through *failure and take is not called, so a trace that
    // reaches the callback has loaded and settled its codec.
    ReplayStream s;
    s.identity.trace = path;
    if (const int status = load_replay_trace(path, input, &s.trace, &failure->message, codec); status != JL_EXIT_OK) {
        failure->status = status;
        return false;
    }
    s.identity.codec = s.trace.codec->name;
    // The title's address and port are the fallback; a destination in the stream note replaces
    // them below.
    s.identity.destination = s.trace.title_address + ":" + std::to_string(s.trace.title_port);
    // The note is read again from the file: only a regular file can be.
    struct stat st {};
    StreamNote note;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && rtpdump_read_stream_note(path.c_str(), &note)) {
        s.note = note;
        s.identity.ssrc = note.ssrc;
        s.identity.capture = stream_note_value(note, "capture");
        s.identity.source = stream_note_value(note, "source");
        if (const std::string d = stream_note_value(note, "destination"); !d.empty()) s.identity.destination = d;
        const std::string pt = stream_note_value(note, "payload type");
        // Digits only, and three at most, so std::stoi can neither throw nor overflow. Any other
        // text leaves the payload type unset instead of failing the trace.
        if (!pt.empty() && pt.find_first_not_of("0123456789") == std::string::npos && pt.size() <= 3)
            s.identity.payload_type = std::stoi(pt);
    }
    take(s);
    return true;
}

// One chosen stream of a capture written by extract's code and read back as a trace.
ReplayStream replay_stream_of(const std::string& path, const StreamSummary& summary, const CaptureContents& packets,
                              CodecChoice required) {
    // Whatever goes wrong here is recorded in s.status and s.error and the stream is still
    // returned, so one bad stream does not stop the others of the capture.
    ReplayStream s;
    StreamIdentity& id = s.identity;
    id.capture = path;
    id.ssrc = summary.key.ssrc;
    if (summary.key.source.family != 0) id.source = endpoint_text(summary.key.source);
    id.destination = endpoint_text(summary.key.destination);
    id.payload_type = summary.payload_type;
    // The codec guessed from the payloads names the stream if extraction refuses it; a successful
    // extraction replaces it with the family it found.
    id.codec = family_of_guess(summary.guess).name;
    s.capture_figures = summary.figures;
    s.capture_timestamps = summary.timestamps;
    // Starts from the packet counts of every payload type and drops the main one: with 96: 3000
    // and 101: 12, and 96 as the main type, {101: 12} remains.
    s.left_out_payload_types = summary.payload_types;
    s.left_out_payload_types.erase(summary.payload_type);
    ExtractOptions options;
    options.capture_name = file_name(path);
    ExtractResult result;
    if (auto refusal = extract_stream(packets, summary, options, &result)) {
        s.status = JL_EXIT_DATAERR;
        s.error = refusal->message;
        return s;
    }
    id.codec = result.family->name;
    std::string message;
    // The stream reads result.file's own memory, not a copy, so result must stay alive and
    // unchanged until the fclose below.
    std::FILE* file = fmemopen(result.file.data(), result.file.size(), "rb");
    if (file == nullptr || !trace_read(file, &s.trace, &message)) {
        s.status = JL_EXIT_SOFTWARE;
        s.error = "the extracted stream does not read back as a trace: " + message;
    } else {
        // A codec the caller requires wins over the one extraction found, so a stream of the other
        // codec is checked against the requirement and not silently accepted.
        const CodecChoice codec = required != CodecChoice::AUTO             ? required
                                  : result.family == &AMR_WB_FRAMES ? CodecChoice::AMR_WB
                                                                    : CodecChoice::AMR_NB;
        s.status = settle_trace_codec(id.name(), &s.trace, codec, &message, false);
        // Cuts everything through the first ": ", because error is kept without the stream's name;
        // one_replay_stream puts the name in front again.
        if (s.status != JL_EXIT_OK) s.error = message.substr(message.find(": ") + 2);
        StreamNote note;
        // trace_read has moved the position on, and the note is looked for from the start of the
        // file.
        std::rewind(file);
        if (rtpdump_read_stream_note(file, &note)) s.note = note;
    }
    if (file != nullptr) std::fclose(file);
    return s;
}

bool capture_streams(const std::string& path, InputFile* input, const StreamSelection& selection, bool given,
                     StreamsWanted wanted, std::uint64_t capture_memory, CodecChoice codec,
                     const std::function<void(ReplayStream&)>& take, InputFailure* failure, std::uint64_t* skipped) {
    // Both are declared out here because the callbacks share them: the second fills chosen, the
    // third uses it to turn its running number k into an index of listing.streams, and the
    // messages after the pass read both.
    CaptureListing listing;
    std::vector<std::size_t> chosen;
    const auto error = for_each_capture_stream(
        path, input, [&](const StreamKey& key) { return !given || stream_key_matches(key, selection); },
        [&](const CaptureListing& l) {
            if (given) {
                chosen = select_streams(l.streams, selection);
            } else {
                for (std::size_t i = 0; i < l.streams.size(); ++i)
                    if (l.streams[i].guess != PayloadGuess::OTHER && l.streams[i].packets >= CAPTURE_MIN_STREAM_PACKETS)
                        chosen.push_back(i);
            }
            // When ONE is wanted and the count is not one, no stream is asked for, so take is
            // never called. chosen keeps the real picks, which the messages below need to tell
            // none from several.
            return wanted == StreamsWanted::ONE && chosen.size() != 1 ? std::vector<std::size_t>{} : chosen;
        },
        capture_memory, &listing, [&](std::size_t k, CaptureContents& packets) {
            ReplayStream s = replay_stream_of(path, listing.streams[chosen[k]], packets, codec);
            // The stream now holds its own trace, so the packets are released before take, which
            // may run a long replay.
            packets = CaptureContents{};
            take(s);
        });
    // A read failure can come after some streams were already taken; the caller keeps those and
    // still gets false. *skipped then stays at 0.
    if (error) {
        *failure = {true, read_failure_status(error->failure), error->message, {}};
        return false;
    }
    const std::vector<StreamSummary>& streams = listing.streams;
    *skipped = streams.size() - chosen.size();
    const auto fail = [&](const std::string& message, bool chosen_only) {
        *failure = {true, JL_EXIT_NO_STREAM, path + ": " + message, {}};
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (!chosen_only || std::find(chosen.begin(), chosen.end(), i) != chosen.end())
                failure->listing.push_back(stream_line(streams[i]));
        return false;
    };
    if (streams.empty()) return fail(no_stream_text(listing.facts), false);
    if (chosen.empty() && given) return fail("no stream matches the selection; the streams are:", false);
    if (chosen.empty())
        return fail("no AMR stream of " + std::to_string(CAPTURE_MIN_STREAM_PACKETS) +
                        " packets or more (--ssrc and the other selection options pick any stream); the streams are:",
                    false);
    // fail assigns the whole of *failure, so several has to be set after it. Only the chosen
    // streams are listed here, since the user has to pick among those.
    if (wanted == StreamsWanted::ONE && chosen.size() > 1) {
        fail(std::to_string(chosen.size()) +
                 (given ? " streams match the selection; narrow it" : " AMR streams; pick one") +
                 " with --ssrc, --source, --destination or --payload-type:",
             true);
        failure->several = true;
        return false;
    }
    return true;
}

}  // namespace

bool for_each_replay_stream(const std::string& path, const StreamSelection& selection, bool selection_given,
                            StreamsWanted wanted, const std::function<void(ReplayStream& stream)>& take,
                            InputFailure* failure, std::uint64_t* skipped, std::uint64_t capture_memory,
                            CodecChoice codec) {
    *skipped = 0;
    InputFile input;
    if (auto error = open_input(path, &input)) {
        *failure = {false, JL_EXIT_NOINPUT, *error, {}};
        return false;
    }
    unsigned char magic[4] = {};
    // The bytes are peeked because the same input is then handed to either reader. An input
    // shorter than four bytes is treated as a trace.
    if (peek_input(&input, magic, sizeof magic) == sizeof magic && capture_magic(magic))
        return capture_streams(path, &input, selection, selection_given, wanted, capture_memory, codec, take, failure,
                               skipped);
    return trace_stream(path, &input, selection_given, codec, take, failure);
}

int one_replay_stream(const std::string& path, const StreamSelectionArguments& arguments, CodecChoice codec,
                      ReplayStream* stream, InputFailure* failure) {
    StreamSelection selection;
    if (auto bad = selection_of(arguments, &selection)) {
        *failure = {false, JL_EXIT_USAGE, *bad, {}};
        return failure->status;
    }
    std::uint64_t skipped = 0;
    if (!for_each_replay_stream(path, selection, arguments.given(), StreamsWanted::ONE,
                                [stream](ReplayStream& s) { *stream = std::move(s); }, failure, &skipped,
                                CAPTURE_MEMORY_DEFAULT, codec))
        return failure->status;
    // Only a capture's stream can arrive with a bad status, as a trace that fails to load never
    // reaches the callback; hence the true for capture.
    if (stream->status != JL_EXIT_OK) {
        *failure = {true, stream->status, stream->identity.name() + ": " + stream->error, {}};
        return failure->status;
    }
    return JL_EXIT_OK;
}

void print_input_failure(const char* command, const InputFailure& failure) {
    std::fprintf(stderr, "%s: %s\n", command, failure.message.c_str());
    for (const std::string& line : failure.listing) std::fprintf(stderr, "  %s\n", line.c_str());
}

std::vector<std::string> replay_stream_warnings(const ReplayStream& stream) {
    std::vector<std::string> warnings;
    // The timestamp facts, each worded as streams and extract word it.
    StreamSummary wraps, outliers;
    // replay_stream_of sets capture_figures for each capture stream and trace_stream never does,
    // so its presence tells the two apart.
    if (stream.capture_figures) {
        wraps.timestamps.wraps = stream.capture_timestamps.wraps;
        wraps.timestamps.first_wrap_packet = stream.capture_timestamps.first_wrap_packet;
        outliers.timestamps.outliers = stream.capture_timestamps.outliers;
        outliers.timestamps.first_outlier_packet = stream.capture_timestamps.first_outlier_packet;
        outliers.timestamps.first_outlier_ms = stream.capture_timestamps.first_outlier_ms;
    } else {
        const TimestampRun run = trace_stream_figures(stream.trace).run;
        wraps.timestamps.wraps = run.wraps;
        wraps.timestamps.first_wrap_packet = run.first_wrap_packet;
        outliers.timestamps.outliers = run.outliers;
        outliers.timestamps.first_outlier_packet = run.first_outlier_packet;
        outliers.timestamps.first_outlier_ms = run.first_outlier_ms;
    }
    if (wraps.timestamps.wraps != 0)
        warnings.push_back("warning: " + timestamp_notes(wraps).front() +
                           ": the replay compares timestamps as plain 32-bit numbers, as jitterplay does, so the "
                           "frames past it count as late or never come due; `jitterlab extract --timestamps "
                           "rebase` writes the stream without it");
    if (outliers.timestamps.outliers != 0)
        warnings.push_back("warning: " + timestamp_notes(outliers).front() +
                           ": the replay plays their frames as jitterplay does, late or never due (a sender that "
                           "restarted its timestamps?); `jitterlab extract --timestamps rebase` leaves them out");
    if (!stream.left_out_payload_types.empty()) {
        std::string counts;
        std::uint64_t total = 0;
        // The map runs in order of payload type: {13: 40, 101: 12} gives "40 of PT 13, 12 of PT
        // 101" and a total of 52.
        for (const auto& [type, packets] : stream.left_out_payload_types) {
            counts += (counts.empty() ? "" : ", ") + std::to_string(packets) + " of PT " + std::to_string(type);
            total += packets;
        }
        warnings.push_back("warning: " + std::to_string(total) + " packets of payload types other than the stream's " +
                           std::to_string(stream.identity.payload_type.value_or(-1)) + " left out (" + counts +
                           "): the replay holds none of their frames");
    }
    return warnings;
}
