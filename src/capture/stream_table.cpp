/*
 * Sorts RTP packets into streams as they arrive and sums each stream up. A packet updates its
 * stream's counts and sequence tracker, then goes to the track of its payload type, which narrows
 * the payload format and, where asked, counts SIDs and feeds the timing figures. The main payload
 * type and its clock rate are known only at the end, so each type keeps its own state and finish
 * picks one. The functions that take a whole capture go over packets held in memory instead.
 */
#include "capture/stream_table.h"

#include <algorithm>
#include <unordered_map>

#include "capture/amr_formats.h"
#include "capture/timestamp_run.h"
#include "input/amr_payload.h"
#include "input/rtpdump_reader.h"

// The switch has no default, so a compiler can warn about an enumerator without a name; the last
// return serves values outside the enum.
const char* payload_guess_name(PayloadGuess guess) {
    switch (guess) {
        case PayloadGuess::AMR_NB_OCTET_ALIGNED: return "amr-nb-octet-aligned";
        case PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT: return "amr-nb-bandwidth-efficient";
        case PayloadGuess::AMR_WB_OCTET_ALIGNED: return "amr-wb-octet-aligned";
        case PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT: return "amr-wb-bandwidth-efficient";
        case PayloadGuess::AMR_NB_INTERLEAVED: return "amr-nb-interleaved";
        case PayloadGuess::AMR_NB_FRAME_CRC: return "amr-nb-frame-crc";
        case PayloadGuess::AMBIGUOUS: return "ambiguous";
        case PayloadGuess::OTHER: return "other";
    }
    return "other";
}

// Clock rates are taken from this choice, so a guess that names no family is timed at AMR-NB's
// rate.
const AmrFrameFacts& family_of_guess(PayloadGuess guess) {
    const bool wide_band = guess == PayloadGuess::AMR_WB_OCTET_ALIGNED || guess == PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT;
    return wide_band ? AMR_WB_FRAMES : AMR_NB_FRAMES;
}

namespace {

// Either format ends up octet-aligned in out, so callers parse a single layout. The family is told
// by its address: pass one of the two global objects, since a copy of AMR_WB_FRAMES would be taken
// for narrow band.
bool octet_aligned_bytes(const std::uint8_t* payload, std::size_t length, bool bandwidth_efficient,
                         std::vector<std::uint8_t>* out, const AmrFrameFacts& family) {
    if (bandwidth_efficient) return bandwidth_efficient_to_octet_aligned(payload, length, out, family);
    const unsigned shape = &family == &AMR_WB_FRAMES ? SHAPE_WB_OCTET_ALIGNED : SHAPE_NB_OCTET_ALIGNED;
    if (payload_shapes(payload, length, shape) == 0) return false;
    out->assign(payload, payload + length);
    return true;
}

}  // namespace

bool octet_aligned_payload(const CaptureContents& contents, const CapturedRtp& packet, bool bandwidth_efficient,
                           std::vector<std::uint8_t>* out, const AmrFrameFacts& family) {
    return octet_aligned_bytes(contents.payload(packet), packet.payload_length, bandwidth_efficient, out, family);
}

namespace {

// Sequence numbers with the 16-bit wrap undone: each one is placed nearest
// to the highest seen so far. The numbers seen are bits from `base` on.
struct SequenceTracker {
    bool started = false;
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::int64_t base = 0;
    std::uint64_t distinct = 0;
    std::vector<std::uint64_t> seen;

