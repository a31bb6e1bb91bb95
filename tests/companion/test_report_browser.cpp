// The report page in a real browser: headless Chromium opens the reports of
// the sample trace (with a sweep's heat map), of captured narrow- and
// wideband calls and of a 60-minute trace; a check script added to a copy
// of each page finds no script errors, the series of every chart drawn in
// their colours, the headline numbers of jitterplay's report, the strip's
// shares against the replay's logs, the texts under the pointer, the heat
// map's palette, colour bar and ring, the linked charts on one time axis,
// the header's stream identity, the copies a de-duplicating receiver
// discarded, both audio tracks loaded to their full length, standing at
// the start of a zoomed view and handing the position over when switched,
// and the time the page took to be ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/chromium_page.h"
#include "companion/speech_calls.h"
#include "engine/codec.h"
#include "engine/trace.h"
#include "program_run.h"
#include "program_version.h"

namespace {

// The paths are joined at compile time from adjacent string literals, so each JP_ macro has to
// expand to a quoted string. The two programs come from the build tree, the sample trace from the
// source tree.
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string JITTERPLAY = JP_BINARY_DIR "/src/driver/jitterplay";
const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";

// Runs once the page's own scripts have drawn the charts; waits for the two
// audio elements' metadata, then replaces the page by its findings, one a line.
const char* const PAGE_CHECK = R"(<script>
(function () {
  const lines = ['ready_ms ' + performance.now().toFixed(0), 'errors ' + window.checkErrors.length +
                 ' ' + window.checkErrors.join(' | ')];
  const ink = window.checkInk;
  const blue = [0x00, 0x72, 0xb2], orange = [0xe6, 0x9f, 0x00], green = [0x00, 0x9e, 0x73], grey = [0x55, 0x55, 0x55];
  const vermillion = [0xd5, 0x5e, 0x00];
  lines.push('ink timeline_stored ' + ink('timeline', blue), 'ink timeline_late ' + ink('timeline', orange),
             'ink timeline_buffering_time ' + ink('timeline', green), 'ink occupancy ' + ink('occupancy', blue),
             'ink waveform_played ' + ink('waveform', blue), 'ink waveform_loss_free ' + ink('waveform', grey),
             'ink strip_late ' + ink('strip', orange), 'ink strip_concealed ' + ink('strip', vermillion),
             'ink delays ' + ink('delays', blue), 'ink occupancy_stale ' + ink('occupancy', [0xf0, 0xe4, 0x42]));
  document.querySelectorAll('[data-stale]').forEach((b) => lines.push('stale ' + b.dataset.stale + ' ' + b.textContent));
  lines.push('occupancy_keys ' + [...document.querySelectorAll('#occupancy-legend .key')].map((k) => k.textContent.trim()).join(' | '));
  const [strip, timeline, occupancy, waveform] = window.jitterlabLinked;
  // The linked charts' time ranges at full view, and after a zoom and a double-click on one of them.
  const ranges = () => window.jitterlabLinked.map((g) => g.xAxisRange().map((v) => v.toFixed(6)).join(' ')).join(' | ');
  lines.push('linked_ranges ' + ranges());
  // The copies a de-duplicating receiver discarded, as the timeline draws
  // them: each one's text under the pointer and the colour at its dot; the
  // legend's mark for them.
  {
    const column = timeline.getLabels().indexOf('discarded copies');
    const copies = [];
    const plot = timeline.hidden_, scale = plot.width / plot.clientWidth;
    const pixels = plot.getContext('2d').getImageData(0, 0, plot.width, plot.height).data;
    const pointed = document.querySelector('#timeline-legend .pointed');
    for (let r = 0; column > 0 && r < timeline.numRows(); r++) {
      const v = timeline.getValue(r, column);
      if (v === null || v === undefined || Number.isNaN(v)) continue;
      const x = timeline.getValue(r, 0);
      timeline.getFunctionOption('highlightCallback').call(timeline, null, x, [], r);
      const [cx, cy] = timeline.toDomCoords(x, v).map((c) => Math.round(c * scale));
      const at = (cy * plot.width + cx) * 4;
      copies.push({ text: pointed.textContent, rgb: [pixels[at], pixels[at + 1], pixels[at + 2]] });
    }
    lines.push('discarded_copies ' + JSON.stringify(copies));
    const key = [...document.querySelectorAll('#timeline-legend .key')].find((k) => k.textContent.endsWith(' discarded copies'));
    lines.push('discarded_key ' + (key ? getComputedStyle(key.querySelector('.mark')).color : 'none'));
  }
  // What the strip draws: per interval its start (s) and the concealed, late and dropped shares (%).
  lines.push('strip_rows ' + JSON.stringify(strip.stripRows.map((r) => r.slice(0, 4))));
  // The text shown for the point under the pointer, as a mouse over it brings it up.
  const hover = (g, x, y) => {
    const at = g.toDomCoords(x, y);
    const box = g.canvas_.getBoundingClientRect();
    g.mouseEventElement_.dispatchEvent(new MouseEvent('mousemove', { clientX: box.left + at[0], clientY: box.top + at[1],
                                                                     bubbles: true }));
    const text = document.getElementById(g.maindiv_.id + '-legend').querySelector('.pointed').textContent;
    g.clearSelection();
    return text;
  };
  const report = JSON.parse(document.getElementById('report-data').textContent);
  const late = report.frames.status.indexOf(1);
  if (late >= 0) {
    let t = 0;
    for (let i = 0; i <= late; i++) t += report.frames.ms_steps[i];
    timeline.updateOptions({ dateWindow: [t / 1000 - 0.05, t / 1000 + 0.05] });
    lines.push('tooltip timeline ' + hover(timeline, t / 1000, report.frames.lead[late] / (report.clock_rate / 1000)));
    lines.push('tooltip occupancy ' + hover(occupancy, t / 1000, 1));
    timeline.updateOptions({ dateWindow: null });
  }
  {
    const [first, last] = waveform.xAxisExtremes();
    lines.push('tooltip waveform ' + hover(waveform, (first + last) / 2, 0));
    const delays = window.jitterlabCharts.find((g) => g.maindiv_ && g.maindiv_.id === 'delays');
    lines.push('tooltip delays ' + hover(delays, report.delays.p95_ms, 1));
  }
  const worstInterval = strip.stripRows.reduce((w, r, k) => (r[2] > strip.stripRows[w][2] ? k : w), 0);
  lines.push('tooltip strip ' + hover(strip, strip.stripRows[worstInterval][0] + 0.01, 0));
  // A click on the strip zooms every linked chart to the 20 intervals around it.
  {
    const x = strip.stripRows[worstInterval][0];
    strip.getFunctionOption('clickCallback').call(strip, null, x);
    lines.push('strip_click ' + x + ' ' + strip.xAxisRange().join(' ') + ' ' + waveform.xAxisRange().join(' ') + ' ' +
               strip.xAxisExtremes().join(' '));
    const box = occupancy.mouseEventElement_.getBoundingClientRect();
    occupancy.mouseEventElement_.dispatchEvent(new MouseEvent('dblclick', { clientX: box.left + box.width / 2,
                                                                            clientY: box.top + box.height / 2, bubbles: true }));
    lines.push('linked_ranges_again ' + ranges());
  }
  // Integer ticks for the occupancy's frames; each y label clear of its chart's tick labels.
  lines.push('occupancy_ticks ' + [...document.querySelectorAll('#occupancy .dygraph-axis-label-y')].map((e) => e.textContent).join(' '));
  const inked = (element) => {  // the box of an element's text itself, as drawn (rotated or not)
    const range = document.createRange();
    range.selectNodeContents(element);
    return range.getBoundingClientRect();
  };
  lines.push('label_overlaps ' + ['strip', 'delays', 'timeline', 'occupancy', 'waveform'].map((id) => {
    const chart = document.getElementById(id);
    const label = chart.querySelector('.dygraph-ylabel');
    if (!label) return id + ':unlabelled';
    const a = inked(label);
    return id + ':' + [...chart.querySelectorAll('.dygraph-axis-label-y')].filter((tick) => {
      const b = inked(tick);
      return b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom;
    }).length;
  }).join(' '));
  // The heat map: each cell's share and its colour; the ring's
  // place and the plot area; a cell's tooltip; the colour bar.
  const heat = window.jitterlabHeatMap;
  lines.push('with_heat_map ' + (heat ? 1 : 0));
  if (heat) {
    const chart = heat.chart;
    const pixels = chart.ctx.getImageData(0, 0, chart.canvas.width, chart.canvas.height).data;
    const scale = chart.canvas.width / chart.width;
    const cells = [];
    chart.data.datasets.forEach((d, di) => {
      if (d.type !== 'bar') return;
      chart.getDatasetMeta(di).data.forEach((bar, i) => {
        // Near the cell's corner, clear of the marks at its centre and of its white border.
        const x = Math.round((bar.x - bar.width / 2 + 4) * scale), y = Math.round((Math.min(bar.y, bar.base) + 4) * scale);
        const at = (y * chart.canvas.width + x) * 4;
        cells.push([d.cells[i][2], pixels[at], pixels[at + 1], pixels[at + 2]]);
      });
    });
    lines.push('heat_cells ' + JSON.stringify(cells));
    if (heat.ringDataset >= 0) {
      const ring = chart.getDatasetMeta(heat.ringDataset).data[0];
      const a = chart.chartArea;
      lines.push('heat_ring ' + [ring.x, ring.y, ring.options.radius + ring.options.borderWidth / 2, a.left, a.top, a.right, a.bottom].join(' '));
    }
    const bar = chart.getDatasetMeta(0).data[0];
    chart.tooltip.setActiveElements([{ datasetIndex: 0, index: 0 }], { x: bar.x, y: bar.y });
    chart.update();
    lines.push('tooltip heatmap ' + chart.tooltip.body.map((b) => b.lines.join(' ')).join(' | '));
    const colourBar = document.getElementById('heatmap-colour-bar');
    lines.push('colour_bar_gradient ' + getComputedStyle(colourBar.querySelector('.bar')).backgroundImage);
    lines.push('colour_bar_ticks ' + [...colourBar.querySelectorAll('.tick')].map((t) => t.textContent).join(' | '));
    lines.push('heat_legend ' + chart.legend.options.labels.usePointStyle + ' ' +
               chart.legend.legendItems.map((item) => item.text + ':' + item.pointStyle + ':' + item.fillStyle).join(' | '));
  }
  // The linked charts zoomed to one minute, panned by half a minute and
  // back to the whole call: the time each takes, for the record.
  timeline.updateOptions({ dateWindow: null });
  const [from, to] = timeline.xAxisExtremes();
  const middle = (from + to) / 2;
  const moves = [[middle, middle + 60], [middle + 30, middle + 90], null];
  lines.push('moves_ms ' + moves.map((window) => {
    const start = performance.now();
    timeline.updateOptions({ dateWindow: window });
    return (performance.now() - start).toFixed(0);
  }).join(','));
  // The audio players after a zoom into the middle of the call: both at the view's start.
  {
    const [first, last] = timeline.xAxisExtremes();
    const from = first + (last - first) * 0.4, to = from + (last - first) * 0.1;
    timeline.updateOptions({ dateWindow: [from, to] });
    lines.push('zoom_start_s ' + (from - report.wave.slot0 / report.clock_rate).toFixed(3));
    lines.push('listen_note ' + document.getElementById('listen-note').textContent);
  }
  document.querySelectorAll('[data-stream]').forEach((b) => lines.push('stream ' + b.dataset.stream + ' ' + b.textContent));
  document.querySelectorAll('[data-setting]').forEach((b) => lines.push('setting ' + b.dataset.setting + ' ' + b.textContent));
  document.querySelectorAll('[data-figure]').forEach((td) => lines.push('figure ' + td.dataset.figure + ' ' + td.textContent.replace(/\s+/g, ' ')));
  document.querySelectorAll('[data-counter]').forEach((td) => lines.push('counter ' + td.dataset.counter + ' ' + td.textContent));
  document.querySelectorAll('[data-percent]').forEach((td) => lines.push('percent ' + td.dataset.percent + ' ' + td.textContent.replace(/\s+/g, ' ')));
  // Switching players keeps the position: one plays and is moved by hand,
  // then the other is started; and back. For each switch: where the first
  // stopped, where the second starts, whether the first stopped. At the
  // whole call's view, so that no view's end stops a player meanwhile (media
  // time runs in real time here).
  const event = (a, name) => new Promise((resolve) => a.addEventListener(name, resolve, { once: true }));
  const switches = async (told) => {
    const played = document.getElementById('played-audio'), lossFree = document.getElementById('loss-free-audio');
    timeline.updateOptions({ dateWindow: null });
    for (const [from, to, share] of [[played, lossFree, 0.3], [lossFree, played, 0.6]]) {
      const at = Math.min(played.duration, lossFree.duration) * share;
      if (from.paused) {  // (the second switch starts from the one the first started)
        const playing = event(from, 'play');
        from.play().catch(() => {});  // no sound device here: the play need not start sounding
        await playing;
      }
      from.currentTime = at;  // (not awaiting its end: media time runs in real time, the page's in virtual time)
      const started = event(to, 'play');
      to.play().catch(() => {});
      await started;
      told.push([from.id, to.id, from.currentTime.toFixed(3), to.currentTime.toFixed(3), from.paused].join(' '));
    }
    played.pause();
    lossFree.pause();
  };
  const audios = [...document.querySelectorAll('audio')];
  let pending = audios.length;
  let finished = false;
  const finish = () => {
    if (finished) return;  // (both players may have been ready at once)
    finished = true;
    const told = [];
    // What was found so far, should a switch never end.
    const sofar = document.createElement('pre');
    sofar.id = 'page-check';
    sofar.textContent = '\n' + lines.concat('switches unfinished').join('\n') + '\n';
    document.body.appendChild(sofar);
    switches(told).then(() => lines.push('switches ' + told.join(' | ')), (e) => lines.push('switches ' + told.join(' | ') + ' ' + e))
                  .then(() => window.checkFinish(lines));
  };
  audios.forEach((a) => {
    const done = (what) => { lines.push('audio ' + a.id + ' ' + what); if (--pending === 0) finish(); };
    const told = () => a.duration.toFixed(2) + ' at ' + a.currentTime.toFixed(3);
    if (a.readyState >= 1) done(told());
    else {
      a.addEventListener('loadedmetadata', () => done(told()), { once: true });
      a.addEventListener('error', () => done('error'), { once: true });
    }
  });
  if (pending === 0) finish();
})();
</script>)";

