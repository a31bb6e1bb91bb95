// One stream of a capture written as an RTP-dump file that the replay reads
// whole and right: the stream's packets of its AMR payload type in capture
// order, each with a bare 12-byte RTP header and an octet-aligned AMR-NB or
// AMR-WB payload of at most 528 bytes in all (jitterplay reads AMR-NB ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "capture/endpoint.h"
#include "capture/stream_table.h"

// Every criterion given must hold. address and port match either end.
struct StreamSelection {
    std::optional<std::uint32_t> ssrc;
    std::optional<Endpoint> address;  // port ignored
    std::optional<std::uint16_t> port;
    std::optional<Endpoint> source;
    std::optional<Endpoint> destination;
    std::optional<int> payload_type;  // the stream's main payload type
};

std::vector<std::size_t> select_streams(const std::vector<StreamSummary>& streams, const StreamSelection& selection);
// The criteria of the selection that a stream's key alone settles (all but the payload type).
bool stream_key_matches(const StreamKey& key, const StreamSelection& selection);

enum class PayloadChoice { AUTO, OCTET_ALIGNED, BANDWIDTH_EFFICIENT };
// AUTO: as the stream's SIDs show (sid_mode_reading of its counts).
enum class SidModeOrder { AUTO, AS_WRITTEN, LSB_FIRST };
// REBASE: timestamps unwrapped and moved to start at REBASED_FIRST_TIMESTAMP,
// packets far from the stream's run (capture/timestamp_run.h) left out; a
// run of 2^31 ticks or more (74 hours at 8 kHz) is refused.
enum class TimestampChoice { AS_WRITTEN, REBASE };
constexpr std::uint32_t REBASED_FIRST_TIMESTAMP = 0;

struct ExtractOptions {
    PayloadChoice payload = PayloadChoice::AUTO;
    SidModeOrder sid_mode_order = SidModeOrder::AUTO;  // LSB_FIRST: reverse every SID's mode bits
    TimestampChoice timestamps = TimestampChoice::AS_WRITTEN;
    std::string capture_name;  // the capture's file name, for the file's stream note
};

struct ExtractResult {
    std::vector<std::uint8_t> file;  // the whole RTP-dump file
    bool bandwidth_efficient = false;
    const AmrFrameFacts* family = nullptr;  // AMR-NB or AMR-WB
    std::string title_address;
    std::uint16_t title_port = 0;
    bool address_stand_in = false;      // an IPv6 address too long for the title
    std::uint64_t packets_written = 0;
    std::uint64_t packets_split = 0;    // packets above 528 bytes, each written as several
    std::uint64_t other_payload_types = 0;  // packets of another payload type, left out
    std::uint64_t unfit_payloads = 0;   // payloads not in the chosen format, left out
    std::uint64_t first_unfit_packet = 0;
    std::uint64_t sids_rewritten = 0;
    SidModeCounts sids;  // with the SID mode order AUTO: the stream's SIDs in the format written
    SidModeReading sid_reading = SidModeReading::AS_WRITTEN;  // what they show
    bool timestamps_rebased = false;
    std::uint64_t outliers_left_out = 0;  // packets far from the run, with REBASE
    std::uint64_t first_outlier_left_out = 0;
    std::uint64_t headers_trimmed = 0;  // packets whose CSRC list, extension or padding was removed
};

struct ExtractRefusal {
    std::string message;
};

// Builds the RTP-dump file of one stream, ending in its stream note (the
// capture, SSRC, source, destination, payload type and format, codec;
// input/rtpdump_stream_note.h); a refusal when the stream cannot be
// written as octet-aligned AMR-NB or AMR-WB (interleaved, frame CRCs, a
// format that cannot be told, packets cut by the snapshot length).
std::optional<ExtractRefusal> extract_stream(const CaptureContents& contents, const StreamSummary& stream,
                                             const ExtractOptions& options, ExtractResult* result);

// The title text an address stands as in an RTP-dump file: dotted IPv4 (an
// IPv4-mapped IPv6 address too), IPv6 text when it fits 15 characters, else
// "::" (unspecified). The file header's 32-bit address is 0 for IPv6.
std::string rtpdump_title_address(const Endpoint& endpoint, bool* stand_in);
