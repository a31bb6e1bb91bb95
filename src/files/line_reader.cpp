/*
 * Reads text one line at a time from the stream buffer, checking each byte against the bounds as
 * it arrives, so that a huge line is refused before it fills memory.
 */
#include "files/line_reader.h"

LineRead LineReader::next(std::string* line) {
    line->clear();
    std::streambuf* buffer = in_.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (!any) return LineRead::END;
            break;
        }
        if (!any) {
            // Counted at the first byte: an unterminated last line is still a line, but the end
            // right after a newline is not.
            any = true;
            if (++lines_ > bounds_.lines) return LineRead::TOO_MANY_LINES;
        }
        if (++bytes_ > bounds_.total_bytes) return LineRead::TOO_BIG;
        if (c == '\n') break;
        if (c == '\0') return LineRead::NUL_BYTE;
        // The newline never gets here: with a limit of 3, abc and its newline pass, and abcd fails
        // at d.
        if (line->size() == bounds_.line_bytes) return LineRead::TOO_LONG;
        line->push_back(static_cast<char>(c));
    }
    return LineRead::LINE;
}

std::string LineReader::problem(LineRead result) const {
    const std::string at = "line " + std::to_string(lines_);
    switch (result) {
        case LineRead::TOO_LONG: return at + " is longer than " + std::to_string(bounds_.line_bytes) + " bytes";
        case LineRead::TOO_MANY_LINES: return "more than " + std::to_string(bounds_.lines) + " lines";
        case LineRead::TOO_BIG: return "more than " + std::to_string(bounds_.total_bytes) + " bytes";
        case LineRead::NUL_BYTE: return at + " holds a NUL byte: not text";
        case LineRead::LINE:
        case LineRead::END: break;
    }
    return "";
}
