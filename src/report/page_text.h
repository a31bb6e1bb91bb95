// What every offline page of jitterlab writes the same way: escaped text,
// JSON data inside a script element, and the embedded assets' bytes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

// Text for HTML; bytes that are not UTF-8 become U+FFFD.
std::string html_escape(const std::string& text);

// JSON placed inside a <script> element: no "<" (written \u003c), so that
// nothing in it ends the element or opens a comment; names that are not UTF-8
// get U+FFFD.
std::string script_safe_json(const nlohmann::json& data);
std::string script_safe_json(const nlohmann::ordered_json& data);

void write_asset(std::ostream& out, const unsigned char* bytes, std::size_t size);

// The chart libraries, embedded at build time.
extern const unsigned char asset_dygraphs_js[];
extern const std::size_t asset_dygraphs_js_size;
extern const unsigned char asset_dygraphs_css[];
extern const std::size_t asset_dygraphs_css_size;
extern const unsigned char asset_dygraphs_synchronizer_js[];
extern const std::size_t asset_dygraphs_synchronizer_js_size;
extern const unsigned char asset_chartjs_js[];
extern const std::size_t asset_chartjs_js_size;
// The heat maps' colour scale and its colour bar, shared by the pages.
extern const unsigned char asset_heat_scale_js[];
extern const std::size_t asset_heat_scale_js_size;
extern const unsigned char asset_heat_scale_css[];
extern const std::size_t asset_heat_scale_css_size;
