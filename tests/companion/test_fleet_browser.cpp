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

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

// Runs after the page's own scripts; replaces the page by its findings, one a line.
const char* const PAGE_CHECK = R"(<script>
(function () {
  const lines = ['errors ' + window.checkErrors.length + ' ' + window.checkErrors.join(' | ')];
  const ink = window.checkInk;
  const blue = [0x1f, 0x77, 0xb4], grey = [0xbb, 0xbb, 0xbb], black = [0, 0, 0];
  const all = [37, 208, 37], least = [208, 37, 37];  // the heat map's ends: most and least served
  lines.push('ink cdf ' + ink('cdf', blue), 'ink heatmap_all ' + ink('heatmap', all),
             'ink heatmap_least ' + ink('heatmap', least), 'ink heatmap_ring ' + ink('heatmap', black),
             'ink front ' + ink('front', blue), 'ink front_others ' + ink('front', grey));
  lines.push('charts ' + (window.jitterlabCharts ? window.jitterlabCharts.length : 0));
  lines.push('worst_rows ' + document.querySelectorAll('#worst-calls tbody tr').length);
  const first = document.querySelector('#worst-calls tbody tr code');
  lines.push('first_command ' + (first ? first.textContent : ''));
  window.checkFinish(lines);
})();
</script>)";

class FleetInBrowser : public program_run::WorkDirTest {
protected:
    void SetUp() override {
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
        std::FILE* file = std::fopen((dir_ + "/calls.jsonl").c_str(), "wb");
        std::fwrite(lines.data(), 1, lines.size(), file);
        std::fclose(file);
    }
    const program_run::Captured run =
        program_run::run_program(JITTERLAB, dir_, {"fleet", "calls.jsonl", "--calls", "80", "-o", "fleet.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.out.find("recommended: -bt "), std::string::npos) << run.out;
    const chromium_page::Findings findings = chromium_page::open_checked(
        dir_, program_run::read_file(dir_ + "/fleet.html"), PAGE_CHECK, "1280,1800", 30000);
    ASSERT_TRUE(findings.ran) << findings.problem;

    std::map<std::string, std::string> check;
    for (const auto& [kind, rest] : chromium_page::lines_of(findings)) {
        if (kind == "ink") {
            const std::size_t space = rest.find(' ');
            check["ink " + rest.substr(0, space)] = rest.substr(space + 1);
        } else {
            check[kind] = rest;
        }
    }
    EXPECT_EQ(check["errors"], "0");
    EXPECT_EQ(check["charts"], "3");
    for (const char* series : {"ink cdf", "ink heatmap_all", "ink heatmap_least", "ink front",
                               "ink front_others"}) {
        EXPECT_GT(std::stol(check.count(series) ? check[series] : "0"), 100) << series << " has not drawn";
    }
    EXPECT_GT(std::stol(check.count("ink heatmap_ring") ? check["ink heatmap_ring"] : "0"), 50) << "no ring";
    EXPECT_EQ(check["worst_rows"], "20");
    EXPECT_EQ(check["first_command"].rfind("jitterlab report calls/call", 0), 0u) << check["first_command"];
}

}  // namespace