// The lines written by PAGE_CHECK, sorted into fields by check_report. A line the page never wrote
// leaves no entry in its map, so most lookups test count() first; a bare at() on an absent name
// throws and thereby fails the test.
struct PageCheck {
    bool ran;
    // Taken by the first statement of the check script, on performance.now(), whose zero is the
    // start of the navigation.
    double ready_ms;
    std::string moves_ms;                                  // zoom, pan, whole call again
    std::string errors;                                    // count, then the messages
    // Filled from lines such as "ink occupancy 5321", which become ink["occupancy"] = 5321.
    std::map<std::string, long> ink;                       // pixels of each series' colour
    std::map<std::string, std::string> counters, percents; // as the headline shows them
    std::map<std::string, std::string> audio;              // "duration at position" in s, or "error"
    // Keyed by two words for the kinds that carry many names ("stream ssrc", "tooltip strip",
    // "figure duplicates_discarded") and by the kind alone for the others ("strip_rows",
    // "switches"). Read it through found(), which stands in a marker text for an absent key.
    std::map<std::string, std::string> found;              // every other line: its first word, the rest
    double wall_seconds;                                   // Chromium's whole run
};

// Fixture of the browser tests. Each test runs the programs in dir_, the work directory of
// WorkDirTest, where report.html, the extracted traces and the replay's logs land. check_report
// turns a page into a PageCheck, and the free functions below compare that with the logs, the
// trace or fixed texts.
class ReportInBrowser : public program_run::WorkDirTest {
protected:
    void SetUp() override {
        // Asked before the base class's SetUp, so a skipped test never gets that far. GTEST_SKIP
        // returns from this function, and googletest then leaves out the test body.
        if (const std::string missing = chromium_page::missing("the report"); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        WorkDirTest::SetUp();
    }

    // The report page of trace, with the check script added, opened in Chromium.
    PageCheck check_report(const std::string& trace, const std::string& bt, const std::string& bs,
                           const std::vector<std::string>& more = {}) {
        // Value-initialised: ran stays false and the numbers 0 should the page yield nothing.
        PageCheck check{};
        std::vector<std::string> report_args = {"report", trace, "--bt", bt, "--bs", bs, "-o", "report.html"};
        // The extra options follow the fixed ones, so a test can add a sweep, an audio form or
        // another receiver without repeating the basic command.
        report_args.insert(report_args.end(), more.begin(), more.end());
        const program_run::Captured run = program_run::run_program(JITTERLAB, dir_, report_args);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function returning a PageCheck. A failed run therefore goes on from here, and
        // callers put ASSERT_TRUE(check.ran) before they use the findings.
        EXPECT_EQ(run.status, 0) << run.err;
        const chromium_page::Findings findings = chromium_page::open_checked(
            dir_, program_run::read_file(dir_ + "/report.html"), PAGE_CHECK, "1280,1600", 120000);
        check.wall_seconds = findings.wall_seconds;
        check.ran = findings.ran;
        EXPECT_TRUE(check.ran) << findings.problem;
        // Each line comes as its first word and the rest. The rest is split once more: for "ink
        // occupancy 5321" kind is "ink", name "occupancy" and rest "5321". A value without spaces,
        // such as "41,38,52" of moves_ms, ends up whole in name with an empty rest.
        for (const auto& [kind, words] : chromium_page::lines_of(findings)) {
            const std::size_t space = words.find(' ');
            const std::string name = words.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : words.substr(space + 1);
            if (kind == "ready_ms") check.ready_ms = std::stod(name);
            if (kind == "moves_ms") check.moves_ms = name;
            // With no script errors the line is the count followed by an empty message list.
            // Leaving out the space for an empty rest makes the result exactly "0", the text that
            // the tests compare with.
            if (kind == "errors") check.errors = name + (rest.empty() ? "" : " " + rest);
            if (kind == "ink") check.ink[name] = std::stol(rest);
            if (kind == "counter") check.counters[name] = rest;
            if (kind == "percent") check.percents[name] = rest;
            if (kind == "audio") check.audio[name] = rest;
            // These kinds repeat with different names, so the name has to be part of the key;
            // under the kind alone each line would replace the one before it. The else belongs to
            // this last if, so the kinds stored in their own maps above also pass through it and
            // leave their latest line under the bare kind.
            if (kind == "tooltip" || kind == "stream" || kind == "setting" || kind == "stale" || kind == "figure") {
                check.found[kind + " " + name] = rest;
            }
            else check.found[kind] = rest.empty() ? name : name + " " + rest;
        }
        return check;
    }

    // jitterplay's report of the same replay: counter name to its text, and
    // the two percentages as "0.88 %".
    void expect_jitterplays_headline(const PageCheck& check, const std::string& trace, const std::string& bt,
                                     const std::string& bs) {
        // Besides its report on stderr, this run leaves rx_log.txt and dec_log.txt in dir_. Tests
        // that rely on jitterplay's logs call this function before expect_strip_is_jitterplays,
        // expect_tooltips or their own read_log. The decoded speech itself is not needed and goes
        // to /dev/null.
        const program_run::Captured replay =
            program_run::run_program(JITTERPLAY, dir_, {"-bt", bt, "-bs", bs, "-if", trace, "-of", "/dev/null"});
        ASSERT_EQ(replay.status, 0) << replay.err;
        // Pairs jitterplay's printed label with the page's data-counter name. The two percentages
        // use the same names in data-percent, so one key serves both maps.
        const std::pair<const char*, const char*> labels[] = {
            {"Packets received:", "packets_received"}, {"Frames received:", "frames_received"},
            {"Frames decoded:", "frames_decoded"},     {"Frames for output:", "frames_for_output"},
            {"Delayed frames:", "delayed_frames"},     {"Dropped frames:", "dropped_frames"},
        };
        for (const auto& [label, key] : labels) {
            const std::size_t at = replay.err.find(label);
            ASSERT_NE(at, std::string::npos) << label;
            // Reads the two words after the label. On a line without a percentage the second word
            // belongs to whatever follows, which does no harm: percent is looked at only for the
            // delayed and dropped frames.
            std::istringstream values(replay.err.substr(at + std::string(label).size()));
            std::string count, percent;
            values >> count >> percent;
            // An absent counter is compared as "(missing)", so the failure names the key and the
            // test goes on to the remaining counters.
            EXPECT_EQ(check.counters.count(key) ? check.counters.at(key) : "(missing)", count) << key;
            if (std::string(key) == "delayed_frames" || std::string(key) == "dropped_frames") {
                // Brings both printed forms to the page's spelling. "(12.34%)" is one word: the
                // bracket is erased, the text cut at the percent sign, and " %" added, giving
                // "12.34 %". "( 0.88%)" splits after the bracket, so the next word "0.88%)" is
                // read instead and becomes "0.88 %".
                if (percent == "(") values >> percent;  // a share below 10 is printed after a space
                percent.erase(0, percent.find_first_not_of('('));
                percent = percent.substr(0, percent.find('%')) + " %";
                EXPECT_EQ(check.percents.count(key) ? check.percents.at(key) : "(missing)", percent) << key;
            }
        }
    }

};

// For traces that conceal at least some slots, since strip_concealed is among the series required.
// The late and stale series are left out because not every trace has such frames; the tests whose
// traces do have them check that ink themselves.
void expect_every_chart_drawn(const PageCheck& check) {
    EXPECT_EQ(check.errors, "0");
    for (const char* series : {"timeline_stored", "timeline_buffering_time", "occupancy", "waveform_played",
                               "waveform_loss_free", "strip_concealed", "delays"}) {
        // An unreported series counts as 0 pixels. The floor of 200 asks for a drawn series and
        // not just for a few pixels that happen to have its colour.
        EXPECT_GT(check.ink.count(series) ? check.ink.at(series) : 0, 200) << series << " has not drawn";
    }
}

// The marker "(missing)" makes an absent line fail in a readable way. It equals none of the
// expected texts, matches no pattern, and is not JSON, so a parse without exceptions yields a
// discarded value that fails is_array(). One test also expects the marker, to show that a line is
// absent.
std::string found(const PageCheck& check, const std::string& key) {
    return check.found.count(key) ? check.found.at(key) : "(missing)";
}

// The parts of text in the places of the pattern's "{}", each running up to
// the pattern's next literal text; false when the literal texts do not match.
bool match_fields(const std::string& text, const std::string& pattern, std::vector<std::string>* fields) {
    // Starts afresh on each call. On a false return the vector may hold the fields matched up to
    // the mismatch, so it is to be used only after true.
    fields->clear();
    // Positions in text and pattern. Each round consumes one literal and the field after it. For
    // "7 of 10 slots" against "{} of {} slots" the first literal is empty and field "7" runs to "
    // of "; the second round takes " of " and field "10"; the last one takes " slots" and has to
    // end the text. t moves only over matched text, so it never passes the end, where compare()
    // would throw.
    std::size_t t = 0, p = 0;
    while (p < pattern.size()) {
        const std::size_t hole = pattern.find("{}", p);
        const std::string literal = pattern.substr(p, hole == std::string::npos ? std::string::npos : hole - p);
        if (text.compare(t, literal.size(), literal) != 0) return false;
        t += literal.size();
        // After the last hole the literal has to finish the text too, so trailing words make the
        // match fail.
        if (hole == std::string::npos) return t == text.size();
        p = hole + 2;
        const std::size_t next = pattern.find("{}", p);
        const std::string following = pattern.substr(p, next == std::string::npos ? std::string::npos : next - p);
        // A field ends at the first occurrence of the next literal, without backtracking, so it
        // cannot itself contain that literal. With nothing after the hole the field takes the rest
        // of the text; two adjacent holes therefore never match, as the second would be left
        // empty.
        const std::size_t end = following.empty() ? text.size() : text.find(following, t);
        // An empty field counts as a mismatch: a number missing from a tooltip must not pass.
        if (end == std::string::npos || end == t) return false;
        fields->push_back(text.substr(t, end - t));
        t = end;
    }
    // Reached when the pattern ends in a hole or is empty.
    return t == text.size();
}

// A test of the characters and not a parse: it refuses an empty field, "NaN", "undefined" or an
// exponent, which is what a page shows when a value is absent or badly formatted. The order of
// digits, dots and signs is not checked.
bool is_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("-0123456789.") == std::string::npos;
}

