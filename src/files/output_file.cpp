#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <thread>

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

// Bytes of a temporary file written between two requests to start their
// write-back to the disk, so that the commit's fsync finds little left to do.
constexpr off_t WRITEBACK_BYTES = off_t{8} << 20;

// A stream buffer over a file descriptor that keeps the first write error.
// Written behind (a temporary file: nobody else writes to it), each full
// block goes to a writer thread of the buffer's own, started with the first
// block, while the stream fills the other block: the system's copying of a
// large output into its cache, and the write-back to the disk, then take
// place beside the run that makes the output instead of within it.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, bool write_behind) : fd_(fd), write_behind_(write_behind) { fill(0); }
    ~DescriptorBuffer() override { stop(); }

    // The first write error, once what was written before has been written.
    int error() {
        wait_until_written();
        return error_.load();
    }

    // Waits for the block being written and ends the writer thread: before
    // the descriptor is closed.
    void stop() {
        if (!writer_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        if (!drain()) return -1;
        wait_until_written();
        return error_.load() == 0 ? 0 : -1;
    }
    // Written directly, a block as large as the buffer goes to the file as it
    // is, after what the buffer holds, instead of being copied through it.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (write_behind_ || count < static_cast<std::streamsize>(OutputFile::BLOCK_BYTES))
            return std::streambuf::xsputn(bytes, count);
        return drain() && write_all(bytes, static_cast<std::size_t>(count)) == 0 ? count : 0;
    }

private:
    void fill(int block) {
        filling_ = block;
        char* start = blocks_[static_cast<std::size_t>(block)].data();
        setp(start, start + OutputFile::BLOCK_BYTES);
    }

    // Writes count bytes from at unless a write failed before: 0, or the error.
    int write_all(const char* at, std::size_t count) {
        const char* const end = at + count;
        while (at < end && error_.load() == 0) {
            const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(end - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error_.store(n < 0 ? errno : EIO);
            else at += n;
        }
        return error_.load();
    }

    // The block filled so far to the file (or to the writer), the stream on
    // in an empty block. false once a write has failed.
    bool drain() {
        const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
        if (write_behind_ && count != 0 && !writer_.joinable()) {
            try {
                writer_ = std::thread(&DescriptorBuffer::write_handed_blocks, this);
            } catch (const std::system_error&) {
                write_behind_ = false;  // no thread to be had: written as the blocks fill
            }
        }
        if (!write_behind_) {
            write_all(pbase(), count);
            fill(filling_);
            return error_.load() == 0;
        }
        if (count != 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The other block must be written before the stream fills it.
            idle_.wait(lock, [this] { return handed_ == nullptr; });
            handed_ = pbase();
            handed_count_ = count;
            lock.unlock();
            changed_.notify_all();
            fill(1 - filling_);
        }
        return error_.load() == 0;
    }

    void wait_until_written() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return handed_ == nullptr; });
    }

    // The writer thread: each handed block written, write-back started every
    // WRITEBACK_BYTES, until stopped.
    void write_handed_blocks() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return handed_ != nullptr || stopping_; });
            if (handed_ == nullptr) return;
            const char* const block = handed_;
            const std::size_t count = handed_count_;
            lock.unlock();
            if (write_all(block, count) == 0) {
                written_ += static_cast<off_t>(count);
                if (written_ - started_ >= WRITEBACK_BYTES) {
                    ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);  // a hint only
                    started_ = written_;
                }
            }
            lock.lock();
            handed_ = nullptr;
            idle_.notify_all();
        }
    }

    int fd_;
    bool write_behind_;
    std::atomic<int> error_{0};
    std::array<std::array<char, OutputFile::BLOCK_BYTES>, 2> blocks_;
    int filling_ = 0;
    // Shared with the writer thread, under mutex_: the block handed to it.
    std::mutex mutex_;
    std::condition_variable changed_;  // a block handed over, or stopping
    std::condition_variable idle_;     // the handed block written
    const char* handed_ = nullptr;
    std::size_t handed_count_ = 0;
    bool stopping_ = false;
    off_t written_ = 0, started_ = 0;  // the writer thread's own
    std::thread writer_;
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
    Sink(int descriptor, bool write_behind) : fd(descriptor), buffer(descriptor, write_behind), stream(&buffer) {}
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
        sink_ = std::make_unique<Sink>(STDOUT_FILENO, false);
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
        sink_ = std::make_unique<Sink>(fd, false);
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
    sink_ = std::make_unique<Sink>(fd, true);  // the temporary file is the run's own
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

int OutputFile::write_error() { return sink_->buffer.error(); }

std::optional<OutputProblem> OutputFile::commit() {
    Sink& s = *sink_;
    s.stream.flush();
    int error = s.buffer.error();
    s.buffer.stop();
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
    sink_->buffer.stop();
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
