// Text lines read from a stream within bounds: no line, no count of lines
// and no total of bytes beyond what the reader was told to hold, so that an
// endless or binary input (/dev/zero, /dev/urandom) ends with a message
// instead of filling the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

struct LineBounds {
    std::size_t line_bytes;       // longest line, without its newline
    std::uint64_t lines;          // most lines
    std::uint64_t total_bytes;    // most bytes in all
};

enum class LineRead { LINE, END, TOO_LONG, TOO_MANY_LINES, TOO_BIG, NUL_BYTE };

class LineReader {
public:
    LineReader(std::istream& in, const LineBounds& bounds) : in_(in), bounds_(bounds) {}

    // The next line into *line (without its newline; a last line without one
    // counts). Anything but LINE ends the reading.
    LineRead next(std::string* line);

    // Number of the line read last (1-based); of the line at fault after a bound.
    std::uint64_t line_number() const { return lines_; }

    // What a result other than LINE and END means: "line 3 is longer than 8192 bytes", ...
    std::string problem(LineRead result) const;

private:
    std::istream& in_;
    LineBounds bounds_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};
