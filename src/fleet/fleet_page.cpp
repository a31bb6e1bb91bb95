/*
 * Writes a fleet summary as one self-contained HTML page. The summary and error tables are
 * complete as written here, while the charts and the worst calls get empty elements and their data
 * goes along as JSON. Order matters at the end of the page: browsers run inline scripts as they
 * reach them, so the elements, the data and the libraries have to stand before the page's own
 * script.
 */
#include "fleet/fleet_page.h"

#include <cmath>

#include <fmt/format.h>

#include "fleet/fleet_format.h"
#include "report/page_text.h"

// The page's own script and style, embedded at build time.
extern const unsigned char asset_fleet_page_js[];
// The arrays are declared without a bound, so sizeof cannot be used on them here and each needs
// its size beside it. The extern is needed because a const at namespace scope is otherwise local
// to its file.
extern const std::size_t asset_fleet_page_js_size;
extern const unsigned char asset_fleet_page_css[];
extern const std::size_t asset_fleet_page_css_size;

namespace {

void write_summary(const FleetResult& r, const FleetOptions& options, std::ostream& out) {
    // Called with the same arguments as in the text and JSON writers, so the page gives the same
    // recommendation as they do.
    const std::string advice = advice_text(r.advice, r.candidates, 100.0 - options.calls_percent,
                                           options.max_delay_ms, FLEET_ADVICE_WORDS);
    // The clause about the delay bound is left out entirely when the bound is infinite, and the
    // sentence still ends properly. The non-breaking spaces keep a number and its unit on one
    // line.
    out << "<header><h1>Fleet of " << r.calls << " calls</h1>\n"
        << "<p class=\"setting\">A call is served by a setting when its late and dropped frames are at most <b>"
        << fmt::format("{:g}", options.target_percent) << "&nbsp;%</b>; the recommended setting serves at least <b>"
        << fmt::format("{:g}", options.calls_percent) << "&nbsp;%</b> of the calls with the least added delay"
        << (std::isinf(options.max_delay_ms)
                ? std::string()
                : fmt::format(", within <b>{:g}&nbsp;ms</b> (95th percentile over the calls)", options.max_delay_ms))
        << ".</p></header>\n<section id=\"summary\">\n<table>\n"
        << "<tr><th>Recommended</th><td id=\"recommendation\">" << html_escape(advice) << "</td></tr>\n";
    // Without a MET outcome there is no recommended setting to index, so these two rows are
    // dropped and the advice text above stands alone.
    if (r.advice.outcome == AdviceOutcome::MET) {
        const FleetSetting& s = r.settings[static_cast<std::size_t>(r.advice.recommended)];
        out << fmt::format("<tr><th>Calls served</th><td>{:.2f}&nbsp;% ({} of {})</td></tr>\n", s.calls_meeting_percent,
                           s.calls_meeting, r.calls)
            << fmt::format("<tr><th>Added delay over the calls</th><td>mean {:.1f}&nbsp;ms, 95th percentile "
                           "{:.1f}&nbsp;ms</td></tr>\n",
                           s.delay_mean_ms, s.delay_p95_ms);
    }
    // These rows do not depend on the outcome. The relative error in the note is held as a
    // fraction and multiplied by 100 for display: 0.01 would read 1.00 %.
    out << fmt::format("<tr><th>Calls meeting the target at no setting</th><td>{}</td></tr>\n", r.calls_never_meeting)
        << fmt::format("<tr><th>Records</th><td>{} points over {} buffering times x {} buffer sizes; {} error "
                       "records</td></tr>\n",
                       r.point_records, r.grid.buffering_times_ms.size(), r.grid.buffer_sizes.size(),
                       r.error_records)
        << "</table>\n<p class=\"note\">A call's added delay at a setting is the 95th percentile of the buffering "
           "delay of its played frames there; over the calls, each setting gives the mean and the 95th percentile "
           "of those (within "
        << fmt::format("{:.2f}", DELAY_SKETCH_RELATIVE_ERROR * 100) << "&nbsp;%).</p>\n</section>\n";
}

void write_errors(const FleetResult& r, std::ostream& out) {
    // The test is on the full count, not on the list, so the section appears for any error record
    // and is absent, heading included, when there are none.
    if (r.error_records == 0) return;
    out << "<section id=\"errors\">\n<h2>Error records</h2>\n<p class=\"hint\">" << r.error_records
        << " calls the sweep could not read; they are not in the figures above.</p>\n<table>\n"
        << "<tr><th>Call</th><th>Error</th><th>Record</th></tr>\n";
    for (const FleetErrorRecord& e : r.errors) {
        // The identity is JSON text and the error message is free text; unescaped, a < or & in
        // either would be taken as markup.
        out << "<tr><td>" << html_escape(e.identity) << "</td><td>" << html_escape(e.error) << "</td><td>"
            << html_escape(fleet_place_text(e.place)) << "</td></tr>\n";
    }
    out << "</table>\n";
    // The minus binds tighter than <<, so the difference is what gets printed. The condition keeps
    // it from wrapping below zero, both sides being unsigned.
    if (r.error_records > r.errors.size()) out << "<p>and " << r.error_records - r.errors.size() << " more.</p>\n";
    out << "</section>\n";
}

}  // namespace

