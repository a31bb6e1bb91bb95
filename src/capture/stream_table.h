// The RTP streams of a capture (by SSRC and the 5-tuple) and what each holds:
// counts, times, sequence gaps, the payload format, SID mode-bit order, the
// standard figures. The streams are summarised as the packets go by, each
// in running figures whose size does not grow with its packets (but for a
// bit per sequence number and the groups of capture/timestamp_run.h).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/capture_file.h"
#include "capture/endpoint.h"
#include "capture/stream_figures.h"
#include "input/amr_frame_facts.h"

enum class PayloadGuess {
    AMR_NB_OCTET_ALIGNED,
    AMR_NB_BANDWIDTH_EFFICIENT,
    AMR_WB_OCTET_ALIGNED,
    AMR_WB_BANDWIDTH_EFFICIENT,
    AMR_NB_INTERLEAVED,
    AMR_NB_FRAME_CRC,
    AMBIGUOUS,  // the payloads fit more than one of the above
    OTHER,
};

// "amr-nb-octet-aligned", ..., "ambiguous", "other".
const char* payload_guess_name(PayloadGuess guess);

struct StreamKey {
    std::uint32_t ssrc;
    Endpoint source;
    Endpoint destination;
    auto operator<=>(const StreamKey&) const = default;
};

// SID frames of an AMR stream against the mode of the speech frame before
// them (a SID's mode indication names the mode of the speech it follows).
struct SidModeCounts {
    std::uint64_t sids = 0;
    std::uint64_t agree_as_written = 0;      // includes modes whose bits read the same either way
    std::uint64_t agree_both_ways = 0;       // of those, the modes whose bits read the same either way
    std::uint64_t agree_reversed_only = 0;   // agree only with the three bits reversed
    std::uint64_t agree_neither = 0;
    std::uint64_t without_speech_before = 0;
};

// The stream's RTP timestamps against its capture times (capture/timestamp_run.h).
struct TimestampFacts {
    std::uint32_t clock_rate = 8000;
    std::uint64_t wraps = 0;
    std::uint64_t first_wrap_packet = 0;
    std::uint64_t outliers = 0;
    std::uint64_t first_outlier_packet = 0;
    std::int64_t first_outlier_ms = 0;
};

// How a stream's SID mode bits are best read: as written, or least
// significant bit first (the SIDs agree with the speech before them only
// read that way, and no SID speaks against it); MIXED when SIDs agree only
// as written and others only reversed.
enum class SidModeReading { AS_WRITTEN, LSB_FIRST, MIXED };
SidModeReading sid_mode_reading(const SidModeCounts& counts);

struct StreamSummary {
    StreamKey key;
    std::uint8_t payload_type = 0;                       // the most frequent one
    std::map<int, std::uint64_t> payload_types;          // every payload type: packets
    std::uint64_t packets = 0;
    std::uint64_t payload_bytes = 0;  // of every packet, as CaptureContents holds them
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
    std::uint64_t expected = 0;    // highest minus lowest sequence number (16-bit wrap undone) plus 1
    std::uint64_t lost = 0;        // sequence numbers in that range never seen
    std::uint64_t duplicated = 0;  // copies of a sequence number already seen
    std::uint64_t reordered = 0;   // first copies arriving after a higher sequence number
    std::uint64_t with_csrc = 0;
    std::uint64_t with_extension = 0;
    std::uint64_t with_padding = 0;
    std::uint64_t over_528_bytes = 0;
    std::uint64_t cut = 0;
    std::uint64_t first_cut_packet = 0;  // its number in the file
    std::uint64_t tunnelled = 0;
    std::uint64_t read_by_jitterplay = 0;  // RTP-dump input only
    std::uint64_t read_with_header_extras = 0;  // of those, with a CSRC list, an extension or padding
    std::uint64_t read_over_528_bytes = 0;      // of those, above jitterplay's 528-byte buffer
    PayloadGuess guess = PayloadGuess::OTHER;
    unsigned shapes = 0;  // shapes every packet of the main payload type fits
    // The first packet (its number in the capture) that fits none of the
    // shapes every packet before it fits, and how many packets came before
    // it; 0 when every packet fits a shape in common.
    std::uint64_t first_packet_off_shape = 0;
    std::uint64_t packets_in_shape_before = 0;
    SidModeCounts sid;
    TimestampFacts timestamps;  // of the packets of the main payload type
    StreamFigures figures;      // of the packets of the main payload type
};

// Which streams, by their key alone.
using StreamKeyFilter = std::function<bool(const StreamKey& key)>;

// What a listing works out beyond the counts and the payload guess, which
// every stream gets.
struct StreamAnalysis {
    bool sid_counts = true;
    // The streams whose SIDs, timestamps and figures are worked out (all when empty).
    StreamKeyFilter only;
};

// The streams of the packets given one at a time, in order of their first packet.
class StreamTableBuilder {
public:
    explicit StreamTableBuilder(StreamAnalysis analysis = {});
    ~StreamTableBuilder();
    void add(const CapturedRtp& packet, const std::uint8_t* payload, const Flow& flow);
    std::vector<StreamSummary> finish();

private:
    struct Stream;
    std::vector<std::unique_ptr<Stream>> streams_;
    std::unordered_map<std::uint64_t, std::size_t> index_of_;  // SSRC and flow -> stream
    std::vector<std::uint8_t> scratch_;                        // a payload made octet-aligned
    StreamAnalysis analysis_;
};

// The streams of packets held in memory.
std::vector<StreamSummary> list_streams(const CaptureContents& contents);

// Whether the packet belongs to the stream.
bool of_stream(const CaptureFacts& facts, const CapturedRtp& packet, const StreamKey& key);

// The SID frames of the stream's payloads of the family read in the given
// format against the speech before them.
SidModeCounts count_sid_modes(const CaptureContents& contents, const StreamSummary& stream, bool bandwidth_efficient,
                              const AmrFrameFacts& family = AMR_NB_FRAMES);

// RTP clock ticks per second of the stream's payload as guessed.
std::uint32_t stream_clock_rate(const StreamSummary& stream);

// The stream's packets of its main payload type (indices into CaptureContents::packets).
std::vector<std::size_t> main_payload_packets(const CaptureContents& contents, const StreamSummary& stream);

// The octet-aligned payload of one packet of the family, with a
// bandwidth-efficient one rewritten; false when it does not fit the format.
bool octet_aligned_payload(const CaptureContents& contents, const CapturedRtp& packet, bool bandwidth_efficient,
                           std::vector<std::uint8_t>* out, const AmrFrameFacts& family = AMR_NB_FRAMES);

// The AMR family a guess names: AMR-WB for the wideband guesses, AMR-NB otherwise.
const AmrFrameFacts& family_of_guess(PayloadGuess guess);
