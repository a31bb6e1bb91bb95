// Small helpers every benchmark may use: the median of its repeated
// timings, and files it cannot do without.
#pragma once

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The median of repeated measures (the upper one of an even count).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The file opened, or a message naming the benchmark and the file, and exit status 1.
inline std::FILE* open_or_die(const std::string& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program_invocation_short_name, path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return file;
}

// Starts argv[0] with argv as a child process, in dir (empty: here), its
// standard output and error written to the files named (empty: left as they
// are; "/dev/null" drops them); the child's pid. The child ends with 120 or
// 121 when it cannot get as far as the program, 122 when that cannot start.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& out,
                   const std::string& err) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(120);
    if (!out.empty() && std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(121);
    if (!err.empty() && std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(121);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(122);
}

}  // namespace bench
