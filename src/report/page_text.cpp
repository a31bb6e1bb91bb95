#include "report/page_text.h"

namespace {

// The text with every byte that is not part of a well-formed UTF-8 sequence
// (a file name may hold any bytes) replaced by U+FFFD.
std::string valid_utf8(const std::string& text) {
    std::string valid;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                             : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = length != 0 && i + length <= n;
        for (std::size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if (ok && length == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
        if (ok && length == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
        if (!ok) {
            valid += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        valid.append(text, i, length);
        i += length;
    }
    return valid;
}

}  // namespace

std::string html_escape(const std::string& raw) {
    const std::string text = valid_utf8(raw);
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// No "<" at all, so that neither "</script" nor "<!--" (after which
// "</script>" no longer ends the element) can appear; "<" is only ever inside
// a JSON string, where \u003c stands for it.
std::string escape_script_end(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (c == '<') safe += "\\u003c";
        else safe += c;
    }
    return safe;
}

}  // namespace

std::string script_safe_json(const nlohmann::json& data) {
    return escape_script_end(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string script_safe_json(const nlohmann::ordered_json& data) {
    return escape_script_end(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ScriptJsonWriter::begin_object(const char* name) {
    if (name != nullptr) key(name);
    out_ << '{';
    first_.push_back(true);
}

void ScriptJsonWriter::end_object() {
    out_ << '}';
    first_.pop_back();
}

void ScriptJsonWriter::key(const char* name) {
    if (!first_.back()) out_ << ',';
    first_.back() = false;
    out_ << '"' << name << "\":";
}

void ScriptJsonWriter::value(const char* name, const nlohmann::json& value) {
    key(name);
    out_ << script_safe_json(value);
}

void write_asset(std::ostream& out, const unsigned char* bytes, std::size_t size) {
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