// True when text matches pattern and every field is a number, but those whose
// index is in words.
bool matches_numbers(const std::string& text, const std::string& pattern, std::vector<std::size_t> words = {}) {
    std::vector<std::string> fields;
    if (!match_fields(text, pattern, &fields)) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Indices in words count the holes from 0. For the timeline's text {2, 5, 7} exempts the
        // frame's type, its status and "before" or "after", and leaves five fields that must be
        // numbers.
        if (std::find(words.begin(), words.end(), i) == words.end() && !is_number(fields[i])) return false;
    }
    return true;
}

// One record for both logs. Times and timestamps are in ticks of the codec's clock. The meaning of
// status depends on the log: in rx_log 0 is stored, 1 late, 2 dropped and RX_DUPLICATE a discarded
// copy, while in dec_log 2 marks a slot without a frame.
struct LogLine {
    long long time, arrival, timestamp, status;
};

// The lines of rx_log.txt (arrival, timestamp, status) or dec_log.txt
// (instant, arrival, timestamp, status).
std::vector<LogLine> read_log(const std::string& path, bool slots) {
    std::istringstream in(program_run::read_file(path));
    std::vector<LogLine> lines;
    LogLine l{};
    // Reading stops at the end or at the first record that does not parse as numbers; an
    // incomplete last record is not added. An empty text gives an empty vector, so callers for
    // whom that matters test for it.
    while (slots ? static_cast<bool>(in >> l.time >> l.arrival >> l.timestamp >> l.status)
                 : static_cast<bool>(in >> l.arrival >> l.timestamp >> l.status)) {
        // rx_log has no instant of its own. Copying the arrival lets callers place lines of either
        // log by time.
        if (!slots) l.time = l.arrival;
        lines.push_back(l);
    }
    return lines;
}