    // Marks extended as seen; false when it was seen already.
    bool mark(std::int64_t extended) {
        // With base 100 and extended 90, (10 + 63) / 64 = 1 word is needed and 2 are inserted;
        // base becomes -28 and the number lands on bit 118. Moving base by whole words keeps the
        // bits already set true to their numbers.
        if (extended < base) {  // below the lowest so far: make room in front, twice what is needed
            const std::int64_t words = 2 * ((base - extended + 63) / 64);
            seen.insert(seen.begin(), static_cast<std::size_t>(words), 0);
            base -= words * 64;
        }
        const auto bit = static_cast<std::size_t>(extended - base);
        // Growing to at least twice the size keeps the copying small over a long stream; the first
        // packet, with seen still empty, gets one word.
        if (bit / 64 >= seen.size()) seen.resize(std::max(bit / 64 + 1, 2 * seen.size()), 0);
        std::uint64_t& word = seen[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if ((word & mask) != 0) return false;
        word |= mask;
        ++distinct;
        return true;
    }

    void add(std::uint16_t sequence, StreamSummary* s) {
        std::int64_t extended = sequence;
        if (!started) {
            started = true;
            lowest = highest = extended;
            base = extended;
        } else {
            // Only the low 16 bits of highest matter here. With highest 65535, sequence 2 gives
            // delta 3 and extended 65538, while 65533 gives delta -2 and stays 65533. Extended
            // numbers can go below 0: 65535 after a first packet numbered 0 becomes -1.
            const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - highest));
            extended = highest + delta;
        }
        // Leaving here keeps a late copy from being counted as reordered too.
        if (!mark(extended)) {
            ++s->duplicated;
            return;
        }
        if (extended < highest) ++s->reordered;
        highest = std::max(highest, extended);
        lowest = std::min(lowest, extended);
    }

    // Sequence numbers 10, 11, 13, 13 give expected 4, distinct 3 and lost 1. At least one packet
    // must have been added, which holds because a stream is created by its first packet.
    void finish(StreamSummary* s) const {
        s->expected = static_cast<std::uint64_t>(highest - lowest + 1);
        s->lost = s->expected - distinct;
    }
};

// Indexed by the position of a shape's bit, so the order here must follow the order of the shape
// bits.
constexpr PayloadGuess GUESS_OF_SHAPE[PAYLOAD_SHAPE_COUNT] = {
    PayloadGuess::AMR_NB_OCTET_ALIGNED, PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT,
    PayloadGuess::AMR_WB_OCTET_ALIGNED, PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT,
    PayloadGuess::AMR_NB_INTERLEAVED,   PayloadGuess::AMR_NB_FRAME_CRC,
};

// The format that every non-empty, whole packet of a payload type fits,
// taken packet by packet until none fits them all.
struct ShapeGuess {
    ShapesInCommon shapes;
    std::uint64_t first_off_shape = 0;
    std::uint64_t in_shape_before = 0;

    unsigned common() const { return shapes.common; }

    void add(const CapturedRtp& p, const std::uint8_t* payload) {
        // A cut or empty payload tells nothing reliable about the format, and once no shape is
        // left there is nothing more to narrow.
        if (shapes.common == 0 || p.cut || p.payload_length == 0) return;
        if (!shapes.add(payload, p.payload_length)) {
            first_off_shape = p.packet_number;
            in_shape_before = shapes.payloads;
        }
    }

    void finish(StreamSummary* s) const {
        s->first_packet_off_shape = first_off_shape;
        s->packets_in_shape_before = in_shape_before;
        // Shapes still standing when no payload was counted prove nothing, so they are reported as
        // none and the guess becomes OTHER.
        s->shapes = shapes.payloads == 0 ? 0 : shapes.common;
        // A value with a single bit set has no bit in common with itself minus one: 4 & 3 is 0, so
        // bit 2 names AMR_WB_OCTET_ALIGNED, while 5 & 4 is 4, two shapes remain and the guess is
        // AMBIGUOUS.
        if (s->shapes == 0) {
            s->guess = PayloadGuess::OTHER;
        } else if ((s->shapes & (s->shapes - 1)) != 0) {
            s->guess = PayloadGuess::AMBIGUOUS;
        } else {
            s->guess = GUESS_OF_SHAPE[__builtin_ctz(s->shapes)];
        }
    }
};

// SID frames against the mode of the speech frame before them, packet by
// packet, in one payload format of one family.
struct SidModeWalk {
    SidModeCounts counts;
    // The mode of the latest speech frame, -1 before the first. It carries over from packet to
    // packet, since a SID often comes in a later packet than its speech; packets must therefore be
    // added in capture order.
    int speech_mode = -1;

