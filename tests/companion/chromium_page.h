// A page of jitterlab's in a real browser: a copy of the page with a check
// script of the test's own is opened in headless Chromium, and what the
// script found comes back as lines. Shared by the browser tests of the
// report page and the fleet page.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace chromium_page {

inline const std::string CHROMIUM = "/usr/bin/chromium";

// Why a browser test is skipped, or empty when Chromium is there.
inline std::string missing(const std::string& what) {
    if (access(CHROMIUM.c_str(), X_OK) == 0) return "";
    return "Chromium is not installed (" + CHROMIUM + "): " + what +
           " is not checked in a browser; bash scripts/test.sh installs it";
}

// Put first into the page's head, before its own scripts: every script error
// is caught from then on (window.checkErrors); window.checkInk(id, rgb) counts
// the pixels of one colour (within 40 a channel) on an element's canvases;
// window.checkFinish(lines) replaces the page by the findings, one a line.
inline const char* const CHECK_HELPERS = R"(<script>
window.checkErrors = [];
window.addEventListener('error', (e) => window.checkErrors.push(String(e.message)));
window.checkInk = (id, rgb) => {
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
window.checkFinish = (lines) => {
  document.body.innerHTML = '';
  const pre = document.createElement('pre');
  pre.id = 'page-check';
  pre.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(pre);
};
</script>)";

struct Findings {
    bool ran = false;          // the check script left its findings
    std::string text;          // what it found, one finding a line
    std::string problem;       // otherwise why not: what Chromium said
    double wall_seconds = 0;   // Chromium's whole run
};

// Opens page with CHECK_HELPERS and check (a <script> run once the page's own
// scripts have drawn it, ending with window.checkFinish) in Chromium, from a
// copy in dir; window is "WIDTH,HEIGHT", budget_ms the virtual time it may run.
// The check may start an audio player without a click.
inline Findings open_checked(const std::string& dir, std::string page, const char* check, const std::string& window,
                             int budget_ms) {
    Findings findings;
    const std::size_t head = page.find("<head>"), body_end = page.rfind("</body>");
    if (head == std::string::npos || body_end == std::string::npos) {
        findings.problem = "the page has no <head> or no </body>";
        return findings;
    }
    page.insert(body_end, check);
    page.insert(head + 6, CHECK_HELPERS);
    {
        std::FILE* file = std::fopen((dir + "/checked.html").c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(page.data(), 1, page.size(), file) == page.size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            findings.problem = "cannot write " + dir + "/checked.html";
            return findings;
        }
    }
    page.clear();
    page.shrink_to_fit();
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                                     "--user-data-dir=" + dir + "/profile",
                                     "--window-size=" + window, "--virtual-time-budget=" + std::to_string(budget_ms),
                                     "--dump-dom", "file://" + dir + "/checked.html"};
    if (getuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium refuses root otherwise
    const auto start = std::chrono::steady_clock::now();
    const program_run::Captured browser = program_run::run_program(CHROMIUM, dir, args);
    findings.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string tag = "<pre id=\"page-check\">";
    const std::size_t found = browser.out.find(tag);
    if (browser.status != 0 || found == std::string::npos) {
        findings.problem = "Chromium's status " + std::to_string(browser.status) +
                           (found == std::string::npos ? ", the check script left no findings" : "") +
                           "; Chromium said:\n" + browser.err;
        return findings;
    }
    findings.ran = true;
    const std::size_t from = found + tag.size();
    findings.text = browser.out.substr(from, browser.out.find("</pre>", from) - from);
    return findings;
}

// The findings' lines, each as its first word and the rest (without the
// spaces around it).
inline std::vector<std::pair<std::string, std::string>> lines_of(const Findings& findings) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(findings.text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string kind, rest;
        words >> kind;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        lines.emplace_back(kind, rest);
    }
    return lines;
}

}  // namespace chromium_page
