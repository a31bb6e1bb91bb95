// How a companion command opens an input: once, by name ("-": standard
// input), read as a stream from its first byte to its last, so that a pipe,
// a FIFO or a process substitution works as a file does. A directory is
// refused with its reason.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <streambuf>
#include <string>

struct InputFile {
    std::FILE* file = nullptr;
    bool regular = false;       // a regular file: its size is known and it can be read again
    long long size = -1;        // bytes of a regular file; -1 otherwise
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens path for reading. The reason it cannot, naming path, otherwise.
std::optional<std::string> open_input(const std::string& path, InputFile* input);

// Reads up to count (at most 64) first bytes into bytes and leaves the input to be read
// from its start again (a pipe gets those bytes put back in front of the
// rest). The number of bytes read.
std::size_t peek_input(InputFile* input, void* bytes, std::size_t count);

// A read-only stream buffer over an open input, for readers of text lines.
class InputStreamBuffer : public std::streambuf {
public:
    explicit InputStreamBuffer(std::FILE* file) : file_(file) {}
    int error() const { return error_; }  // errno of a failed read, 0 if none

protected:
    int_type underflow() override;

private:
    std::FILE* file_;
    int error_ = 0;
    char buffer_[1 << 16];
};