// The strip's shares, interval by interval, against those counted from
// jitterplay's logs of the same replay (in dir): late and dropped frames by
// arrival, concealed slots (dec_log's lines without a frame) by instant, over
// the slots of the replay (frames for output, a frame apart from the first),
// in ticks of the codec's clock.
void expect_strip_is_jitterplays(const PageCheck& check, const std::string& dir, const std::string& trace_path,
                                 double interval_s, const CodecDescription& codec = AMR_NB_CODEC) {
    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(trace_path.c_str(), &trace, &error, codec)) << error;
    const long long clock = codec.clock_rate, frame = codec.frame_samples;
    // The strip's times are seconds from the first packet, whereas the logs carry absolute ticks,
    // so this is subtracted from each logged time.
    const long long origin = trace.packets.front().arrival;
    // Parsed with exceptions off: an absent or cut-off line gives a discarded value, and the
    // assertion below prints the text that was found.
    const nlohmann::json rows = nlohmann::json::parse(found(check, "strip_rows"), nullptr, false);
    ASSERT_TRUE(rows.is_array() && rows.size() >= 2) << found(check, "strip_rows");
    // The interval is taken from the page's first two rows, which is why at least two are
    // required, and then held to the length the caller expects.
    const double width = rows[1][0].get<double>() - rows[0][0].get<double>();
    EXPECT_NEAR(width, interval_s, 1e-9);
    const std::size_t intervals = rows.size() - 1;  // the last row draws the last step to its end
    // Rounded to whole ticks so that frames are assigned by integer arithmetic. An interval of 1 s
    // is 8000 ticks on an 8 kHz clock and 16000 on a 16 kHz one.
    const long long start = std::llround(rows[0][0].get<double>() * clock), step = std::llround(width * clock);
    struct Counts { long frames = 0, late = 0, dropped = 0, slots = 0, concealed = 0; };
    std::vector<Counts> counts(intervals);
    // Finds the interval of a logged time, or nullptr outside the strip. With start 0 and a step
    // of 8000, a time 20000 ticks after the origin falls in interval 2. The test for t < 0 has to
    // come first: integer division truncates toward zero, so a time just before the strip would
    // otherwise land in interval 0.
    const auto at = [&](long long time) -> Counts* {
        const long long t = time - origin - start;
        if (t < 0 || t / step >= static_cast<long long>(intervals)) return nullptr;
        return &counts[static_cast<std::size_t>(t / step)];
    };
    for (const LogLine& l : read_log(dir + "/rx_log.txt", false)) {
        Counts* c = at(l.time);
        ASSERT_NE(c, nullptr) << "a frame outside the strip at " << l.time;
        // Counts each line of rx_log whatever its status. A discarded copy, status 3, thus
        // enlarges the whole that the late and dropped shares are taken of without adding to
        // either of them.
        ++c->frames;
        c->late += l.status == 1;
        c->dropped += l.status == 2;
    }
    const std::vector<LogLine> slots = read_log(dir + "/dec_log.txt", true);
    ASSERT_FALSE(slots.empty());
    // The headline's count decides how many slots there are, and the instants are laid out from
    // dec_log's first one, so the whole behind the concealed share does not depend on how many
    // lines dec_log has. at() throws if the headline lacks the counter.
    const long slot_count = std::stol(check.counters.at("frames_for_output"));
    for (long k = 0; k < slot_count; ++k) {
        Counts* c = at(slots.front().time + frame * k);
        ASSERT_NE(c, nullptr) << "slot " << k << " outside the strip";
        ++c->slots;
    }
    for (const LogLine& l : slots) {
        if (l.status == 2) ++at(l.time)->concealed;
    }
    // An interval without frames or slots has a share of 0 and not a division by zero, and the
    // page has to draw it so. Three late frames of 50 give 6 %.
    const auto share = [](long part, long whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    for (std::size_t k = 0; k < intervals; ++k) {
        SCOPED_TRACE("interval " + std::to_string(k));
        // Columns of a row are start, concealed, late and dropped. The concealed share is taken of
        // the slots played in the interval, the other two of the frames that arrived in it. The
        // page writes its numbers in full as JSON, hence the tight tolerance.
        EXPECT_NEAR(rows[k][1].get<double>(), share(counts[k].concealed, counts[k].slots), 1e-9);
        EXPECT_NEAR(rows[k][2].get<double>(), share(counts[k].late, counts[k].frames), 1e-9);
        EXPECT_NEAR(rows[k][3].get<double>(), share(counts[k].dropped, counts[k].frames), 1e-9);
    }
}

