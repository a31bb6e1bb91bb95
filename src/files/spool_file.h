// Bytes a command writes now and reads back once, later in the run (the
// report's audio tracks before the page that carries them): an unnamed
// temporary file in $TMPDIR (or /tmp), gone when closed, instead of memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

class SpoolFile {
public:
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Creates the file; why it cannot, otherwise.
    std::optional<std::string> open();

    // Where the bytes go; valid once open succeeded.
    std::ostream& stream() { return stream_; }

    // Why the bytes could not all be written, if so.
    std::optional<std::string> write_failure() const;

    // Hands the bytes written, from the first, to take(bytes, count) in pieces
    // of piece bytes (the last one shorter). Why writing or reading them
    // failed, otherwise.
    template <typename Take>
    std::optional<std::string> read_back(std::size_t piece, Take take);

private:
    class Buffer : public std::streambuf {
    public:
        std::FILE* file = nullptr;
        int error = 0;  // errno of the first failed write
        std::string folder;
    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    };
    std::optional<std::string> rewind_for_reading();
    std::optional<std::string> read_failure() const;
    Buffer buffer_;
    std::ostream stream_;
    std::string piece_;
};

template <typename Take>
std::optional<std::string> SpoolFile::read_back(std::size_t piece, Take take) {
    if (auto problem = rewind_for_reading()) return problem;
    piece_.resize(piece);
    for (;;) {
        const std::size_t got = std::fread(piece_.data(), 1, piece, buffer_.file);
        if (got > 0) take(piece_.data(), got);
        if (got < piece) return read_failure();
    }
}
