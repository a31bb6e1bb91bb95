// Runs the built jitterlab as a child process, with its standard output and
// standard error collected, for the end-to-end tests of its subcommands.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_run.h"

namespace jitterlab_run {

inline const char* const PROGRAM = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A fresh directory under /tmp for one test, removed with everything in it.
struct WorkDir {
    std::string path;
    explicit WorkDir(const char* prefix) : path(program_run::make_work_dir(prefix)) {}
    ~WorkDir() { program_run::remove_work_dir(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline Outcome run(const std::vector<std::string>& args) {
    char out_path[] = "/tmp/jitterlab_out_XXXXXX";
    char err_path[] = "/tmp/jitterlab_err_XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char*> argv{const_cast<char*>("jitterlab")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM, argv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1000, program_run::read_file(out_path),
                    program_run::read_file(err_path)};
    std::remove(out_path);
    std::remove(err_path);
    return outcome;
}

}  // namespace jitterlab_run