    void add(const std::uint8_t* payload, std::size_t length, std::uint32_t timestamp, bool bandwidth_efficient,
             const AmrFrameFacts& family, std::vector<std::uint8_t>* scratch) {
        if (!octet_aligned_bytes(payload, length, bandwidth_efficient, scratch, family)) return;
        // The callback captures nothing and gets its context through the user pointer, so this
        // bundles the two things it needs. It lives on the stack, for the length of the split
        // call.
        struct Walk {
            SidModeWalk* walk;
            const AmrFrameFacts* family;
        } walk{this, &family};
        amr_split_payload(
            scratch->data(), static_cast<int>(scratch->size()), timestamp,
            [](void* user, std::uint32_t, const FrameRecord* record, int) {
                Walk& w = *static_cast<Walk*>(user);
                SidModeCounts& c = w.walk->counts;
                const int ft = amr_frame_type(record->bytes[0]);
                // Frames that are neither speech nor SID leave the mode as it was, so a SID after
                // them is still held against the last real speech.
                if (ft <= w.family->last_speech_type) w.walk->speech_mode = ft;
                if (ft != w.family->sid_type) return;
                ++c.sids;
                const SidModeField field = sid_mode_field(*w.family);
                const int mode = sid_mode_indication(record->bytes + 1, field);
                const int reversed = reverse_mode_bits(mode, field);
                if (w.walk->speech_mode < 0) {
                    ++c.without_speech_before;
                } else if (mode == w.walk->speech_mode) {
                    ++c.agree_as_written;
                    // In a three-bit field, mode 2 (010) reads the same reversed, while 1 (001)
                    // becomes 4 (100). The former agrees but says nothing about bit order, so it
                    // is counted apart for sid_mode_reading to subtract.
                    c.agree_both_ways += reversed == mode;
                } else if (reversed == w.walk->speech_mode) {
                    ++c.agree_reversed_only;
                } else {
                    ++c.agree_neither;
                }
            },
            &walk, family);
    }
};

// The octet-aligned and bandwidth-efficient formats of both families, in the
// order of their shape bits (SHAPE_NB_OCTET_ALIGNED ... SHAPE_WB_BANDWIDTH_EFFICIENT).
constexpr int SID_FORMATS = 4;
// A format's number is its shape's bit position: 0 and 1 are narrow band, 2 and 3 wide band, and
// the odd ones are bandwidth-efficient.
bool format_bandwidth_efficient(int format) { return (format & 1) != 0; }
const AmrFrameFacts& format_family(int format) { return format >= 2 ? AMR_WB_FRAMES : AMR_NB_FRAMES; }
constexpr unsigned WIDE_BAND_SHAPES = SHAPE_WB_OCTET_ALIGNED | SHAPE_WB_BANDWIDTH_EFFICIENT;

}  // namespace

SidModeReading sid_mode_reading(const SidModeCounts& c) {
    // Cannot go below zero, as agree_both_ways is raised only together with agree_as_written. With
    // 5 as written, all 5 of them both ways, 3 reversed only and 1 neither, this is 0 and the
    // reading is LSB_FIRST; with 3 neither it would be AS_WRITTEN.
    const std::uint64_t as_written_only = c.agree_as_written - c.agree_both_ways;
    if (c.agree_reversed_only == 0) return SidModeReading::AS_WRITTEN;
    if (as_written_only != 0) return SidModeReading::MIXED;
    // Bits that agree neither way as often as reversed say nothing about the order.
    return c.agree_reversed_only > c.agree_neither ? SidModeReading::LSB_FIRST : SidModeReading::AS_WRITTEN;
}

std::uint32_t stream_clock_rate(const StreamSummary& stream) { return family_of_guess(stream.guess).clock_rate; }

bool of_stream(const CaptureFacts& facts, const CapturedRtp& p, const StreamKey& key) {
    // The cheap comparison comes first and spares most foreign packets the flow lookup.
    if (p.ssrc != key.ssrc) return false;
    const Flow& flow = facts.flow(p);
    return flow.source == key.source && flow.destination == key.destination;
}

// Needs a summary whose payload_type is already settled, as finish leaves it. The indices rise, so
// capture order is kept.
std::vector<std::size_t> main_payload_packets(const CaptureContents& contents, const StreamSummary& stream) {
    std::vector<std::size_t> main;
    for (std::size_t i = 0; i < contents.packets.size(); ++i) {
        const CapturedRtp& p = contents.packets[i];
        if (p.payload_type == stream.payload_type && of_stream(contents, p, stream.key)) main.push_back(i);
    }
    return main;
}