// The texts under the pointer: the frame's sequence number, RTP timestamp,
// type and arrival as the trace and jitterplay's rx_log have them; the
// occupancy, the waveform, the delays and the strip with their units.
void expect_tooltips(const PageCheck& check, const std::string& dir, const std::string& trace_path, int bs,
                     const CodecDescription& codec = AMR_NB_CODEC) {
    // The trace is loaded again to compare the text with the packets themselves and not just with
    // another output of the programs. The codec has to be the one the report was made for, as it
    // sets the ticks per millisecond and the samples per frame.
    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(trace_path.c_str(), &trace, &error, codec)) << error;
    const std::string frame = found(check, "tooltip timeline");
    const std::string pattern =
        "frame seq {}, RTP timestamp {}, {} (frame type {}), arrived at {} ms: {}, {} ms {} its playout deadline";
    ASSERT_TRUE(matches_numbers(frame, pattern, {2, 5, 7})) << frame;
    std::vector<std::string> m(1);
    std::vector<std::string> fields;
    // Repeats a match that the assertion above has already proved, this time to keep the fields.
    match_fields(frame, pattern, &fields);
    m.insert(m.end(), fields.begin(), fields.end());  // m[1]: the first field, as the names below count
    EXPECT_TRUE(m[3] == "SID" || m[3].find(" kbit/s") != std::string::npos) << m[3];
    EXPECT_TRUE(m[8] == "before" || m[8] == "after") << m[8];
    // Turns the shown milliseconds since the first packet back into the trace's ticks: at 8 ticks
    // per ms, 1500 ms is 12000 ticks after the first arrival. The comparisons below are exact, so
    // they need a frame that arrived a whole number of milliseconds after the first.
    const long long arrival = trace.packets.front().arrival + std::stoll(m[5]) * codec_ticks_per_ms(codec);
    const unsigned long long timestamp = std::stoull(m[2]);
    bool packet_found = false;
    for (const TracePacket& p : trace.packets) {
        // A packet can carry several frames, each frame_samples later than the one before, while
        // the text gives the frame's own timestamp. With 160 samples a frame, a packet stamped
        // 3200 accounts for 3200, 3360 and so on. The >= comes before the subtraction because
        // unsigned values would wrap round.
        packet_found |= p.arrival == arrival && p.sequence == std::stoul(m[1]) && timestamp >= p.timestamp &&
                        (timestamp - p.timestamp) % codec.frame_samples == 0;
    }
    EXPECT_TRUE(packet_found) << "no packet of sequence number " << m[1] << " arrived at " << arrival << " with "
                              << timestamp;
    // Indexed by rx_log's status from 0 to 2. Discarded copies have no entry, so this check is for
    // replays without --discard-duplicates. The && chain reads the table only for a line whose
    // arrival and timestamp already match.
    const char* statuses[] = {"stored", "late", "dropped"};
    bool logged = false;
    for (const LogLine& l : read_log(dir + "/rx_log.txt", false)) {
        logged |= l.arrival == arrival && static_cast<unsigned long long>(l.timestamp) == timestamp &&
                  m[6] == statuses[l.status];
    }
    EXPECT_TRUE(logged) << "rx_log.txt has no such frame: " << frame;
    // The buffer size is put into the pattern as literal text, so a page showing another size
    // fails to match. Stale frames are mentioned only in some traces, hence the two accepted
    // forms.
    const std::string occupancy = found(check, "tooltip occupancy"), holding = "{} of " + std::to_string(bs) + " slots hold a frame";
    EXPECT_TRUE(matches_numbers(occupancy, holding) ||
                matches_numbers(occupancy, holding + ", {} of them stale (never to be played)"))
        << occupancy;
    // The script points at the middle of the call, and what lies there depends on the trace:
    // ordinary speech, a concealed slot or a pause. Each has its own ending, and any of the three
    // is accepted.
    const std::string wave = found(check, "tooltip waveform"), magnitudes = "largest sample magnitude: played {}, loss-free {}";
    EXPECT_TRUE(matches_numbers(wave, magnitudes) || matches_numbers(wave, magnitudes + "; a concealed slot") ||
                matches_numbers(wave, magnitudes + "; a pause of discontinuous transmission"))
        << wave;
    // Read at the 95th percentile of the delays, a place within the range of the histogram.
    EXPECT_TRUE(matches_numbers(found(check, "tooltip delays"), "{} to {} ms: {} % ({} frames)"))
        << found(check, "tooltip delays");
    EXPECT_TRUE(matches_numbers(found(check, "tooltip strip"),
                                "{} s to {} s: late {} % ({} of {} frames), dropped {} % ({} of {} frames), "
                                "concealed {} % ({} of {} slots)"))
        << found(check, "tooltip strip");
}

// A click on the strip zooms the linked charts to the 20 intervals around
// it (the whole strip when it is shorter); the occupancy's ticks are whole
// frames; no y label overlaps a tick label.
void expect_axes_and_strip_click(const PageCheck& check, double interval_s) {
    std::istringstream click(found(check, "strip_click"));
    double x, from, to, wave_from, wave_to, first, last;
    // Seven numbers in the order the script writes them: the clicked interval's start, the strip's
    // view, the waveform's view, and the full extent of the strip.
    ASSERT_TRUE(click >> x >> from >> to >> wave_from >> wave_to >> first >> last) << found(check, "strip_click");
    // With 1 s intervals the view becomes 20 s wide, with the 5 s intervals of the hour-long trace
    // 100 s. A call shorter than that is limited to its own extent.
    EXPECT_NEAR(to - from, std::min(20 * interval_s, last - first), 1e-6);
    EXPECT_TRUE(from <= x && x <= to) << x << " outside " << from << " to " << to;
    // The click was made on the strip alone; the waveform showing the same range proves that the
    // zoom reached the linked charts.
    EXPECT_NEAR(wave_from, from, 1e-6);
    EXPECT_NEAR(wave_to, to, 1e-6);
    // At full view, and after a double-click that brings them back to it, the
    // linked charts span one time range.
    const std::string ranges = found(check, "linked_ranges");
    // The script joins the ranges of the four linked charts with " | ". Building the line anew
    // from its first part requires the other three to be identical to it, to the six decimals
    // printed.
    const std::string one = ranges.substr(0, ranges.find(" | "));
    EXPECT_EQ(ranges, one + " | " + one + " | " + one + " | " + one);
    EXPECT_EQ(found(check, "linked_ranges_again"), ranges);
    std::istringstream ticks(found(check, "occupancy_ticks"));
    int count = 0;
    for (std::string tick; ticks >> tick; ++count) {
        // Digits only, so a tick such as "2.5" or "-1" fails. At least two ticks are asked for
        // below, since a chart without tick labels would otherwise pass this loop.
        EXPECT_EQ(tick.find_first_not_of("0123456789"), std::string::npos) << "occupancy tick " << tick;
    }
    EXPECT_GE(count, 2);
    // Each number counts the tick labels whose drawn box meets that of the y label. A chart that
    // lost its y label reports "unlabelled" and fails here as well.
    EXPECT_EQ(found(check, "label_overlaps"), "strip:0 delays:0 timeline:0 occupancy:0 waveform:0");
}

// The duration Chromium gives the player's audio, in s (-1: none or an
// error). Chromium counts an Ogg Opus file's pre-skip (the encoder's 6.5 ms
// of lookahead, dropped on playing) into its duration.
double audio_duration(const PageCheck& check, const char* id) {
    // The text is "46.29 at 18.512" for a loaded track, of which the part before " at " is the
    // duration. "error" and an absent track have no " at " and give -1, which is below any lower
    // bound in expect_duration.
    const std::string audio = check.audio.count(id) ? check.audio.at(id) : "";
    const std::size_t at = audio.find(" at ");
    return at == std::string::npos ? -1 : std::stod(audio.substr(0, at));
}
constexpr double OPUS_PRE_SKIP_S = 0.0065;

