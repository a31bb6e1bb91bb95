// The report page in a real browser: headless Chromium opens the report of
// the sample trace (with a sweep's heat map) and of a 60-minute trace; a check script added to a copy
// of each page finds no script errors, the series of every chart drawn in
// their colours, the headline numbers of jitterplay's report, both WAV files
// loaded to their full length, and the time the page took to be ready.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "input/amr_payload.h"
#include "program_run.h"

namespace {

const std::string CHROMIUM = "/usr/bin/chromium";
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string JITTERPLAY = JP_BINARY_DIR "/src/driver/jitterplay";
const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";
const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";
const std::string SPEECH_DIR = JP_TEST_DATA_DIR "/speech/";

// The 60-minute page must be ready (charts drawn) within this many ms of
// navigation; it takes about 4 s on the development machine (160 MB of page,
// most of it the two WAV files), so this leaves room for a slow, busy one.
constexpr double HOUR_PAGE_READY_BOUND_MS = 30000;

// Catches every script error from the first script on.
const char* const ERROR_CATCHER = R"(<script>
window.checkErrors = [];
window.addEventListener('error', (e) => window.checkErrors.push(String(e.message)));
</script>)";

// Runs once the page's own scripts have drawn the charts; waits for the two
// audio elements' metadata, then replaces the page by its findings, one a line.
const char* const PAGE_CHECK = R"(<script>
(function () {
  const lines = ['ready_ms ' + performance.now().toFixed(0), 'errors ' + window.checkErrors.length +
                 ' ' + window.checkErrors.join(' | ')];
  // Pixels of one colour (within a tolerance) on the canvases of an element.
  const ink = (id, rgb) => {
    const el = document.getElementById(id);
    if (!el) return -1;
    let count = 0;
    for (const c of (el.tagName === 'CANVAS' ? [el] : el.querySelectorAll('canvas'))) {
      if (!c.width || !c.height) continue;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] > 0 && Math.abs(d[i] - rgb[0]) < 40 && Math.abs(d[i + 1] - rgb[1]) < 40 &&
            Math.abs(d[i + 2] - rgb[2]) < 40) count++;
      }
    }
    return count;
  };
  const blue = [0x1f, 0x77, 0xb4], red = [0xd6, 0x27, 0x28], green = [0x2c, 0xa0, 0x2c], grey = [0x7f, 0x7f, 0x7f];
  const none = [37, 208, 37], worst = [208, 37, 37];  // the heat map's ends
  lines.push('ink timeline_stored ' + ink('timeline', blue), 'ink timeline_late ' + ink('timeline', red),
             'ink timeline_buffering_time ' + ink('timeline', green), 'ink occupancy ' + ink('occupancy', blue),
             'ink waveform_played ' + ink('waveform', blue), 'ink waveform_loss_free ' + ink('waveform', grey),
             'ink heatmap_none ' + ink('heatmap', none), 'ink heatmap_worst ' + ink('heatmap', worst));
  // The three linked charts zoomed to one minute, panned by half a minute and
  // back to the whole call: the time each takes, for the record.
  const timeline = window.jitterlabCharts[0];
  const [from, to] = timeline.xAxisExtremes();
  const middle = (from + to) / 2;
  const moves = [[middle, middle + 60], [middle + 30, middle + 90], null];
  lines.push('moves_ms ' + moves.map((window) => {
    const start = performance.now();
    timeline.updateOptions({ dateWindow: window });
    return (performance.now() - start).toFixed(0);
  }).join(','));
  document.querySelectorAll('[data-counter]').forEach((td) => lines.push('counter ' + td.dataset.counter + ' ' + td.textContent));
  document.querySelectorAll('[data-percent]').forEach((td) => lines.push('percent ' + td.dataset.percent + ' ' + td.textContent.replace(/\s+/g, ' ')));
  const audios = [...document.querySelectorAll('audio')];
  let pending = audios.length;
  const finish = () => {
    document.body.innerHTML = '';
    const pre = document.createElement('pre');
    pre.id = 'page-check';
    pre.textContent = '\n' + lines.join('\n') + '\n';
    document.body.appendChild(pre);
  };
  audios.forEach((a) => {
    const done = (what) => { lines.push('audio ' + a.id + ' ' + what); if (--pending === 0) finish(); };
    if (a.readyState >= 1) done(a.duration.toFixed(2));
    else {
      a.addEventListener('loadedmetadata', () => done(a.duration.toFixed(2)), { once: true });
      a.addEventListener('error', () => done('error'), { once: true });
    }
  });
  if (pending === 0) finish();
})();
</script>)";

