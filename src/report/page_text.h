// What every offline page of jitterlab writes the same way: escaped text,
// JSON data inside a script element, and the embedded assets' bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Text for HTML; bytes that are not UTF-8 become U+FFFD.
std::string html_escape(const std::string& text);

// JSON placed inside a <script> element: no "<" (written \u003c), so that
// nothing in it ends the element or opens a comment; names that are not UTF-8
// get U+FFFD.
std::string script_safe_json(const nlohmann::json& data);
std::string script_safe_json(const nlohmann::ordered_json& data);

// A JSON object written straight into a script element as it goes, so that
// the page's long arrays never sit in memory as a JSON tree or as its text.
// Names are the code's own (plain ASCII, nothing to escape).
class ScriptJsonWriter {
public:
    explicit ScriptJsonWriter(std::ostream& out) : out_(out) {}
    // An object: the outermost one without a name, those inside it named.
    void begin_object(const char* name = nullptr);
    void end_object();
    // A small value, through nlohmann-json and made script-safe.
    void value(const char* name, const nlohmann::json& value);
    // An array of count integers, value_at(i) the i-th.
    template <typename ValueAt>
    void integers(const char* name, std::size_t count, ValueAt value_at) {
        key(name);
        char text[4096];
        std::size_t used = 0;
        text[used++] = '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (used > sizeof text - 24) {
                out_.write(text, static_cast<std::streamsize>(used));
                used = 0;
            }
            if (i > 0) text[used++] = ',';
            used = static_cast<std::size_t>(
                std::to_chars(text + used, text + sizeof text, static_cast<std::int64_t>(value_at(i))).ptr - text);
        }
        text[used++] = ']';
        out_.write(text, static_cast<std::streamsize>(used));
    }

private:
    void key(const char* name);
    std::ostream& out_;
    std::vector<bool> first_;  // per open object: no field written yet
};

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
