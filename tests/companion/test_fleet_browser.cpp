// The fleet page in a real browser: headless Chromium opens the page of a
// table of calls; a check script added to a copy of it finds no script
// errors, every chart drawn in its colours, the recommendation ringed on the
// heat map and the table of the worst calls filled.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "companion/chromium_page.h"
#include "companion/fleet_calls.h"
#include "program_run.h"

namespace {

// Runs the fleet subcommand on generated calls, opens the page it writes in the browser and judges
// the page by what a script inside it reports. Data passes through the work directory: the test
// writes calls.jsonl there, the program turns it into fleet.html, and the page's text goes to the
// browser along with PAGE_CHECK. The script's findings come back as lines, which the test sorts
// into a map and compares one by one.
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

// Runs after the page's own scripts; replaces the page by its findings, one a line.
const char* const PAGE_CHECK = R"(<script>
(function () {
  const lines = ['errors ' + window.checkErrors.length + ' ' + window.checkErrors.join(' | ')];
  const ink = window.checkInk;
  const blue = [0x1f, 0x77, 0xb4], grey = [0xbb, 0xbb, 0xbb], black = [0, 0, 0];
  // The heat map's most and least served settings in their colours: viridis
  // on an absolute scale, light for all calls served, dark for none.
  const viridis = [[253, 231, 37], [181, 222, 43], [110, 206, 88], [53, 183, 121], [31, 158, 137],
                   [38, 130, 142], [49, 104, 142], [62, 73, 137], [72, 40, 120], [68, 1, 84]];
  const colourOf = (served) => {
    const t = (1 - served / 100) * 9, i = Math.min(8, Math.floor(t));
    return viridis[i].map((v, c) => Math.round(v + (viridis[i + 1][c] - v) * (t - i)));
  };
  const shares = JSON.parse(document.getElementById('fleet-data').textContent).settings
                     .map((s) => s.calls_meeting_percent);
  const all = colourOf(Math.max(...shares)), least = colourOf(Math.min(...shares));
  lines.push('ink cdf ' + ink('cdf', blue), 'ink heatmap_all ' + ink('heatmap', all),
             'ink heatmap_least ' + ink('heatmap', least), 'ink heatmap_ring ' + ink('heatmap', black),
             'ink front ' + ink('front', blue), 'ink front_others ' + ink('front', grey));
  lines.push('charts ' + (window.jitterlabCharts ? window.jitterlabCharts.length : 0));
  const bar = document.getElementById('heatmap-colour-bar');
  lines.push('colour_bar_gradient ' + getComputedStyle(bar.querySelector('.bar')).backgroundImage);
  lines.push('colour_bar_ticks ' + [...bar.querySelectorAll('.tick')].map((t) => t.textContent).join(' | '));
  lines.push('colour_bar_bound ' + bar.querySelector('.target').textContent);
  lines.push('worst_rows ' + document.querySelectorAll('#worst-calls tbody tr').length);
  const first = document.querySelector('#worst-calls tbody tr code');
  lines.push('first_command ' + (first ? first.textContent : ''));
  window.checkFinish(lines);
})();
</script>)";

class FleetInBrowser : public program_run::WorkDirTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so neither the base class's SetUp nor the test body
        // runs without a browser.
        if (const std::string missing = chromium_page::missing("the fleet page"); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        WorkDirTest::SetUp();
    }
};

TEST_F(FleetInBrowser, PageDrawsEveryChartAndListsTheWorstCalls) {
    const fleet_calls::CallTable table = fleet_calls::random_calls(60, 21);
    const std::string lines = table.lines(0, 60);
    {
        // Closed before the program starts: bytes still in stdio's buffer would be absent from the
        // file it reads.
        std::FILE* file = std::fopen((dir_ + "/calls.jsonl").c_str(), "wb");
        std::fwrite(lines.data(), 1, lines.size(), file);
        std::fclose(file);
    }
    // The bound of 80 given here is the one line 'bound 80 %' is expected to show beside the
    // colour bar.
    const program_run::Captured run =
        program_run::run_program(JITTERLAB, dir_, {"fleet", "calls.jsonl", "--calls", "80", "-o", "fleet.html"});
    // The checks up to the browser's findings are ASSERTs, since each later step needs the result
    // of the one before; those on the findings are EXPECTs, so one run shows every chart that
    // fails.
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.out.find("recommended: -bt "), std::string::npos) << run.out;
    const chromium_page::Findings findings = chromium_page::open_checked(
        dir_, program_run::read_file(dir_ + "/fleet.html"), PAGE_CHECK, "1280,1800", 30000);
    ASSERT_TRUE(findings.ran) << findings.problem;

    std::map<std::string, std::string> check;
    // The script's six ink lines share their first word, so keyed by it alone only the last would
    // survive. The chart's name joins the key: 'ink cdf 4200' is stored as check["ink cdf"] =
    // "4200".
    for (const auto& [kind, rest] : chromium_page::lines_of(findings)) {
        if (kind == "ink") {
            const std::size_t space = rest.find(' ');
            check["ink " + rest.substr(0, space)] = rest.substr(space + 1);
        } else {
            check[kind] = rest;
        }
    }
    // With script errors the value is their count followed by their messages, so the comparison
    // fails and prints them.
    EXPECT_EQ(check["errors"], "0");
    EXPECT_EQ(check["charts"], "3");
    for (const char* series : {"ink cdf", "ink heatmap_all", "ink heatmap_least", "ink front",
                               "ink front_others"}) {
        // A series that was not reported counts as 0 and fails by name; std::stol would throw on
        // the empty string that check[series] creates for an absent key.
        EXPECT_GT(std::stol(check.count(series) ? check[series] : "0"), 100) << series << " has not drawn";
    }
    EXPECT_GT(std::stol(check.count("ink heatmap_ring") ? check["ink heatmap_ring"] : "0"), 50) << "no ring";
    // The palette runs from dark (no call served) to light (all), on an absolute scale.
    EXPECT_EQ(check["colour_bar_gradient"].find("linear-gradient(to right, rgb(68, 1, 84) 0%"), 0u)
        << check["colour_bar_gradient"];
    // Both ends agree with the script's colourOf: 100 % served gives t = 0 and the first viridis
    // entry, 0 % gives t = 9, i = 8 and the last.
    EXPECT_NE(check["colour_bar_gradient"].find("rgb(253, 231, 37) 100%)"), std::string::npos)
        << check["colour_bar_gradient"];
    EXPECT_EQ(check["colour_bar_ticks"], "0 % | 25 % | 50 % | 75 % | 100 %");
    EXPECT_EQ(check["colour_bar_bound"], "bound 80 %");
    EXPECT_EQ(check["worst_rows"], "20");
    // rfind from position 0 tests for a prefix, leaving open which call comes first. With no row
    // the script sends an empty command, which fails here.
    EXPECT_EQ(check["first_command"].rfind("jitterlab report calls/call", 0), 0u) << check["first_command"];
}

}  // namespace
