// Runs the built jitterplay as a child process in a working directory of its
// own (the logs go to the working directory), for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_run {

inline const char* const PROGRAM = JP_BINARY_DIR "/src/driver/jitterplay";

struct Outcome {
    int status;       // exit status; -1000 when the program did not exit normally
    std::string err;  // everything it wrote to the standard error stream
};

// A new empty directory under /tmp named after prefix; "" on failure.
inline std::string make_work_dir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

inline void remove_work_dir(const std::string& dir) {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program in dir with args after the program name.
inline Outcome run(const std::string& dir, const std::vector<std::string>& args) {
    const std::string err_path = dir + ".stderr";  // beside the working directory
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(121);
        dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>("jitterplay")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM, argv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1000, read_file(err_path)};
    std::remove(err_path.c_str());
    return outcome;
}

}  // namespace program_run
