// Runs the built jitterlab (or a shell) as a child in a working directory,
// with a step of the test's own between fork and exec (resource limits,
// signal dispositions, environment), both output streams captured; and
// feeds or drains a FIFO from a thread while a child runs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace jitterlab_spawn {

inline const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

struct Result {
    int status;       // exit status; 128 + the signal's number when a signal ended it
    std::string out;
    std::string err;
};

inline Result run(const std::string& dir, const std::vector<std::string>& args,
                  const std::function<void()>& before_exec = {}, const std::string& program = JITTERLAB) {
    // Beside the working directory, one pair per run (runs may go side by side).
    std::string out_path = dir + ".out.XXXXXX", err_path = dir + ".err.XXXXXX";
    const int out = mkstemp(out_path.data());
    const int err = mkstemp(err_path.data());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (out < 0 || err < 0) _exit(121);
        dup2(out, 1);
        dup2(err, 2);
        if (before_exec) before_exec();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), program_run::read_file(out_path),
             program_run::read_file(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

// A FIFO at path with a thread at its other end: writing bytes into it, or
// reading everything out of it into *read_back. A run that never opens the
// FIFO does not leave the thread waiting: the end is opened and closed here.
struct Fifo {
    std::string path;
    bool writer;
    std::atomic<bool> done{false};
    std::thread peer;
    Fifo(const std::string& fifo, const std::string& bytes) : path(fifo), writer(true) {
        std::signal(SIGPIPE, SIG_IGN);
        mkfifo(path.c_str(), 0644);
        peer = std::thread([this, bytes] {
            const int fd = open(path.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (fd >= 0) close(fd);
            done = true;
        });
    }
    Fifo(const std::string& fifo, std::string* read_back) : path(fifo), writer(false) {
        std::signal(SIGPIPE, SIG_IGN);
        mkfifo(path.c_str(), 0644);
        peer = std::thread([this, read_back] {
            const int fd = open(path.c_str(), O_RDONLY);
            char buffer[65536];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) read_back->append(buffer, std::size_t(n));
            if (fd >= 0) close(fd);
            done = true;
        });
    }
    ~Fifo() {
        for (int tries = 0; !done && tries < 200; ++tries) {
            const int fd = open(path.c_str(), (writer ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
            if (fd >= 0) close(fd);
            usleep(10000);
        }
        peer.join();
    }
};

}  // namespace jitterlab_spawn
