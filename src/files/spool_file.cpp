/*
 * Bytes put into the stream pass straight through a streambuf without a put area into a stdio
 * FILE, which does the buffering. The first write error is kept and stops later writes. Reading
 * back flushes and rewinds that same FILE, and reports a kept error before any byte is handed out.
 */
#include "files/spool_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

SpoolFile::SpoolFile() : stream_(&buffer_) {}

SpoolFile::~SpoolFile() {
    if (buffer_.file != nullptr) std::fclose(buffer_.file);
}

std::optional<std::string> SpoolFile::open() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    std::string path = std::string(folder) + "/jitterlab-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return "cannot create a temporary file in " + std::string(folder) + ": " + std::strerror(errno);
    buffer_.folder = folder;
    unlink(path.c_str());  // nameless from now on: gone once closed, whatever ends the run
    buffer_.file = fdopen(fd, "w+b");
    if (buffer_.file == nullptr) {
        // Saved first, since close may change errno.
        const int error = errno;
        close(fd);
        return "cannot open a temporary file in " + std::string(folder) + ": " + std::strerror(error);
    }
    return std::nullopt;
}

SpoolFile::Buffer::int_type SpoolFile::Buffer::overflow(int_type c) {
    // An eof argument carries no character to write, so this reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize SpoolFile::Buffer::xsputn(const char* bytes, std::streamsize count) {
    // Refusing everything after a failure keeps the first errno and leaves no gap inside the
    // spooled bytes.
    if (file == nullptr || error != 0) return 0;
    const std::size_t put = std::fwrite(bytes, 1, static_cast<std::size_t>(count), file);
    // EIO stands in for an unset errno because 0 here means no failure.
    if (put != static_cast<std::size_t>(count)) error = errno != 0 ? errno : EIO;
    return static_cast<std::streamsize>(put);
}

std::optional<std::string> SpoolFile::rewind_for_reading() {
    if (buffer_.file == nullptr) return std::string("the temporary file is not open");
    errno = 0;
    // fwrite may have left bytes in stdio's buffer, so a full disk can first show here.
    if (buffer_.error == 0 && std::fflush(buffer_.file) != 0) buffer_.error = errno != 0 ? errno : EIO;
    if (auto problem = write_failure()) return problem;
    if (std::fseek(buffer_.file, 0, SEEK_SET) != 0) {
        return "cannot read a temporary file in " + buffer_.folder + " back: " + std::strerror(errno);
    }
    return std::nullopt;
}

std::optional<std::string> SpoolFile::write_failure() const {
    if (buffer_.error == 0) return std::nullopt;
    return "cannot write a temporary file in " + buffer_.folder + ": " + std::strerror(buffer_.error);
}

std::optional<std::string> SpoolFile::read_failure() const {
    // A short fread means either end of file or an error; only ferror tells them apart.
    if (std::ferror(buffer_.file) == 0) return std::nullopt;
    return "cannot read a temporary file in " + buffer_.folder + " back: " + std::strerror(errno != 0 ? errno : EIO);
}