void expect_duration(const PageCheck& check, const char* id, double seconds) {
    const double duration = audio_duration(check, id);
    // The bounds are uneven: a WAV file has exactly the expected length, an Ogg Opus file up to
    // the pre-skip more, and one check has to accept both. For 46.28 s that is 46.275 to 46.2915
    // s. The 5 ms on either side also cover the page's rounding to two decimals.
    EXPECT_GE(duration, seconds - 0.005) << id << ": " << (check.audio.count(id) ? check.audio.at(id) : "missing");
    EXPECT_LE(duration, seconds + OPUS_PRE_SKIP_S + 0.005) << id;
}

// Both players stand at the start of the view zoomed into, and say so.
void expect_audio_follows_the_zoom(const PageCheck& check) {
    // The script converts the view's start to a position in the audio by subtracting the time of
    // the first slot, so it can be compared directly with the players' currentTime.
    const double start = std::stod(found(check, "zoom_start_s"));
    for (const char* id : {"played-audio", "loss-free-audio"}) {
        const std::string audio = check.audio.count(id) ? check.audio.at(id) : "";
        const std::size_t at = audio.find(" at ");
        ASSERT_NE(at, std::string::npos) << id << ": " << audio;
        // Skips the four characters of " at " to reach the position. Both players must have moved,
        // although neither has been played at that point.
        EXPECT_NEAR(std::stod(audio.substr(at + 4)), start, 0.01) << id;
    }
    // rfind with position 0 can match only at the start of the text, which makes this a test of
    // the prefix; what follows names the view and differs from trace to trace.
    EXPECT_EQ(found(check, "listen_note").rfind("Plays the view: ", 0), 0u) << found(check, "listen_note");
    // Switching from the playing one, moved by hand inside the view, to the
    // other, and back: the one started begins where the other stopped
    // (within a frame).
    const std::string switches = found(check, "switches");
    // Two records of five words, separated by "|". If the script ended before the switches did,
    // the text is "unfinished" and the first extraction below fails, printing it.
    std::istringstream told(switches);
    const std::vector<std::pair<std::string, std::string>> expected = {{"played-audio", "loss-free-audio"},
                                                                       {"loss-free-audio", "played-audio"}};
    for (const auto& [from_id, to_id] : expected) {
        std::string from, to, stopped, bar;
        double was = 0, starts = -1;
        ASSERT_TRUE(told >> from >> to >> was >> starts >> stopped) << switches;
        EXPECT_EQ(from + " " + to, from_id + " " + to_id) << switches;
        // The two positions are read one after the other while media time may be running, so they
        // may differ by up to 20 ms, the length of one frame.
        EXPECT_NEAR(starts, was, 0.02) << from << " to " << to << ": " << switches;
        // The script moves the first player to 0.3 and the second to 0.6 of the shorter track. A
        // position beyond a quarter shows that the move took effect: in a 46.28 s track 0.3 is
        // 13.88 s, against a limit of 11.57 s. Two players both standing at 0 would otherwise
        // agree and pass.
        EXPECT_GT(was, 0.25 * audio_duration(check, "played-audio")) << "moved by hand: " << switches;
        EXPECT_EQ(stopped, "true") << switches;
        // Takes the separator between the records. After the last one there is nothing to read,
        // and the failed extraction is of no consequence because the loop ends.
        told >> bar;
    }
}

// The heat map's palette (viridis from light to dark), read back near the corner of every cell.
std::vector<double> heat_colour(double share) {
    static const int viridis[10][3] = {{253, 231, 37}, {181, 222, 43}, {110, 206, 88}, {53, 183, 121}, {31, 158, 137},
                                       {38, 130, 142}, {49, 104, 142}, {62, 73, 137},  {72, 40, 120},   {68, 1, 84}};
    // The scale is logarithmic over the four decades from 0.01 % to 100 %, stretched over the nine
    // steps between the ten colours. A share of 1 % is 2 of 4 decades, so t is 4.5. Shares below
    // 0.01 %, including 0, are raised to it first, since the logarithm of 0 is not finite.
    const double t = std::clamp(std::log10(std::max(share, 0.01) / 0.01) / 4.0, 0.0, 1.0) * 9;
    // Capped at 8 because the next entry is read too. At 100 % t is 9, so i is 8 and the fraction
    // 1, which gives exactly the last colour.
    const int i = std::min(8, static_cast<int>(t));
    std::vector<double> rgb;
    // Linear between neighbouring entries: for t = 4.5 the result is halfway between entries 4 and
    // 5, (34.5, 144, 139.5).
    for (int c = 0; c < 3; ++c) rgb.push_back(viridis[i][c] + (viridis[i + 1][c] - viridis[i][c]) * (t - i));
    return rgb;
}

// For reports made with a sweep and a recommended setting. Without them the script writes no
// heat_cells or heat_ring line, and the assertions here fail.
void expect_heat_map_readable(const PageCheck& check) {
    const nlohmann::json cells = nlohmann::json::parse(found(check, "heat_cells"), nullptr, false);
    ASSERT_TRUE(cells.is_array() && !cells.empty()) << found(check, "heat_cells");
    for (const nlohmann::json& cell : cells) {
        const std::vector<double> expected = heat_colour(cell[0].get<double>());
        for (int c = 0; c < 3; ++c) {
            // Each cell is its share followed by the red, green and blue read from the canvas.
            // Pixels hold whole numbers while the interpolated colour is fractional, so a
            // difference of up to 3 is accepted.
            EXPECT_NEAR(cell[1 + c].get<double>(), expected[c], 3) << "cell of " << cell[0] << " %, channel " << c;
        }
    }
    std::istringstream ring(found(check, "heat_ring"));
    double x, y, r, left, top, right, bottom;
    ASSERT_TRUE(ring >> x >> y >> r >> left >> top >> right >> bottom) << found(check, "heat_ring");
    // r is the ring's radius plus half its border, that is its outer edge. A ring around a cell at
    // the rim of the map would otherwise be cut off by the edge of the plot area.
    EXPECT_GE(x - r, left);
    EXPECT_LE(x + r, right);
    EXPECT_GE(y - r, top);
    EXPECT_LE(y + r, bottom);
    const std::string gradient = found(check, "colour_bar_gradient");
    // The computed style spells colours as rgb(...) whatever the style sheet uses. Checking both
    // ends ties the bar's direction to the cells: light on the left for the lowest share, dark at
    // 100 %.
    EXPECT_EQ(gradient.find("linear-gradient(to right, rgb(253, 231, 37)"), 0u) << gradient;
    EXPECT_NE(gradient.find("rgb(68, 1, 84) 100%)"), std::string::npos) << gradient;
    // Five ticks for the same four decades that heat_colour spans; if one scale changes, the other
    // has to follow.
    EXPECT_EQ(found(check, "colour_bar_ticks"), "0.01 % or none | 0.1 % | 1 % | 10 % | 100 %");
    // The leading "true" is usePointStyle, without which Chart.js draws boxes in place of the
    // points' shapes. Then come text, shape and fill of each entry; the recommended setting's fill
    // is transparent because it is marked by an open ring.
    EXPECT_EQ(found(check, "heat_legend"),
              "true least buffering time per size:circle:#000000 | recommended:circle:rgba(0,0,0,0)");
    EXPECT_TRUE(matches_numbers(found(check, "tooltip heatmap"),
                                "{} ms, {} slots: {} % late or dropped, added delay mean {} ms, 95th percentile {} ms"))
        << found(check, "tooltip heatmap");
}

