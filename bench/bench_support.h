// Small helpers every benchmark may use: the median of its repeated
// timings, and files it cannot do without.
#pragma once

#include <errno.h>  // program_invocation_short_name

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

}  // namespace bench
