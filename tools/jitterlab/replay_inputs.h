// The streams that sweep and report replay from one input: an RTP-dump
// trace as it is, or AMR streams of a capture (pcap, pcapng), each written
// by extract's own code (the same normalising and refusals) into memory and
// read back as a trace. Every stream carries its identity, as sweep records
// name it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "capture/extraction.h"
#include "capture/stream_table.h"
#include "command_files.h"
#include "engine/trace.h"
#include "input/rtpdump_stream_note.h"
#include "sweep/sweep_format.h"

// A capture's streams that sweep takes without a selection: AMR in some
// payload format (refusals included) with at least this many packets.
constexpr std::uint64_t CAPTURE_MIN_STREAM_PACKETS = 50;
// The memory a capture's packets may take while its streams wait for their
// turn (a stream larger than this is read alone): 256 MiB, about 200 calls
// of 5 minutes a pass over the file.
constexpr std::uint64_t CAPTURE_MEMORY_DEFAULT = std::uint64_t{256} << 20;

// The selection options of extract, sweep and report, as given.
struct StreamSelectionArguments {
    std::string ssrc, address, source, destination;
    int port = -1;
    int payload_type = -1;
    bool given() const;
};

void add_selection_options(CLI::App* app, StreamSelectionArguments* arguments);

// The selection; a usage error text ("--ssrc 12x: not a 32-bit number") when a value is bad.
std::optional<std::string> selection_of(const StreamSelectionArguments& arguments, StreamSelection* selection);

struct ReplayStream {
    StreamIdentity identity;
    int status = 0;     // JL_EXIT_OK, or why the stream cannot be replayed
    std::string error;  // that reason, without the stream's name in front
    Trace trace;
    std::optional<StreamNote> note;  // what the trace's stream note (or the extraction's) says
    // A capture's stream: its figures and timestamp facts from the capture's
    // own times, as `jitterlab streams` gives them for the capture.
    std::optional<StreamFigures> capture_figures;
    TimestampFacts capture_timestamps;
    // A capture's stream: the packets of payload types other than its main
    // one, which extract leaves out (payload type: packets).
    std::map<int, std::uint64_t> left_out_payload_types;
};

enum class StreamsWanted { EVERY, ONE };

// What an input as a whole gave when it gives no stream: its status and
// message (naming the input), and the streams listed after the message.
struct InputFailure {
    bool capture = false;  // the input is a capture
    int status = 0;
    std::string message;
    std::vector<std::string> listing;
    bool several = false;  // several streams where ONE was wanted
};

// Reads the input at path ("-": standard input) and passes each of its
// streams to take, in capture order, one held at a time. A capture gives the
// streams the selection picks (with selection_given), else every stream of
// CAPTURE_MIN_STREAM_PACKETS packets or more whose payloads read as AMR in
// some format; ONE refuses several (listing them, naming how to pick). A
// regular file is read again for each group of streams whose packets fit
// capture_memory bytes (capture/capture_streams.h). A trace refuses a
// selection. false with *failure set when the input gives no stream at all,
// or when a later pass fails after streams were taken; *skipped counts the
// capture's streams left out. A codec other than AUTO is required of every
// stream (a stream of the other is given with its refusal, naming the packet).
bool for_each_replay_stream(const std::string& path, const StreamSelection& selection, bool selection_given,
                            StreamsWanted wanted, const std::function<void(ReplayStream& stream)>& take,
                            InputFailure* failure, std::uint64_t* skipped,
                            std::uint64_t capture_memory = CAPTURE_MEMORY_DEFAULT,
                            CodecChoice codec = CodecChoice::AUTO);

// The one stream that a replay or a report takes of the input at path: the
// trace, or the capture's stream that the selection arguments pick (codec as
// for_each_replay_stream). JL_EXIT_OK with *stream, or the status with
// *failure saying why (a capture's stream named by its identity).
int one_replay_stream(const std::string& path, const StreamSelectionArguments& arguments, CodecChoice codec,
                      ReplayStream* stream, InputFailure* failure);

// Says a failure on standard error as command ("jitterlab report") says its
// messages: the message, then the streams listed, one a line.
void print_input_failure(const char* command, const InputFailure& failure);

// What the figures of a replay of the stream do not show, one warning a
// line: RTP timestamps that wrap past 2^32 (a capture's stream as `jitterlab
// streams` finds it, a trace from its own packets; the replay compares them
// as plain 32-bit numbers, as jitterplay does, so its figures past the wrap
// are an artefact of it), and a capture's packets of other payload types
// left out (a codec changed mid-call, telephone events).
std::vector<std::string> replay_stream_warnings(const ReplayStream& stream);
