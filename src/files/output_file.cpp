#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <streambuf>

#include "files/file_identity.h"

namespace {

// Temporary files still to be committed, removed when a signal ends the run
// (async-signal-safe: fixed slots, unlink only).
constexpr std::size_t PENDING_SLOTS = 8;
std::array<char[PATH_MAX], PENDING_SLOTS> pending_paths;
std::array<volatile sig_atomic_t, PENDING_SLOTS> pending_used{};

extern "C" void remove_pending_and_reraise(int signal_number) {
    for (std::size_t i = 0; i < PENDING_SLOTS; ++i)
        if (pending_used[i] != 0) unlink(pending_paths[i]);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void catch_ending_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(s, remove_pending_and_reraise);
    }
}

int remember_pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < PENDING_SLOTS; ++i) {
        if (pending_used[i] != 0) continue;
        std::memcpy(pending_paths[i], path.c_str(), path.size() + 1);
        pending_used[i] = 1;
        catch_ending_signals();
        return static_cast<int>(i);
    }
    return -1;
}

void forget_pending(int slot) {
    if (slot >= 0) pending_used[static_cast<std::size_t>(slot)] = 0;
}

std::string why(int error) { return std::strerror(error); }

// A stream buffer over a file descriptor that keeps the first write error.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }
    // A block as large as the buffer goes to the file as it is, after what
    // the buffer holds, instead of being copied through it piece by piece.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count < static_cast<std::streamsize>(buffer_.size())) return std::streambuf::xsputn(bytes, count);
        return drain() && write_all(bytes, static_cast<std::size_t>(count)) ? count : 0;
    }

private:
    bool write_all(const char* at, std::size_t count) {
        const char* const end = at + count;
        while (at < end && error_ == 0) {
            const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(end - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error_ = n < 0 ? errno : EIO;
            else at += n;
        }
        return error_ == 0;
    }
    bool drain() {
        write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return error_ == 0;
    }

    int fd_;
    int error_ = 0;
    std::array<char, OutputFile::BLOCK_BYTES> buffer_;
};

}  // namespace

struct OutputFile::Sink {
    int fd = -1;
    bool own_fd = true;            // false for standard output
    std::string temporary;         // beside the destination; empty when written directly
    std::string final_path;        // what the temporary file replaces (links resolved)
    mode_t mode = 0;               // permissions the committed file gets
    int pending_slot = -1;
    DescriptorBuffer buffer;
    std::ostream stream;
    explicit Sink(int descriptor) : fd(descriptor), buffer(descriptor), stream(&buffer) {}
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { discard(); }

std::ostream& OutputFile::stream() { return sink_->stream; }

std::optional<OutputProblem> OutputFile::open(const std::string& destination, const std::vector<std::string>& inputs) {
    discard();
    shown_ = destination == "-" ? std::string("standard output") : destination;
    if (destination == "-") {
        for (const std::string& input : inputs)
            if (input != "-" && names_open_descriptor(input.c_str(), STDOUT_FILENO))
                return OutputProblem{OutputProblem::IS_INPUT, "standard output is the input " + input};
        sink_ = std::make_unique<Sink>(STDOUT_FILENO);
        sink_->own_fd = false;
        return std::nullopt;
    }
    struct stat st {};
    const bool exists = ::stat(destination.c_str(), &st) == 0;
    for (const std::string& input : inputs) {
        const bool same = input == "-" ? names_open_descriptor(destination.c_str(), STDIN_FILENO)
                                       : exists && same_file(input.c_str(), destination.c_str());
        if (same)
            return OutputProblem{OutputProblem::IS_INPUT,
                                 destination + ": is the input " + (input == "-" ? "standard input" : input) +
                                     "; give another output"};
    }
    if (exists && S_ISDIR(st.st_mode))
        return OutputProblem{OutputProblem::CANNOT_CREATE, destination + ": cannot create: " + why(EISDIR)};
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a pipe or a socket: written directly, never replaced.
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return OutputProblem{OutputProblem::CANNOT_CREATE, destination + ": cannot open: " + why(errno)};
        sink_ = std::make_unique<Sink>(fd);
        return std::nullopt;
    }

    char resolved[PATH_MAX];
    if (!resolved_path(destination.c_str(), resolved))
        return OutputProblem{OutputProblem::CANNOT_CREATE,
                             destination + ": cannot create: " + why(errno != 0 ? errno : ENOENT)};
    const std::string final_path = resolved;
    const std::string directory = final_path.substr(0, final_path.rfind('/') + 1);
    std::string temporary = directory + ".jitterlab-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return OutputProblem{OutputProblem::CANNOT_CREATE, destination + ": cannot create: " + why(errno)};
    sink_ = std::make_unique<Sink>(fd);
    sink_->temporary = temporary;
    sink_->final_path = final_path;
    sink_->pending_slot = remember_pending(temporary);
    if (exists) {
        sink_->mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        sink_->mode = 0666 & ~mask;
    }
    return std::nullopt;
}

std::optional<OutputProblem> OutputFile::commit() {
    Sink& s = *sink_;
    s.stream.flush();
    int error = s.buffer.error();
    if (error == 0 && !s.temporary.empty()) {
        if (::fchmod(s.fd, s.mode) != 0 || ::fsync(s.fd) != 0) error = errno;
    }
    if (s.own_fd) {
        if (::close(s.fd) != 0 && error == 0) error = errno;
        s.fd = -1;
    }
    if (error == 0 && !s.temporary.empty() && std::rename(s.temporary.c_str(), s.final_path.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        return OutputProblem{OutputProblem::CANNOT_WRITE, shown_ + ": cannot write: " + why(error)};
    }
    forget_pending(s.pending_slot);
    sink_.reset();
    return std::nullopt;
}

void OutputFile::discard() {
    if (!sink_) return;
    if (sink_->own_fd && sink_->fd >= 0) ::close(sink_->fd);
    if (!sink_->temporary.empty()) ::unlink(sink_->temporary.c_str());
    forget_pending(sink_->pending_slot);
    sink_.reset();
}

std::optional<OutputProblem> write_output(const std::string& destination, const std::vector<std::string>& inputs,
                                          const void* bytes, std::size_t size) {
    OutputFile out;
    if (auto problem = out.open(destination, inputs)) return problem;
    out.stream().write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return out.commit();
}