struct PageCheck {
    bool ran;
    double ready_ms;
    std::string moves_ms;                                  // zoom, pan, whole call again
    std::string errors;                                    // count, then the messages
    std::map<std::string, long> ink;                       // pixels of each series' colour
    std::map<std::string, std::string> counters, percents; // as the headline shows them
    std::map<std::string, std::string> audio;              // duration in s, or "error"
    double wall_seconds;                                   // Chromium's whole run
};

class ReportInBrowser : public program_run::WorkDirTest {
protected:
    void SetUp() override {
        if (access(CHROMIUM.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "Chromium is not installed (" << CHROMIUM
                         << "): the report is not checked in a browser; bash scripts/test.sh installs it";
        }
        WorkDirTest::SetUp();
    }

    // The report page of trace, with the check script added, opened in Chromium.
    PageCheck check_report(const std::string& trace, const std::string& bt, const std::string& bs,
                           const std::vector<std::string>& more = {}) {
        PageCheck check{};
        std::vector<std::string> report_args = {"report", trace, "--bt", bt, "--bs", bs, "-o", "report.html"};
        report_args.insert(report_args.end(), more.begin(), more.end());
        const program_run::Captured run = program_run::run_program(JITTERLAB, dir_, report_args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string page = program_run::read_file(dir_ + "/report.html");
        const std::size_t head = page.find("<head>"), body_end = page.rfind("</body>");
        EXPECT_NE(head, std::string::npos);
        EXPECT_NE(body_end, std::string::npos);
        if (head == std::string::npos || body_end == std::string::npos) return check;
        page.insert(body_end, PAGE_CHECK);
        page.insert(head + 6, ERROR_CATCHER);
        {
            std::FILE* file = std::fopen((dir_ + "/checked.html").c_str(), "wb");
            std::fwrite(page.data(), 1, page.size(), file);
            std::fclose(file);
        }
        page.clear();
        page.shrink_to_fit();

        std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + dir_ + "/profile",
                                         "--window-size=1280,1600", "--virtual-time-budget=120000", "--dump-dom",
                                         "file://" + dir_ + "/checked.html"};
        if (getuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium refuses root otherwise
        const auto start = std::chrono::steady_clock::now();
        const program_run::Captured browser = program_run::run_program(CHROMIUM, dir_, args);
        check.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(browser.status, 0) << browser.err;

        const std::size_t found = browser.out.find("<pre id=\"page-check\">");
        check.ran = found != std::string::npos;
        EXPECT_TRUE(check.ran) << "the check script left no findings; Chromium said:\n" << browser.err;
        if (!check.ran) return check;
        std::istringstream lines(browser.out.substr(found, browser.out.find("</pre>", found) - found));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, name, rest;
            words >> kind >> name;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (kind == "ready_ms") check.ready_ms = std::stod(name);
            if (kind == "moves_ms") check.moves_ms = name;
            if (kind == "errors") check.errors = name + (rest.empty() ? "" : " " + rest);
            if (kind == "ink") check.ink[name] = std::stol(rest);
            if (kind == "counter") check.counters[name] = rest;
            if (kind == "percent") check.percents[name] = rest;
            if (kind == "audio") check.audio[name] = rest;
        }
        return check;
    }

    // jitterplay's report of the same replay: counter name to its text, and
    // the two percentages as "0.88 %".
    void expect_jitterplays_headline(const PageCheck& check, const std::string& trace, const std::string& bt,
                                     const std::string& bs) {
        const program_run::Captured replay =
            program_run::run_program(JITTERPLAY, dir_, {"-bt", bt, "-bs", bs, "-if", trace, "-of", "/dev/null"});
        ASSERT_EQ(replay.status, 0) << replay.err;
        const std::pair<const char*, const char*> labels[] = {
            {"Packets received:", "packets_received"}, {"Frames received:", "frames_received"},
            {"Frames decoded:", "frames_decoded"},     {"Frames for output:", "frames_for_output"},
            {"Delayed frames:", "delayed_frames"},     {"Dropped frames:", "dropped_frames"},
        };
        for (const auto& [label, key] : labels) {
            const std::size_t at = replay.err.find(label);
            ASSERT_NE(at, std::string::npos) << label;
            std::istringstream values(replay.err.substr(at + std::string(label).size()));
            std::string count, percent;
            values >> count >> percent;
            EXPECT_EQ(check.counters.count(key) ? check.counters.at(key) : "(missing)", count) << key;
            if (std::string(key) == "delayed_frames" || std::string(key) == "dropped_frames") {
                if (percent == "(") values >> percent;  // a share below 10 is printed after a space
                percent.erase(0, percent.find_first_not_of('('));
                percent = percent.substr(0, percent.find('%')) + " %";
                EXPECT_EQ(check.percents.count(key) ? check.percents.at(key) : "(missing)", percent) << key;
            }
        }
    }

};

void expect_every_chart_drawn(const PageCheck& check) {
    EXPECT_EQ(check.errors, "0");
    for (const char* series : {"timeline_stored", "timeline_buffering_time", "occupancy", "waveform_played",
                               "waveform_loss_free"}) {
        EXPECT_GT(check.ink.count(series) ? check.ink.at(series) : 0, 200) << series << " has not drawn";
    }
}

TEST_F(ReportInBrowser, SampleTracesPageDrawsEveryChartAndPlaysItsSpeech) {
    const PageCheck check = check_report(SAMPLE, "60", "10", {"--sweep-bt", "0:200:20", "--sweep-bs", "1:12"});
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    EXPECT_GT(check.ink.at("heatmap_none"), 200) << "the heat map's cells without loss have not drawn";
    EXPECT_GT(check.ink.at("heatmap_worst"), 200) << "the heat map's worst cells have not drawn";
    EXPECT_GT(check.ink.at("timeline_late"), 20) << "the sample's late frames are not marked";
    expect_jitterplays_headline(check, SAMPLE, "60", "10");
    // 2314 slots played, 2157 on the loss-free grid (see the headline).
    EXPECT_EQ(check.audio.count("played-audio") ? check.audio.at("played-audio") : "", "46.28");
    EXPECT_NE(check.audio.count("loss-free-audio") ? check.audio.at("loss-free-audio") : "error", "error");
    std::printf("sample page: ready %.0f ms after navigation, zoom/pan/unzoom %s ms, Chromium ran %.1f s\n",
                check.ready_ms, check.moves_ms.c_str(), check.wall_seconds);
}

// The frames of a clean 12.2 kbit/s encoding of the speech fixtures, as an
// AMR storage file repeated up to 60 minutes (180,000 frames).
bool make_hour_of_speech(const std::string& dir, std::string* amr_path) {
    const std::string speech = dir + "/speech.raw", clean = dir + "/clean.rtpdump";
    const std::string cat = "cat " + SPEECH_DIR + "*.raw > " + speech;
    if (std::system(cat.c_str()) != 0) return false;
    const std::string encode = MKTRACE + " -speech " + speech + " -o " + clean + " -mode 7 2>/dev/null";
    const int status = std::system(encode.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    Trace trace;
    std::string error;
    if (!trace_load(clean.c_str(), &trace, &error)) return false;
    std::string frames;
    for (const TracePacket& packet : trace.packets) {
        amr_split_payload(
            trace.payload_bytes.data() + packet.payload_offset, static_cast<int>(packet.payload_length),
            packet.timestamp,
            [](void* user, std::uint32_t, const FrameRecord* record, int octets) {
                static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(record->bytes), octets + 1);
            },
            &frames);
    }
    const std::size_t frame_bytes = 32;  // every frame is 12.2 kbit/s: ToC octet and 31 speech octets
    if (frames.empty() || frames.size() % frame_bytes != 0) return false;
    *amr_path = dir + "/hour.amr";
    std::FILE* file = std::fopen(amr_path->c_str(), "wb");
    if (file == nullptr) return false;
    std::fputs("#!AMR\n", file);
    for (std::size_t frame = 0; frame < 180000; ++frame) {
        std::fwrite(frames.data() + frame % (frames.size() / frame_bytes) * frame_bytes, 1, frame_bytes, file);
    }
    return std::fclose(file) == 0;
}

TEST_F(ReportInBrowser, HourLongTracesPageIsReadyWithinItsBound) {
    std::string amr;
    if (!make_hour_of_speech(dir_, &amr)) GTEST_SKIP() << "mktrace cannot encode speech in this build";
    const std::string trace = dir_ + "/hour.rtpdump";
    const std::string pack = MKTRACE + " -amr " + amr + " -o " + trace +
                             " -fpp 1 -delay 40 -jitter 80 -loss 0.01 -burst 0.002 0.5 -reorder 0.02 -seed 11 2>/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

    const PageCheck check = check_report(trace, "40", "8");
    ASSERT_TRUE(check.ran);
    expect_every_chart_drawn(check);
    expect_jitterplays_headline(check, trace, "40", "8");
    EXPECT_EQ(check.audio.count("loss-free-audio") ? check.audio.at("loss-free-audio") : "", "3600.00");
    EXPECT_LT(check.ready_ms, HOUR_PAGE_READY_BOUND_MS);
    std::printf("60-minute page: ready %.0f ms after navigation (bound %.0f ms), zoom/pan/unzoom %s ms, "
                "Chromium ran %.1f s\n",
                check.ready_ms, HOUR_PAGE_READY_BOUND_MS, check.moves_ms.c_str(), check.wall_seconds);
}

}  // namespace