void write_fleet_page(const FleetResult& result, const FleetOptions& options, std::ostream& out) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"generator\" content=\"jitterlab fleet\">\n"
        << "<title>Fleet of " << result.calls << " calls</title>\n<style>\n";
    // The library's style comes before the page's: between CSS rules of equal weight the later one
    // wins, so the page can override the library.
    write_asset(out, asset_dygraphs_css, asset_dygraphs_css_size);
    out << "\n</style>\n<style>\n";
    write_asset(out, asset_fleet_page_css, asset_fleet_page_css_size);
    write_asset(out, asset_heat_scale_css, asset_heat_scale_css_size);
    out << "\n</style>\n</head>\n<body>\n";
    write_summary(result, options, out);
    // The legend, the chart boxes, the canvases and the body of the worst-calls table are written
    // empty. Their contents depend on the embedded data and on script running in the browser,
    // unlike the tables written around them.
    out << "<section id=\"needs\">\n<h2>The least buffering time each call needs</h2>\n"
        << "<p class=\"hint\">Share of the calls that meet the target at some buffer size with at most this "
           "buffering time; the rest meet it at no setting of the grid.</p>\n"
        << "<div id=\"cdf-legend\" class=\"legend\"></div><div id=\"cdf\" class=\"chart\"></div>\n</section>\n"
        << "<section id=\"settings\">\n<h2>Calls served over the settings</h2>\n"
        << "<p class=\"hint\" id=\"heatmap-text\">The share of the calls each setting serves; the recommended "
           "setting ringed.</p>\n<div class=\"heatmap-box\"><canvas id=\"heatmap\"></canvas></div>\n"
        << "<figure class=\"colour-bar\"><figcaption>Share of the calls served, linear scale</figcaption>"
           "<div id=\"heatmap-colour-bar\"></div></figure>\n</section>\n"
        << "<section id=\"pareto\">\n<h2>Calls served against the added delay</h2>\n"
        << "<p class=\"hint\">Every setting; the settings that no other beats on both at once form the Pareto "
           "front.</p>\n<div class=\"front-box\"><canvas id=\"front\"></canvas></div>\n</section>\n"
        << "<section id=\"worst\">\n<h2>The worst calls</h2>\n"
        << "<p class=\"hint\">Calls that meet the target at no setting (the most late and dropped frames first), "
           "then those that need the longest buffering time; the command shows one's replay.</p>\n"
        << "<table id=\"worst-calls\"><thead><tr><th>Call</th><th>Least buffering time</th><th>Least "
           "late+dropped</th><th>First record</th><th>Replay it</th></tr></thead><tbody></tbody></table>\n"
        << "</section>\n";
    write_errors(result, out);
    // A script element of this type is data and is not executed. The HTML parser does not decode
    // entities in it and ends it at the first closing script tag, so html_escape would spoil the
    // JSON, and a call's text holding such a tag must not appear as it is.
    out << "<script type=\"application/json\" id=\"fleet-data\">" << script_safe_json(fleet_json(result, options))
        << "</script>\n<script>\n";
    // Each script has an element of its own, so an error thrown in one does not stop the next from
    // running.
    write_asset(out, asset_dygraphs_js, asset_dygraphs_js_size);
    out << "\n</script>\n<script>\n";
    write_asset(out, asset_chartjs_js, asset_chartjs_js_size);
    out << "\n</script>\n<script>\n";
    write_asset(out, asset_heat_scale_js, asset_heat_scale_js_size);
    out << "\n</script>\n<script>\n";
    // Last, because it can only use at load time what the scripts above have already defined.
    write_asset(out, asset_fleet_page_js, asset_fleet_page_js_size);
    out << "\n</script>\n</body>\n</html>\n";
}