// Repeats the SID walk for a format the caller names, whatever the guess was; finish fills in SID
// counts only when a single format is left.
SidModeCounts count_sid_modes(const CaptureContents& contents, const StreamSummary& stream, bool bandwidth_efficient,
                              const AmrFrameFacts& family) {
    SidModeWalk walk;
    std::vector<std::uint8_t> scratch;
    for (std::size_t index : main_payload_packets(contents, stream)) {
        const CapturedRtp& p = contents.packets[index];
        if (!p.cut) walk.add(contents.payload(p), p.payload_length, p.timestamp, bandwidth_efficient, family, &scratch);
    }
    return walk.counts;
}

// One payload type of a stream: its format as far as the packets tell, the
// SIDs in each format still possible, its figures and timestamp run at each
// clock rate still possible.
struct PayloadTypeTrack {
    int payload_type;
    std::uint64_t packets = 0;
    bool sid_counts;
    bool timestamps;  // and figures
    ShapeGuess guess;
    SidModeWalk walks[SID_FORMATS];
    StreamFiguresBuilder figures;
    // Indexed like StreamFiguresBuilder::rate. An entry is null when timestamps are not wanted or
    // its rate has been ruled out.
    std::unique_ptr<TimestampRunBuilder> runs[StreamFiguresBuilder::RATES];

    PayloadTypeTrack(int type, bool sids, bool times) : payload_type(type), sid_counts(sids), timestamps(times) {
        for (int r = 0; r < StreamFiguresBuilder::RATES && timestamps; ++r)
            runs[r] = std::make_unique<TimestampRunBuilder>(StreamFiguresBuilder::rate(r));
    }

    void add(const CapturedRtp& p, const std::uint8_t* payload, std::vector<std::uint8_t>* scratch) {
        // Has to come first: the walks and runs below go by the shapes left after this packet. A
        // shape still left at the end was left at every packet, so its walk has missed none that
        // could be read.
        guess.add(p, payload);
        if (sid_counts && !p.cut)
            for (int f = 0; f < SID_FORMATS; ++f)
                if ((guess.common() >> f & 1u) != 0)
                    walks[f].add(payload, p.payload_length, p.timestamp, format_bandwidth_efficient(f), format_family(f),
                                 scratch);
        if (!timestamps) return;
        // Cut packets count here, unlike in the SID walks, because the figures need only header
        // fields and the arrival time.
        figures.add(p.time_us, p.timestamp, p.sequence, p.packet_number);
        // finish reads runs[1] only for a wide-band guess, so nothing is lost by dropping it, and
        // later packets are spared the work. runs[0] stays, since it also serves AMBIGUOUS and
        // OTHER.
        if ((guess.common() & WIDE_BAND_SHAPES) == 0) runs[1].reset();  // the guess cannot be wide band now
        for (const auto& run : runs)
            if (run) run->add(p.time_us, p.timestamp, p.packet_number);
    }
};

struct StreamTableBuilder::Stream {
    StreamSummary summary;
    bool analysed;  // SIDs (as the analysis says), timestamps and figures
    SequenceTracker sequences;
    std::vector<PayloadTypeTrack> types;
};

StreamTableBuilder::StreamTableBuilder(StreamAnalysis analysis) : analysis_(std::move(analysis)) {}
// Defined here because destroying the unique_ptrs needs Stream complete, which it is not in the
// header.
StreamTableBuilder::~StreamTableBuilder() = default;

