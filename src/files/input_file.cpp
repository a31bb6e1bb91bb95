/*
 * Opens inputs and lets a command look at the first bytes without losing them. open_input fills an
 * InputFile; peek_input rewinds a regular file, or else swaps in a stream that replays the peeked
 * bytes; InputStreamBuffer feeds a FILE to C++ stream readers. The peek has to come before other
 * reads and before an InputStreamBuffer is built, since it may replace the FILE pointer.
 */
#include "files/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A stream that gives the bytes peeked off a pipe, then the rest of the pipe.
struct PeekedPipe {
    std::FILE* rest;
    char bytes[64];
    std::size_t count;
    std::size_t at;
};

ssize_t read_peeked(void* cookie, char* buffer, std::size_t size) {
    auto* p = static_cast<PeekedPipe*>(cookie);
    if (p->at < p->count) {
        const std::size_t n = std::min(size, p->count - p->at);
        std::memcpy(buffer, p->bytes + p->at, n);
        p->at += n;
        // A short count is fine here: with 12 bytes peeked and 4096 asked for, this call gives 12
        // and the next goes on with the pipe.
        return static_cast<ssize_t>(n);
    }
    const std::size_t n = std::fread(buffer, 1, size, p->rest);
    return n == 0 && std::ferror(p->rest) != 0 ? -1 : static_cast<ssize_t>(n);
}

int close_peeked(void* cookie) {
    auto* p = static_cast<PeekedPipe*>(cookie);
    const int closed = std::fclose(p->rest);
    delete p;
    return closed;
}

}  // namespace

InputFile::~InputFile() {
    if (file != nullptr && file != stdin) std::fclose(file);
}

std::optional<std::string> open_input(const std::string& path, InputFile* input) {
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    const std::string shown = path == "-" ? std::string("standard input") : path;
    if (file == nullptr) return shown + ": cannot open: " + std::strerror(errno);
    struct stat st {};
    // fopen can succeed on a directory, so it is refused here. If fstat itself fails, the zeroed
    // st is no directory and errno gives the reason.
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        if (file != stdin) std::fclose(file);
        return shown + ": cannot open: " + std::strerror(error);
    }
    input->file = file;
    input->regular = S_ISREG(st.st_mode);
    input->size = input->regular ? static_cast<long long>(st.st_size) : -1;
    return std::nullopt;
}

std::size_t peek_input(InputFile* input, void* bytes, std::size_t count) {
    const std::size_t got = std::fread(bytes, 1, count, input->file);
    if (input->regular && std::fseek(input->file, 0, SEEK_SET) == 0) return got;
    auto* peeked = new PeekedPipe{input->file, {}, 0, 0};
    peeked->count = std::min(got, sizeof peeked->bytes);
    std::memcpy(peeked->bytes, bytes, peeked->count);
    std::FILE* chained = fopencookie(peeked, "rb", cookie_io_functions_t{read_peeked, nullptr, nullptr, close_peeked});
    if (chained == nullptr) {
        delete peeked;
        return got;
    }
    input->file = chained;
    return got;
}

InputStreamBuffer::int_type InputStreamBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Cleared so that an old errno is not taken for this read's; EIO stands in if a failure sets
    // none.
    errno = 0;
    const std::size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (got == 0) {
        if (std::ferror(file_) != 0) error_ = errno != 0 ? errno : EIO;
        return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}
