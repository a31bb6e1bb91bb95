// Runs the built programs as child processes in a working directory of its
// own (the logs go to the working directory), for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// A fixture whose every test runs in a new empty directory of its own (named
// after the test suite), removed with everything in it afterwards.
class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string prefix = std::string("jp_") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        for (char& c : prefix) if (c == '/') c = '_';
        dir_ = make_work_dir(prefix.c_str());
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { remove_work_dir(dir_); }

    std::string dir_;
};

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

struct Captured {
    int status;       // exit status; -1000 when the program did not exit normally
    std::string out;  // everything it wrote to the standard output stream
    std::string err;  // everything it wrote to the standard error stream
};

// Runs program in dir with args after the program name, its standard input
// from stdin_path (empty: inherited), both output streams captured.
inline Captured run_program(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                            const std::string& stdin_path = "") {
    const std::string out_path = dir + ".stdout", err_path = dir + ".stderr";  // beside the working directory
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(121);
        dup2(out, 1);
        dup2(err, 2);
        if (!stdin_path.empty()) {
            int in = open(stdin_path.c_str(), O_RDONLY);
            if (in < 0) _exit(123);
            dup2(in, 0);
        }
        const std::string name = program.substr(program.find_last_of('/') + 1);
        std::vector<char*> argv{const_cast<char*>(name.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Captured captured{WIFEXITED(status) ? WEXITSTATUS(status) : -1000, read_file(out_path), read_file(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return captured;
}

// Runs jitterplay in dir with args after the program name.
inline Outcome run(const std::string& dir, const std::vector<std::string>& args) {
    const Captured captured = run_program(PROGRAM, dir, args);
    return Outcome{captured.status, captured.err};
}

}  // namespace program_run