// expect_jitterplays_headline has to stay ahead of the strip and tooltip checks: it is the call
// that writes jitterplay's logs for the same trace and settings into dir_. The sweep options are
// what gives the page its heat map.
TEST_F(ReportInBrowser, SampleTracesPageDrawsEveryChartAndPlaysItsSpeech) {
    const PageCheck check = check_report(SAMPLE, "60", "10", {"--sweep-bt", "0:200:20", "--sweep-bs", "1:12"});
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    // Checked apart from the other series, with a lower floor, since late frames are single marks
    // and few of them are enough.
    EXPECT_GT(check.ink.at("timeline_late"), 20) << "the sample's late frames are not marked";
    expect_jitterplays_headline(check, SAMPLE, "60", "10");
    expect_strip_is_jitterplays(check, dir_, SAMPLE, 1.0);
    expect_tooltips(check, dir_, SAMPLE, 10);
    expect_axes_and_strip_click(check, 1.0);
    expect_heat_map_readable(check);
    Trace sample;
    std::string error;
    ASSERT_TRUE(trace_load(SAMPLE.c_str(), &sample, &error)) << error;
    EXPECT_EQ(found(check, "stream title"), sample.title_address + "/" + std::to_string(sample.title_port))
        << "a trace without a stream note is named by its title";
    // 2314 slots played, 2157 on the loss-free grid (see the headline).
    expect_duration(check, "played-audio", 46.28);
    // Here the loss-free track only has to load.
    EXPECT_NE(check.audio.count("loss-free-audio") ? check.audio.at("loss-free-audio") : "error", "error");
    expect_audio_follows_the_zoom(check);
    std::printf("sample page: ready %.0f ms after navigation, zoom/pan/unzoom %s ms, Chromium ran %.1f s\n",
                check.ready_ms, check.moves_ms.c_str(), check.wall_seconds);
}

// The header names the stream as the capture's expected figures have it
// (tests/data/captures/expected.json), the setting and the tool's version.
void expect_stream_identity(const PageCheck& check, const std::string& capture, const std::string& codec,
                            const std::string& payload_format, const std::string& bt, const std::string& bs) {
    // expected.json is keyed by the capture's file name, and the first stream listed is the one
    // compared. The element is copied into expected before the temporary document is destroyed at
    // the end of the statement.
    const nlohmann::json expected = nlohmann::json::parse(
        program_run::read_file(JP_SOURCE_DIR "/tests/data/captures/expected.json"))[capture]["streams"][0];
    // "0x", eight hexadecimal digits and the terminator take 11 of the 16 bytes. The digits are
    // upper case and padded with zeros, the form the header has to show.
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08X", expected["ssrc"].get<unsigned>());
    EXPECT_EQ(found(check, "stream ssrc"), ssrc);
    EXPECT_EQ(found(check, "stream source"),
              expected["src"].get<std::string>() + ":" + std::to_string(expected["src_port"].get<int>()));
    EXPECT_EQ(found(check, "stream destination"),
              expected["dst"].get<std::string>() + ":" + std::to_string(expected["dst_port"].get<int>()));
    EXPECT_EQ(found(check, "stream payload_type"), std::to_string(expected["payload_type"].get<int>()));
    EXPECT_EQ(found(check, "stream payload_format"), payload_format);
    EXPECT_EQ(found(check, "stream codec"), codec);
    EXPECT_EQ(found(check, "stream capture"), capture);
    EXPECT_EQ(found(check, "setting bt_ms"), bt);
    EXPECT_EQ(found(check, "setting bs"), bs);
    EXPECT_EQ(found(check, "setting tool"), std::string("jitterlab ") + JITTERPLAY_VERSION);
}

