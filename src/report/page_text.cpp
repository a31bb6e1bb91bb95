#include "report/page_text.h"

std::string html_escape(const std::string& text) {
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

std::string escape_script_end(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        safe += text[i];
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') safe += '\\';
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

void write_asset(std::ostream& out, const unsigned char* bytes, std::size_t size) {
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
