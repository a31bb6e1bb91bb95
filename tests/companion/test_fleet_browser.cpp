// The fleet page in a real browser: headless Chromium opens the page of a
// table of calls; a check script added to a copy of it finds no script
// errors, every chart drawn in its colours, the recommendation ringed on the
// heat map and the table of the worst calls filled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "companion/fleet_calls.h"
#include "program_run.h"

namespace {

const std::string CHROMIUM = "/usr/bin/chromium";
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

const char* const ERROR_CATCHER = R"(<script>
window.checkErrors = [];
window.addEventListener('error', (e) => window.checkErrors.push(String(e.message)));
</script>)";

// Runs after the page's own scripts; replaces the page by its findings, one a line.
const char* const PAGE_CHECK = R"(<script>
(function () {
  const lines = ['errors ' + window.checkErrors.length + ' ' + window.checkErrors.join(' | ')];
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
  const blue = [0x1f, 0x77, 0xb4], grey = [0xbb, 0xbb, 0xbb], black = [0, 0, 0];
  const all = [37, 208, 37], least = [208, 37, 37];  // the heat map's ends: most and least served
  lines.push('ink cdf ' + ink('cdf', blue), 'ink heatmap_all ' + ink('heatmap', all),
             'ink heatmap_least ' + ink('heatmap', least), 'ink heatmap_ring ' + ink('heatmap', black),
             'ink front ' + ink('front', blue), 'ink front_others ' + ink('front', grey));
  lines.push('charts ' + (window.jitterlabCharts ? window.jitterlabCharts.length : 0));
  lines.push('worst_rows ' + document.querySelectorAll('#worst-calls tbody tr').length);
  const first = document.querySelector('#worst-calls tbody tr code');
  lines.push('first_command ' + (first ? first.textContent : ''));
  document.body.innerHTML = '';
  const pre = document.createElement('pre');
  pre.id = 'page-check';
  pre.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(pre);
})();
</script>)";

class FleetInBrowser : public program_run::WorkDirTest {
protected:
    void SetUp() override {
        if (access(CHROMIUM.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "Chromium is not installed (" << CHROMIUM
                         << "): the fleet page is not checked in a browser; bash scripts/test.sh installs it";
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
    std::string page = program_run::read_file(dir_ + "/fleet.html");
    const std::size_t head = page.find("<head>"), body_end = page.rfind("</body>");
    ASSERT_NE(head, std::string::npos);
    ASSERT_NE(body_end, std::string::npos);
    page.insert(body_end, PAGE_CHECK);
    page.insert(head + 6, ERROR_CATCHER);
    {
        std::FILE* file = std::fopen((dir_ + "/checked.html").c_str(), "wb");
        std::fwrite(page.data(), 1, page.size(), file);
        std::fclose(file);
    }
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + dir_ + "/profile",
                                     "--window-size=1280,1800", "--virtual-time-budget=30000", "--dump-dom",
                                     "file://" + dir_ + "/checked.html"};
    if (getuid() == 0) args.insert(args.begin(), "--no-sandbox");
    const program_run::Captured browser = program_run::run_program(CHROMIUM, dir_, args);
    ASSERT_EQ(browser.status, 0) << browser.err;
    const std::size_t found = browser.out.find("<pre id=\"page-check\">");
    ASSERT_NE(found, std::string::npos) << "the check script left no findings; Chromium said:\n" << browser.err;

    std::map<std::string, std::string> check;
    std::istringstream in(browser.out.substr(found, browser.out.find("</pre>", found) - found));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, rest;
        words >> kind;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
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
