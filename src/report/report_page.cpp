/*
 * Writes the report as one HTML document, straight to a stream and in document order: styles,
 * headline tables, chart boxes, audio players, a JSON data block, then the scripts. The helpers
 * each write their own piece, so the order of the calls is the order of the page. Charts get no
 * drawing here, just an empty box with an id and their numbers in the data block. Whether a heat
 * map is given is tested at several places, and these have to agree. A problem returned to the
 * caller comes from reading a track's bytes back.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "engine/run_statistics.h"
#include "options/number_text.h"
#include "report/base64.h"
#include "report/delay_histogram.h"
#include "report/interval_strip.h"
#include "report/page_text.h"

// The page's own script and style, embedded at build time (the chart libraries: page_text.h).
extern const unsigned char asset_report_page_js[];
// The arrays are declared without a bound, so sizeof cannot give their length and each has a size
// symbol of its own.
extern const std::size_t asset_report_page_js_size;
extern const unsigned char asset_report_page_css[];
extern const std::size_t asset_report_page_css_size;

namespace {

// format must take exactly one double. snprintf cuts the text at 63 characters rather than run
// past the buffer.
std::string number_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Both times are widened before the subtraction, so a negative result survives: 100 - 260 gives
// -160, not 4294967136. Unlike wrapped_step, this takes no account of a counter that wrapped.
std::int64_t signed_ticks(std::uint32_t later, std::uint32_t earlier) {
    return std::int64_t{later} - std::int64_t{earlier};
}

// Call time 0: the first packet's arrival.
std::uint32_t trace_origin(const Trace& trace) { return trace.packets.empty() ? 0 : trace.packets.front().arrival; }

// Series the page draws point by point go as differences from the point
// before (the first from 0): arrival times, sequence numbers and timestamps
// mostly step by small amounts, so the page stays small. Steps of a wrapping
// counter (sequence number, RTP timestamp) are taken the short way round: the
// page adds them up modulo the counter's range.
template <typename Signed, typename Unsigned>
Signed wrapped_step(Unsigned value, Unsigned previous) {
    // The inner cast brings the difference back to the counter's own width before its sign is
    // read. For 16-bit sequence numbers, 2 after 65534 gives 4, and 65534 after 2 gives -4.
    return static_cast<Signed>(static_cast<Unsigned>(value - previous));
}

// What the timeline calls each frame type: a speech mode by its bit rate,
// the comfort-noise frame "SID", "" for the others.
std::vector<std::string> frame_type_names(const CodecDescription& codec) {
    // The bit rate is the frame's bits times the frames per second. At 8000 Hz and 160 samples
    // there are 50 frames a second, so a frame of 244 bits is named "12.2". The result is indexed
    // by frame type, the same number that the "type" array holds for each frame, so empty names
    // must keep their places.
    const AmrFrameFacts& facts = *codec.frames;
    const double frames_per_second = static_cast<double>(codec.clock_rate) / codec.frame_samples;
    std::vector<std::string> names(AMR_FRAME_TYPES);
    for (int ft = 0; ft <= facts.last_speech_type; ++ft) {
        names[static_cast<std::size_t>(ft)] = number_text("%g", facts.bits[ft] * frames_per_second / 1000.0);
    }
    names[static_cast<std::size_t>(facts.sid_type)] = "SID";
    return names;
}

// The page's data, written as it goes: the frames' and the occupancy's
// arrays (a few per frame and per slot) straight from the replay.
void write_page_data(const ReportPageInput& input, const WaveformEnvelope& wave, std::ostream& out) {
    const ReportReplay& replay = *input.replay;
    const std::uint32_t origin = trace_origin(*input.trace);
    const std::int64_t ticks_per_ms = codec_ticks_per_ms(*replay.codec);

    // The replay is const, so pointers are sorted instead of the frames. All the arrays under
    // "frames" read through this one order; index i must mean the same frame in each of them.
    std::vector<const ReportFrame*> frames;
    frames.reserve(replay.frames.size());
    for (const ReportFrame& frame : replay.frames) frames.push_back(&frame);
    // Stable, so that frames with the same arrival, such as those of one packet, stay in the
    // replay's order.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const ReportFrame* a, const ReportFrame* b) { return a->arrival < b->arrival; });
    const auto arrival_ms = [&](std::size_t i) {  // arrivals are whole ms
        return signed_ticks(frames[i]->arrival, origin) / ticks_per_ms;
    };
    const std::size_t n = frames.size();

    // The writer places commas by a stack of open objects, so each begin_object needs its
    // end_object. The unnamed outer object is closed by the last statement of this function.
    ScriptJsonWriter json(out);
    json.begin_object();
    json.value("trace", input.trace_name);
    json.value("bt_ms", input.bt_ms);
    json.value("bs", replay.buffer_slots);
    json.value("clock_rate", replay.codec->clock_rate);
    json.value("frame_samples", replay.codec->frame_samples);
    json.value("frame_types", frame_type_names(*replay.codec));

    json.begin_object("frames");
    // The steps are taken between times already in ms, so adding them up gives back arrival_ms(i)
    // with no rounding piling up. Arrivals at 0, 20 and 45 ms go out as 0, 20, 25.
    json.integers("ms_steps", n, [&](std::size_t i) { return arrival_ms(i) - (i == 0 ? 0 : arrival_ms(i - 1)); });
    // In ticks, not ms, and positive for a frame that came in time: playout at 1600 and arrival at
    // 1200 give 400. A late frame gives a negative number.
    json.integers("lead", n, [&](std::size_t i) { return signed_ticks(frames[i]->playout_instant, frames[i]->arrival); });
    json.integers("status", n, [&](std::size_t i) { return frames[i]->status; });
    // The first step is the number itself squeezed into the signed type: a first sequence number
    // of 40000 is written as -25536, which is 40000 again modulo 65536. Timestamps below work the
    // same way in 32 bits.
    json.integers("seq_steps", n, [&](std::size_t i) {
        return wrapped_step<std::int16_t, std::uint16_t>(frames[i]->sequence, i == 0 ? 0 : frames[i - 1]->sequence);
    });
    json.integers("ts_steps", n, [&](std::size_t i) {
        return wrapped_step<std::int32_t, std::uint32_t>(frames[i]->timestamp, i == 0 ? 0 : frames[i - 1]->timestamp);
    });
    json.integers("type", n, [&](std::size_t i) { return frames[i]->frame_type; });
    json.end_object();

    const auto& occupancy = replay.occupancy;
    json.begin_object("occupancy");
    // The first step counts from origin, so the running sum is call time in ticks, the clock that
    // the strip and the waveform's slot0 use as well.
    json.integers("t_steps", occupancy.size(), [&](std::size_t i) {
        return signed_ticks(occupancy[i].time, i == 0 ? origin : occupancy[i - 1].time);
    });
    json.integers("frames", occupancy.size(), [&](std::size_t i) { return occupancy[i].buffered; });
    // Stale frames go only into a page that has them.
    if (std::any_of(occupancy.begin(), occupancy.end(), [](const OccupancyPoint& p) { return p.stale > 0; })) {
        // As long as the two arrays above, zeros included. When no point has stale frames the key
        // is absent, not an empty array.
        json.integers("stale", occupancy.size(), [&](std::size_t i) { return occupancy[i].stale; });
    }
    json.end_object();

    const IntervalStrip strip = interval_strip(replay, origin);
    // Makes a reader for one field of the intervals, so that each field becomes an array of its
    // own. The inner lambda refers to strip, which must stay alive while the arrays are written;
    // count is copied, because the parameter is gone once the outer call returns.
    const auto strip_counts = [&](std::int32_t IntervalCounts::*count) {
        return [&strip, count](std::size_t k) { return strip.intervals[k].*count; };
    };
    json.begin_object("intervals");
    // The two units differ: "ms" is the interval's length in milliseconds, "start" is in sample
    // ticks and may be negative.
    json.value("ms", strip.interval_ms);
    json.value("start", strip.start);
    json.integers("frames", strip.intervals.size(), strip_counts(&IntervalCounts::frames));
    json.integers("late", strip.intervals.size(), strip_counts(&IntervalCounts::late));
    json.integers("dropped", strip.intervals.size(), strip_counts(&IntervalCounts::dropped));
    json.integers("slots", strip.intervals.size(), strip_counts(&IntervalCounts::slots));
    json.integers("concealed", strip.intervals.size(), strip_counts(&IntervalCounts::concealed));
    json.end_object();

    // A histogram is short enough to go through a JSON tree. Its mean and 95th percentile are the
    // figures handed in, not values worked out from the bins, so they do not change with the bin
    // width.
    const DelayHistogram delays = delay_histogram(replay);
    json.value("delays", {{"bin_ms", delays.bin_ms}, {"first_ms", delays.first_ms}, {"counts", delays.counts},
                          {"mean_ms", input.figures.delay_mean_ms}, {"p95_ms", input.figures.delay_p95_ms}});

    // Call time of the first slot, in ticks. A replay without slots falls back on the buffering
    // time; the cast to a signed type lets a negative one come out below zero.
    const std::int64_t slot0 = replay.slots.empty()
                                   ? static_cast<std::int32_t>(replay.buffering_time)
                                   : signed_ticks(replay.slots.front().instant, origin);
    json.begin_object("wave");
    json.value("bucket", wave.bucket_samples);
    json.value("slot0", slot0);
    json.value("played_slots", wave.played_slots);
    json.value("loss_free_slots", wave.loss_free_slots);
    // Each array takes its length from its own vector, so the two tracks need not have equally
    // many buckets.
    json.integers("played_peak", wave.played_peak.size(), [&](std::size_t b) { return wave.played_peak[b]; });
    json.integers("loss_free_peak", wave.loss_free_peak.size(), [&](std::size_t b) { return wave.loss_free_peak[b]; });
    json.integers("marks", wave.marks.size(), [&](std::size_t b) { return wave.marks[b]; });
    json.end_object();

    // The "heat" key exists only with a heat map, the same condition under which write_report_page
    // adds the canvas and the scripts for it.
    if (input.heat_map != nullptr) {
        nlohmann::json points = nlohmann::json::array();
        for (const HeatMapPoint& p : input.heat_map->points) {
            // Each point is a bare array of five values, so their order is the only label they
            // have. Reordering them here changes their meaning for whoever reads the data.
            points.push_back({p.bt_ms, p.bs, p.late_dropped_percent, p.delay_mean_ms, p.delay_p95_ms});
        }
        nlohmann::json per_size = nlohmann::json::array();
        // Two numbers in braces become an array; nlohmann-json builds a name and value pair only
        // when the first of the two is a string.
        for (const HeatMapSetting& p : input.heat_map->per_size) per_size.push_back({p.bt_ms, p.bs});
        nlohmann::json heat = {{"points", points}, {"per_size", per_size}, {"text", input.heat_map->recommendation_text},
                               {"target", input.heat_map->target_percent}};
        // The key is written in both cases: a pair of buffering time and buffer size, or null when
        // there is no recommendation. The braces matter, as they make the array, while empty
        // parentheses make null.
        heat["recommended"] = input.heat_map->has_recommendation
                                  ? nlohmann::json{input.heat_map->recommended_bt_ms, input.heat_map->recommended_bs}
                                  : nlohmann::json();
        json.value("heat", heat);
    }
    json.end_object();
}

// The empty third cell keeps these rows as wide as those of write_share_row, which stand in the
// same table. Label and name go out unescaped, so they have to be plain text of the code's own.
void write_counter_row(std::ostream& out, const char* label, const char* name, std::int32_t value) {
    out << "<tr><th>" << label << "</th><td data-counter=\"" << name << "\">" << value << "</td><td></td></tr>\n";
}

// The count and its share carry the same name under two attributes, data-counter and data-percent,
// so each can be picked out of the page without reading the label.
void write_share_row(std::ostream& out, const char* label, const char* name, std::int32_t value,
                     std::int32_t frames) {
    out << "<tr><th>" << label << "</th><td data-counter=\"" << name << "\">" << value
        << "</td><td data-percent=\"" << name << "\">" << number_text("%.2f", frame_percentage(value, frames))
        << "&nbsp;%</td></tr>\n";
}

// The stream the trace holds: from its stream note when it came from a
// capture, else what its title line says.
void write_stream(std::ostream& out, const ReportPageInput& input) {
    // Callers pass raw text, as the escaping is done here. An empty value shows as "-", so the
    // sentence around it still reads and the element is not blank.
    const auto field = [&out](const char* name, const std::string& value) {
        out << "<b data-stream=\"" << name << "\">" << html_escape(value.empty() ? "-" : value) << "</b>";
    };
    out << "<p class=\"stream\">";
    if (input.stream_note == nullptr) {
        out << "Recorded for ";
        field("title", input.trace->title_address + "/" + std::to_string(input.trace->title_port));
        out << " (the RTP-dump file's title); the file names no capture.</p>\n";
        return;
    }
    const StreamNote& note = *input.stream_note;
    // Room for "0x", eight digits and the NUL. Leading zeros are kept, so 43981 shows as
    // 0x0000ABCD.
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08X", note.ssrc);
    out << "Stream SSRC ";
    field("ssrc", ssrc);
    out << " from ";
    // The last argument is the key looked up in the note, the first is the page's attribute. They
    // are spelled differently where a key has a space: "payload type" against payload_type.
    field("source", stream_note_value(note, "source"));
    out << " to ";
    field("destination", stream_note_value(note, "destination"));
    out << ", payload type ";
    field("payload_type", stream_note_value(note, "payload type"));
    out << ", ";
    field("codec", stream_note_value(note, "codec"));
    out << " ";
    field("payload_format", stream_note_value(note, "payload format"));
    out << ", from the capture ";
    field("capture", stream_note_value(note, "capture"));
    out << "</p>\n";
}

// The figures users check first against other RTP tools, as jitterlab
// streams gives them for the trace.
void write_stream_figures(std::ostream& out, const TraceStreamFigures& stream) {
    const StreamFigures& f = stream.figures;
    // row writes its value without escaping. That holds for the values below, which are put
    // together from numbers, units and fixed words; text from the trace would need html_escape
    // first.
    const auto row = [&out](const char* label, const char* name, const std::string& value) {
        out << "<tr><th>" << label << "</th><td data-stream-figure=\"" << name << "\">" << value << "</td></tr>\n";
    };
    out << "<table class=\"figures\" id=\"stream-figures\">\n";
    row("RFC 3550 jitter, mean", "jitter_mean_ms", number_text("%.3f", f.jitter_mean_ms) + " ms");
    row("RFC 3550 jitter, max", "jitter_max_ms", number_text("%.3f", f.jitter_max_ms) + " ms");
    row("Inter-arrival delta, min", "delta_min_ms", number_text("%.3f", f.delta_min_ms) + " ms");
    row("Inter-arrival delta, mean", "delta_mean_ms", number_text("%.3f", f.delta_mean_ms) + " ms");
    row("Inter-arrival delta, max", "delta_max_ms", number_text("%.3f", f.delta_max_ms) + " ms");
    // The sign is printed for positive values too, so 12.34 shows as "+12.3 ppm". skew_ppm is read
    // only when skew_known is set.
    row("Clock skew", "skew_ppm", f.skew_known ? number_text("%+.1f", f.skew_ppm) + " ppm" : "unknown");
    // Three figures share this cell, as in "120.000 ms, until packet 57 (1 sequence number
    // skipped)".
    row("Longest gap", "longest_gap_ms",
        number_text("%.3f", f.longest_gap_ms) + " ms, until packet " + std::to_string(f.longest_gap_until_packet) +
            " (" + count_text(f.longest_gap_sequence_skipped, "sequence number", "sequence numbers") + " skipped)");
    // The packet of the first wrap is read only when there was a wrap.
    row("RTP timestamp wraps", "timestamp_wraps",
        stream.run.wraps == 0 ? std::string("none")
                              : std::to_string(stream.run.wraps) + ", the first before packet " +
                                    std::to_string(stream.run.first_wrap_packet));
    out << "</table>\n";
}

void write_headline(std::ostream& out, const ReportPageInput& input) {
    const ReportReplay& replay = *input.replay;
    const RunStatistics& s = replay.statistics;
    // %g keeps a fraction where there is one and adds no zeros: 60 stays "60", 62.5 stays "62.5".
    const std::string bt_text = number_text("%g", input.bt_ms);
    out << "<header><h1>Replay of <code>" << html_escape(input.trace_name) << "</code></h1>\n";
    write_stream(out, input);
    // The setting appears twice, in ms as it was given and in samples as the replay used it. The
    // cast to a signed type makes a negative buffering time print with its minus sign.
    out << "<p class=\"setting\">Buffering time <b data-setting=\"bt_ms\">" << bt_text << "</b> ms ("
        << static_cast<std::int32_t>(replay.buffering_time) << " samples), buffer of <b data-setting=\"bs\">"
        << replay.buffer_slots << "</b> frame slots";
    if (replay.discards_duplicates) {
        out << ", <b data-setting=\"receiver\">discard-duplicates</b> receiver (what if copies of stored or played "
               "frames were discarded; jitterplay stores them)";
    }
    out << "; replayed by <span data-setting=\"tool\">"
        << html_escape(input.tool) << "</span></p></header>\n";
    // This section is closed by the last statement of the function, so the stream's figures and
    // the delay chart written in between lie inside it.
    out << "<section id=\"headline\">\n<table class=\"counters\">\n";
    write_counter_row(out, "Packets received", "packets_received", s.packets_received);
    write_counter_row(out, "Frames received", "frames_received", s.frames_received);
    write_counter_row(out, "Frames decoded", "frames_decoded", s.frames_decoded);
    write_counter_row(out, "Frames for output", "frames_for_output", s.frames_for_output);
    // Both shares are taken of the frames received, not of those decoded: 5 delayed frames out of
    // 200 show as 2.50 %.
    write_share_row(out, "Delayed frames", "delayed_frames", s.delayed_frames, s.frames_received);
    write_share_row(out, "Dropped frames", "dropped_frames", s.dropped_frames, s.frames_received);
    out << "</table>\n<table class=\"figures\">\n"
        << "<tr><th>Concealed slots</th><td data-figure=\"concealed_slots\">" << input.figures.concealed_slots
        << "</td></tr>\n";
    // Without a discarding receiver the row is left out altogether, rather than shown with a zero.
    if (replay.discards_duplicates) {
        out << "<tr><th>Copies discarded</th><td data-figure=\"duplicates_discarded\">" << replay.duplicates_discarded
            << " (" << number_text("%.2f", frame_percentage(static_cast<std::int32_t>(replay.duplicates_discarded),
                                                            s.frames_received))
            << "&nbsp;% of the frames)</td></tr>\n";
    }
    out << "<tr><th>Added delay, mean</th><td data-figure=\"delay_mean_ms\">"
        << number_text("%.1f", input.figures.delay_mean_ms) << " ms</td></tr>\n"
        << "<tr><th>Added delay, 95th percentile</th><td data-figure=\"delay_p95_ms\">"
        << number_text("%.1f", input.figures.delay_p95_ms) << " ms</td></tr>\n"
        << "<tr><th>Added delay, max</th><td data-figure=\"delay_max_ms\">"
        << number_text("%.1f", input.figures.delay_max_ms) << " ms</td></tr>\n"
        << "</table>\n";
    write_stream_figures(out, *input.stream_figures);
    // The size is the constant that goes with format_run_report, which fills the buffer. The text
    // is then escaped and set in a pre element, so its line breaks and columns survive.
    char report_text[RUN_REPORT_TEXT_BYTES];
    format_run_report(&replay.statistics, report_text);
    out << "<figure class=\"delays\"><figcaption>Added delay of the frames played (mean dashed, 95th "
           "percentile solid)</figcaption><div id=\"delays-legend\" class=\"legend\"></div>"
           "<div id=\"delays\" class=\"chart\"></div></figure>\n";
    out << "<details><summary>As jitterplay reports it</summary><pre id=\"jitterplay-report\">"
        << html_escape(report_text) << "</pre></details>\n"
        << "<p class=\"note\">Concealed slots: slots without a frame outside the pauses of discontinuous "
           "transmission. Added delay: playout instant minus arrival of every frame played. The stream's figures "
           "are those of <code>jitterlab streams</code> for the "
        << (input.figures_from_capture ? "capture, from its capture times"
                                       : "trace, at the codec's clock (the arrival times are the trace's whole "
                                         "milliseconds)")
        << ".</p>\n</section>\n";
}

// What the stale frames did: frames stored and never played hold their slots
// to the end, so a full buffer drops frames it would have had room for.
void write_stale_note(std::ostream& out, const ReportReplay& replay) {
    // A replay without stale frames gets no paragraph at all, so the element with id stale-note is
    // not on every page.
    if (replay.stale_frames == 0) return;
    const std::int32_t dropped = replay.statistics.dropped_frames;
    // The number of stale frames and the number of dropped ones choose singular or plural
    // independently of each other.
    const bool one = replay.stale_frames == 1;
    out << "<p class=\"note\" id=\"stale-note\"><b data-stale=\"frames\">" << replay.stale_frames
        << (one ? "</b> frame was" : "</b> frames were")
        << " stored and never played (a second copy of a stored timestamp, or a timestamp off the grid of those "
           "due); "
        << (one ? "it holds its" : "each holds its") << " slot to the end of the replay. ";
    const char* const frames = dropped == 1 ? " dropped frame" : " dropped frames";
    // No drops at all is handled first, so the next case cannot say "None of the 0". With 2 stale
    // frames, 5 drops and 3 of these while stale frames held slots, the last case writes "They
    // cause drops: 3 of the 5 dropped frames came to a full buffer".
    if (dropped == 0) {
        out << "The buffer dropped no frame.";
    } else if (replay.drops_with_stale == 0) {
        out << (dropped == 1 ? "The " : "None of the ") << dropped << frames
            << (dropped == 1 ? " did not come" : " came") << " while stale frames held slots.";
    } else {
        out << (one ? "It causes drops: " : "They cause drops: ") << "<b data-stale=\"drops\">"
            << replay.drops_with_stale << "</b> of the " << dropped << frames
            << " came to a full buffer while stale frames held some of its slots; without them there would have "
               "been room.";
    }
    out << "</p>\n";
}

// An audio player of the track: its file beside the page, or its bytes as
// base64 text in a data block beside the player, which the page's script
// makes into the player's source (a Blob: the page then holds the track
// once, and no player a data URL of the whole call).
std::optional<std::string> write_player(std::ostream& out, const char* id, const char* caption, const PageAudio& audio) {
    // The audio tag is left open here, because a track with a URL still adds its src attribute. id
    // and caption are written as they are and must need no escaping.
    out << "<figure><figcaption>" << caption << "</figcaption><audio id=\"" << id << "\" controls";
    // With a URL the track's bytes are not touched, and there is nothing that could fail.
    if (!audio.url.empty()) {
        out << " src=\"" << html_escape(audio.url) << "\"></audio></figure>\n";
        return std::nullopt;
    }
    out << "></audio><script type=\"text/plain\" class=\"audio-bytes\" data-for=\"" << id << "\" data-type=\""
        << audio.media_type << "\">";
    // 196608 bytes become 262144 characters with no padding. A piece that is not a multiple of 3
    // would leave "=" in the middle of the joined text.
    constexpr std::size_t kPiece = 3 * 65536;  // whole 3-byte groups: the pieces' texts join
    std::string text;
    // One piece at a time is held as text, however long the call is. base64_append adds to what is
    // there, so text has to be cleared before each piece.
    auto problem = audio.bytes->read_back(kPiece, [&](const char* bytes, std::size_t count) {
        text.clear();
        base64_append(reinterpret_cast<const std::uint8_t*>(bytes), count, &text);
        out << text;
    });
    // The elements are closed before the problem is handed on, so the markup of the player is
    // complete even when its data is not.
    out << "</script></figure>\n";
    return problem;
}

}  // namespace

// The page is written as it is built, so when a problem is returned out already holds the part
// before it, without the data block and the scripts.
std::optional<std::string> write_report_page(const ReportPageInput& input, std::ostream& out) {
    const WaveformEnvelope& wave = *input.wave;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"generator\" content=\"jitterlab report\">\n"
        << "<title>Replay of " << html_escape(input.trace_name) << "</title>\n<style>\n";
    // The library's style comes before the page's own: between rules of equal weight the later one
    // wins, so the page can override the library.
    write_asset(out, asset_dygraphs_css, asset_dygraphs_css_size);
    out << "\n</style>\n<style>\n";
    write_asset(out, asset_report_page_css, asset_report_page_css_size);
    if (input.heat_map != nullptr) write_asset(out, asset_heat_scale_css, asset_heat_scale_css_size);
    out << "\n</style>\n</head>\n<body>\n";
    write_headline(out, input);

    out << "<section id=\"when\">\n<h2>When it went wrong</h2>\n"
        << "<p class=\"hint\">Per interval of the call: the share of the frames that arrived in it too late or "
           "were dropped by a full buffer, and the share of its slots concealed. Click to zoom every chart "
           "there.</p>\n"
        << "<div id=\"strip-legend\" class=\"legend\"></div><div id=\"strip\" class=\"chart\"></div>\n</section>\n";
    out << "<section id=\"arrivals\">\n<h2>Arrivals against their playout deadline</h2>\n"
        << "<p class=\"hint\">Each frame at its arrival: how long before its slot's playout instant it came "
           "(below 0: too late). Drag to zoom, shift-drag to pan, double-click to see the whole call; "
           "the charts and the audio players move together.</p>\n"
        << "<div id=\"timeline-legend\" class=\"legend\"></div><div id=\"timeline\" class=\"chart\"></div>\n"
        << "<h2>Buffer occupancy</h2>\n<div id=\"occupancy-legend\" class=\"legend\"></div><div id=\"occupancy\" class=\"chart\"></div>\n";
    // Placed inside the arrivals section, right below the occupancy chart whose stale frames it
    // explains.
    write_stale_note(out, *input.replay);
    out << "</section>\n";

    out << "<section id=\"sound\">\n<h2>Speech</h2>\n"
        << "<p class=\"hint\">The played-out speech above the axis against the loss-free decoding of the "
           "same trace (every frame present) below it, mirrored: the largest sample magnitude of every bucket; "
           "red bands mark concealed slots, grey bands pauses of discontinuous transmission. Both players play "
           "the view shown (or from a click on the waveform), and switching between them keeps the "
           "position.</p>\n"
           "<div id=\"waveform-legend\" class=\"legend\"></div>"
           "<div id=\"waveform\" class=\"chart\"></div>\n<p class=\"hint\" id=\"listen-note\"></p>\n"
           "<div class=\"players\">\n";
    // audio is a pointer and is dereferenced for both tracks, so neither may be null. The ids also
    // go into data-for, which ties a block of bytes to its player. If the first track fails, the
    // second is not begun.
    for (const auto& [id, caption, audio] : {std::tuple{"played-audio", "Played out", input.played_audio},
                                             std::tuple{"loss-free-audio", "Loss-free", input.loss_free_audio}}) {
        if (auto problem = write_player(out, id, caption, *audio)) return problem;
    }
    out << "</div>\n</section>\n";

    if (input.heat_map != nullptr) {
        // The same recommendation text also goes into the data block as "text"; here it is escaped
        // for HTML, there for a script element.
        out << "<section id=\"sweep\">\n<h2>Late and dropped frames over the settings</h2>\n"
            << "<p class=\"hint\" id=\"heatmap-text\">" << html_escape(input.heat_map->recommendation_text)
            << "</p>\n<div class=\"heatmap-box\"><canvas id=\"heatmap\"></canvas></div>\n"
            << "<figure class=\"colour-bar\"><figcaption>Late and dropped frames, logarithmic scale</figcaption>"
               "<div id=\"heatmap-colour-bar\"></div></figure>\n</section>\n";
    }

    // A browser does not run a script element of this type, it just keeps the text. The block
    // stands ahead of the scripts, so it is already in the document when they run.
    out << "<script type=\"application/json\" id=\"report-data\">";
    write_page_data(input, wave, out);
    out << "</script>\n<script>\n";
    // Scripts run in the order they stand: the library has to be there before the synchronizer
    // that extends it, and both before the page's own script.
    write_asset(out, asset_dygraphs_js, asset_dygraphs_js_size);
    out << "\n</script>\n<script>\n";
    write_asset(out, asset_dygraphs_synchronizer_js, asset_dygraphs_synchronizer_js_size);
    out << "\n</script>\n";
    // A page without a heat map is spared the weight of the second chart library.
    if (input.heat_map != nullptr) {
        out << "<script>\n";
        write_asset(out, asset_chartjs_js, asset_chartjs_js_size);
        out << "\n</script>\n<script>\n";
        write_asset(out, asset_heat_scale_js, asset_heat_scale_js_size);
        out << "\n</script>\n";
    }
    out << "<script>\n";
    // Last in the body, so every box, player and data block written above exists by the time this
    // script starts.
    write_asset(out, asset_report_page_js, asset_report_page_js_size);
    out << "\n</script>\n</body>\n</html>\n";
    return std::nullopt;
}