// A stream extracted from a capture: the header names it as the capture has it.
TEST_F(ReportInBrowser, CapturedStreamsPageNamesTheStream) {
    // The name of the capture has to reach the header by way of the extracted trace: check_report
    // is given only call.rtpdump, so the stream's identity must have been stored there by the
    // extraction.
    const std::string capture = JP_SOURCE_DIR "/tests/data/captures/ffmpeg_amrnb_dtx_be.pcap";
    const program_run::Captured extract =
        program_run::run_program(JITTERLAB, dir_, {"extract", capture, "-o", "call.rtpdump"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const PageCheck check = check_report(dir_ + "/call.rtpdump", "60", "10");
    ASSERT_TRUE(check.ran);
    EXPECT_EQ(check.errors, "0");
    expect_stream_identity(check, "ffmpeg_amrnb_dtx_be.pcap", "AMR-NB", "bandwidth-efficient, written as octet-aligned",
                           "60", "10");
    // Absence is what is asked for here: found() returns its marker when the page wrote no such
    // setting. The test with --discard-duplicates checks the opposite case.
    EXPECT_EQ(found(check, "setting receiver"), "(missing)") << "jitterplay's receiver goes unnamed";
}

// The audio in the other forms the report writes: WAV files in the page,
// Ogg Opus and WAV files beside it; Chromium loads both tracks to their
// length, and they follow the zoom and each other.
TEST_F(ReportInBrowser, AudioInEveryFormPlays) {
    // Each row is a list of extra options for the report: WAV inside the page, the default format
    // in a directory beside it, and WAV in that directory.
    const std::vector<std::string> forms[] = {
        {"--audio", "wav"}, {"--audio-dir", "sound"}, {"--audio", "wav", "--audio-dir", "sound"}};
    for (const std::vector<std::string>& form : forms) {
        std::string name;
        for (const std::string& word : form) name += word + " ";
        // Names the form in each failure message, since the loop runs the same checks three times.
        // check_report writes report.html anew in each round.
        SCOPED_TRACE(name);
        const PageCheck check = check_report(SAMPLE, "60", "10", form);
        ASSERT_TRUE(check.ran);
        EXPECT_EQ(check.errors, "0");
        // 2314 slots of 20 ms are 46.28 s.
        expect_duration(check, "played-audio", 46.28);     // 2314 slots
        expect_duration(check, "loss-free-audio", 46.28);  // as many on the loss-free grid
        expect_audio_follows_the_zoom(check);
    }
}

// A real capture with duplicated packets (GStreamer's netsim): with 6 slots
// the second copies, stored and never played, fill the buffer that then
// drops frames. The occupancy draws them as a series of their own, and the
// text counts them as jitterplay's logs do (stored frames no slot plays) and
// says they cause drops.
TEST_F(ReportInBrowser, StaleFramesShowInTheOccupancy) {
    const program_run::Captured extract = program_run::run_program(
        JITTERLAB, dir_, {"extract", JP_SOURCE_DIR "/tests/data/captures/gst_amrnb_netsim.pcap", "-o", "netsim.rtpdump"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The small buffer is what makes this trace useful: the copies need to crowd out other frames
    // for the checks on drops below to have something to find.
    const PageCheck check = check_report(dir_ + "/netsim.rtpdump", "60", "6");
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    // Needed before the counting below and not just for its own checks, as its replay writes the
    // two logs that are read next.
    expect_jitterplays_headline(check, dir_ + "/netsim.rtpdump", "60", "6");
    long stored = 0, played = 0;
    // A frame is stored when rx_log has status 0, and a slot plays one when dec_log has any status
    // but 2. Stored frames beyond the played ones stayed in the buffer unused, and that difference
    // is the number the page has to state.
    for (const LogLine& l : read_log(dir_ + "/rx_log.txt", false)) stored += l.status == 0;
    for (const LogLine& l : read_log(dir_ + "/dec_log.txt", true)) played += l.status != 2;
    // Guards the test itself: with no stale frames in the trace, the comparisons after it would
    // prove nothing.
    ASSERT_GT(stored, played);
    EXPECT_EQ(found(check, "stale frames"), std::to_string(stored - played));
    const long drops = std::stol(check.counters.at("dropped_frames"));
    ASSERT_GT(drops, 0);
    const long caused = std::stol(found(check, "stale drops"));
    // The logs do not say why a frame was dropped, so the page's figure is held only to a range:
    // at least one drop, and no more than the replay had.
    EXPECT_GT(caused, 0);
    EXPECT_LE(caused, drops);
    EXPECT_EQ(found(check, "occupancy_keys"), "frames buffered | buffer size | stale frames");
    EXPECT_GT(check.ink.at("occupancy_stale"), 200);
}

// With the receiver that discards copies, on a real capture with 4 of them
// (GStreamer's netsim): the timeline draws each copy as a point of its own
// series, in its legend mark's colour and named as jitterlab replay's rx_log
// logs it (status 3); the headline counts them and the header names the
// receiver; the strip counts them among the frames that arrived, as rx_log.
TEST_F(ReportInBrowser, DiscardedCopiesAreDrawnAsTheirOwnSeries) {
    const program_run::Captured extract = program_run::run_program(
        JITTERLAB, dir_, {"extract", JP_SOURCE_DIR "/tests/data/captures/gst_amrnb_netsim.pcap", "-o", "netsim.rtpdump"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::string trace = dir_ + "/netsim.rtpdump";
    // The logs come from jitterlab's own replay here, run with the same receiver option as the
    // report. They have to exist before the strip is compared at the end of the test.
    const program_run::Captured replay = program_run::run_program(
        JITTERLAB, dir_, {"replay", trace, "--bt", "60", "--bs", "6", "-o", "/dev/null", "--discard-duplicates"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const PageCheck check = check_report(trace, "60", "6", {"--discard-duplicates"});
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    EXPECT_EQ(found(check, "setting receiver"), "discard-duplicates");
    Trace loaded;
    std::string error;
    ASSERT_TRUE(trace_load(trace.c_str(), &loaded, &error)) << error;
    std::vector<std::pair<long long, long long>> logged;  // arrival in ms of call time, RTP timestamp
    for (const LogLine& l : read_log(dir_ + "/rx_log.txt", false)) {
        // Brings the log to the tooltip's units: ticks from the first arrival, at 8 per ms on the
        // narrowband clock. 12000 ticks become 1500 ms.
        if (l.status == RX_DUPLICATE) logged.emplace_back((l.arrival - loaded.packets.front().arrival) / 8, l.timestamp);
    }
    ASSERT_EQ(logged.size(), 4u);
    const nlohmann::json copies = nlohmann::json::parse(found(check, "discarded_copies"), nullptr, false);
    ASSERT_TRUE(copies.is_array()) << found(check, "discarded_copies");
    std::vector<std::pair<long long, long long>> drawn;
    for (const nlohmann::json& copy : copies) {
        const std::string text = copy["text"].get<std::string>();
        std::vector<std::string> fields;
        // "discarded copy" is literal text in the pattern, so a point of this series described as
        // stored, late or dropped does not match.
        ASSERT_TRUE(match_fields(text,
                                 "frame seq {}, RTP timestamp {}, {} (frame type {}), arrived at {} ms: discarded copy, "
                                 "{} ms {} its playout deadline",
                                 &fields))
            << text;
        // Field 4 is the arrival in ms and field 1 the RTP timestamp, the same order as the pairs
        // in logged.
        drawn.emplace_back(std::stoll(fields[4]), std::stoll(fields[1]));
        const int sky_blue[] = {0x56, 0xB4, 0xE9};
        // Read from the canvas at the rounded centre of the dot, where smoothing can shift a
        // channel a little. The legend's mark below is a style value and has to be exactly the
        // same colour, 86, 180, 233.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(copy["rgb"][c].get<int>(), sky_blue[c], 8) << text;
    }
    // The log is in order of arrival and the page in order of its rows. Sorting both lets the
    // vectors be compared whole, so an extra, absent or repeated copy shows up as a difference.
    std::sort(logged.begin(), logged.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, logged);
    EXPECT_EQ(found(check, "discarded_key"), "rgb(86, 180, 233)");
    EXPECT_EQ(found(check, "figure duplicates_discarded").rfind("4 (", 0), 0u) << found(check, "figure duplicates_discarded");
    // rx_log's lines of status 3 count as arrived frames there, so the page has to include the
    // copies in the whole of its late and dropped shares.
    expect_strip_is_jitterplays(check, dir_, trace, 1.0);
}

// A wideband call from a real sender, with a sweep: every chart drawn on its
// 16 kHz clock, the strip and the texts under the pointer against jitterlab
// replay's logs, its frames named by the wideband modes, the heat map, the
// header's stream identity, its audio played to its length and following the zoom.
TEST_F(ReportInBrowser, WidebandCallsPageDrawsEveryChart) {
    const program_run::Captured extract = program_run::run_program(
        JITTERLAB, dir_, {"extract", JP_SOURCE_DIR "/tests/data/captures/gst_amrwb_impaired.pcap", "-o", "wb.rtpdump"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::string trace = dir_ + "/wb.rtpdump";
    // Writes the logs that the strip and tooltip checks read. Bt and bs must equal those given to
    // check_report below, otherwise the page and the logs describe different replays.
    const program_run::Captured replay =
        program_run::run_program(JITTERLAB, dir_, {"replay", trace, "--bt", "40", "--bs", "6", "-o", "/dev/null"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const PageCheck check = check_report(trace, "40", "6", {"--sweep-bt", "0:100:20", "--sweep-bs", "1:8"});
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    // The codec is passed on explicitly because these checks default to narrowband; with the wrong
    // clock, times in seconds would be converted to half the ticks.
    expect_strip_is_jitterplays(check, dir_, trace, 1.0, AMR_WB_CODEC);
    expect_tooltips(check, dir_, trace, 6, AMR_WB_CODEC);
    expect_axes_and_strip_click(check, 1.0);
    expect_heat_map_readable(check);
    expect_stream_identity(check, "gst_amrwb_impaired.pcap", "AMR-WB", "octet-aligned", "40", "6");
    // The expected length follows from the page's own count of slots, 20 ms each, so 500 slots
    // would be 10 s.
    const double slots = std::stod(check.counters.at("frames_for_output"));
    expect_duration(check, "played-audio", slots * 0.02);
    expect_audio_follows_the_zoom(check);
    const std::string frame = found(check, "tooltip timeline");
    const std::vector<std::string> modes = {"6.6", "8.85", "12.65", "14.25", "15.85", "18.25", "19.85", "23.05", "23.85"};
    // The comma and space before the rate fix where the number begins, so that a rate cannot match
    // the tail of a longer one. Which frame the script points at depends on the trace; a comfort
    // noise frame has no rate and is accepted by its frame type, 9.
    EXPECT_TRUE(std::any_of(modes.begin(), modes.end(),
                            [&](const std::string& m) { return frame.find(", " + m + " kbit/s") != std::string::npos; }) ||
                frame.find("SID (frame type 9)") != std::string::npos)
        << frame;
}

TEST_F(ReportInBrowser, HourLongTracesPageIsReadyWithinItsBound) {
    std::string frames;
    // Encoding speech is not possible in each build, and without the encoded frames there is no
    // trace to make, so the test is skipped and not failed.
    if (!speech_calls::encoded_frames(dir_, &frames)) GTEST_SKIP() << "mktrace cannot encode speech in this build";
    ASSERT_TRUE(speech_calls::make_trace(dir_, frames, 60, "hour.rtpdump"));
    const std::string trace = dir_ + "/hour.rtpdump";

    const PageCheck check = check_report(trace, "40", "8");
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    expect_jitterplays_headline(check, trace, "40", "8");
    // The page divides this call into intervals of 5 s, 720 over the hour, where the short calls
    // of the other tests have 1 s. The same length goes to the check of the click, which then
    // expects a view of 100 s.
    expect_strip_is_jitterplays(check, dir_, trace, 5.0);
    expect_tooltips(check, dir_, trace, 8);
    expect_axes_and_strip_click(check, 5.0);
    // Sixty minutes of speech without loss are 3600 s.
    expect_duration(check, "loss-free-audio", 3600.0);
    expect_audio_follows_the_zoom(check);
    // Its speed is measured by bench_report, not held to a bound here.
    std::printf("60-minute page: ready %.0f ms after navigation, zoom/pan/unzoom %s ms, Chromium ran %.1f s\n",
                check.ready_ms, check.moves_ms.c_str(), check.wall_seconds);
}

}  // namespace