void StreamTableBuilder::add(const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
    // The SSRC fills the upper 32 bits and the flow number the lower, which keeps pairs apart as
    // long as flow numbers fit 32 bits. A new key gets the index that the push_back below is about
    // to fill.
    auto [it, fresh] = index_of_.try_emplace(std::uint64_t{p.ssrc} << 32 | p.flow, streams_.size());
    if (fresh) {
        streams_.push_back(std::make_unique<Stream>());
        StreamSummary& s = streams_.back()->summary;
        s.key = StreamKey{p.ssrc, flow.source, flow.destination};
        s.first_us = s.last_us = p.time_us;
        streams_.back()->analysed = !analysis_.only || analysis_.only(s.key);
    }
    Stream& stream = *streams_[it->second];
    StreamSummary& s = stream.summary;
    ++s.packets;
    s.payload_bytes += p.payload_length;
    // Taken as minimum and maximum because capture times need not rise from packet to packet.
    s.first_us = std::min(s.first_us, p.time_us);
    s.last_us = std::max(s.last_us, p.time_us);
    // Sequence numbers are tracked over the whole stream, not per payload type, so a change of
    // type in mid-stream does not look like loss.
    stream.sequences.add(p.sequence, &s);
    s.with_csrc += p.csrc_count != 0;
    s.with_extension += p.extension;
    s.with_padding += p.padding;
    s.over_528_bytes += p.packet_length > RTPDUMP_PACKET_BYTES;
    // The count is raised only for cut packets, and its old value is 0 just once, so the number
    // kept is the first one's.
    if (p.cut && s.cut++ == 0) s.first_cut_packet = p.packet_number;
    s.tunnelled += p.tunnelled;
    if (p.read_by_jitterplay) {
        ++s.read_by_jitterplay;
        s.read_with_header_extras += p.csrc_count != 0 || p.extension || p.padding;
        s.read_over_528_bytes += p.packet_length > RTPDUMP_PACKET_BYTES;
    }
    auto type = std::find_if(stream.types.begin(), stream.types.end(),
                             [&](const PayloadTypeTrack& t) { return t.payload_type == p.payload_type; });
    // Adding a track may move the others, so the iterator is taken anew from emplace.
    if (type == stream.types.end())
        type = stream.types.emplace(stream.types.end(), p.payload_type, stream.analysed && analysis_.sid_counts,
                                    stream.analysed);
    ++type->packets;
    type->add(p, payload, &scratch_);
}

std::vector<StreamSummary> StreamTableBuilder::finish() {
    std::vector<StreamSummary> summaries;
    summaries.reserve(streams_.size());
    for (const std::unique_ptr<Stream>& stream : streams_) {
        // The counts move out here, while the trackers stay behind in the stream to be read below.
        StreamSummary& s = summaries.emplace_back(std::move(stream->summary));
        stream->sequences.finish(&s);
        for (const PayloadTypeTrack& t : stream->types) s.payload_types[t.payload_type] = t.packets;
        std::uint64_t most = 0;
        for (const auto& [type, count] : s.payload_types) {
            // The map runs in rising order of type and only a higher count replaces the choice, so
            // a tie goes to the lowest number: 96 wins over 97 at 50 packets each.
            if (count > most) {
                most = count;
                s.payload_type = static_cast<std::uint8_t>(type);
            }
        }
        const PayloadTypeTrack& main = *std::find_if(stream->types.begin(), stream->types.end(),
                                                     [&](const PayloadTypeTrack& t) { return t.payload_type == s.payload_type; });
        // Must precede the lines below, which read the shapes and the guess it sets.
        main.guess.finish(&s);
        // Matches only when exactly one of the four formats is left; otherwise the SID counts stay
        // 0.
        for (int f = 0; f < SID_FORMATS; ++f)
            if (s.shapes == (1u << f)) s.sid = main.walks[f].counts;
        // A stream the filter turned down keeps the default timestamps and figures.
        if (!main.timestamps) continue;
        const int rate = &family_of_guess(s.guess) == &AMR_WB_FRAMES ? 1 : 0;
        const TimestampRun run = main.runs[rate] ? main.runs[rate]->finish() : TimestampRunBuilder(StreamFiguresBuilder::rate(rate)).finish();
        TimestampFacts& t = s.timestamps;
        t.clock_rate = run.clock_rate;
        t.wraps = run.wraps;
        t.first_wrap_packet = run.first_wrap_packet;
        t.outliers = run.outliers;
        t.first_outlier_packet = run.first_outlier_packet;
        t.first_outlier_ms = run.first_outlier_ms;
        s.figures = main.figures.finish(rate, run);
    }
    // Cleared together, since index_of_ holds positions in streams_. The builder is then empty and
    // can take packets anew.
    streams_.clear();
    index_of_.clear();
    return summaries;
}

// Uses the default analysis, so every stream gets its SID counts, timestamps and figures.
std::vector<StreamSummary> list_streams(const CaptureContents& contents) {
    StreamTableBuilder builder;
    for (const CapturedRtp& p : contents.packets) builder.add(p, contents.payload(p), contents.flow(p));
    return builder.finish();
}
