// Traces for the sweep tests: an AMR storage file with talkspurts and pauses
// of discontinuous transmission, sent through mktrace's network model.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "rtpdump_fixture.h"

namespace sweep_traces {

inline const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";

// n frames: talkspurts of 12.2 and 4.75 kbit/s frames with a pattern, and
// pauses (a SID frame, then no-data frames, a SID update every 8 frames).
inline fixture::Bytes dtx_amr_file(int n) {
    fixture::Bytes file;
    fixture::put_text(file, "#!AMR\n");
    for (int k = 0; k < n; ++k) {
        const int phase = k % 90;
        if (phase < 60) {
            const int ft = phase < 40 ? 7 : 0;
            file.push_back(static_cast<std::uint8_t>(ft << 3 | 0x04));
            for (int i = 0; i < fixture::frame_octets(ft); ++i) file.push_back(static_cast<std::uint8_t>(k * 13 + i * 7));
        } else if ((phase - 60) % 8 == 0) {
            file.push_back(8 << 3 | 0x04);  // SID: first, then updates
            for (int i = 0; i < 5; ++i) file.push_back(static_cast<std::uint8_t>(k + i * 3));
            if (phase > 60) file.back() |= 0x10;  // STI: update
        } else {
            file.push_back(0x7C);
        }
    }
    return file;
}

// Packs the AMR storage file amr into the trace at path with mktrace's
// options; true when mktrace succeeded.
inline bool pack(const std::string& amr, const std::string& path, const std::string& options) {
    const std::string command = MKTRACE + " -amr " + amr + " -o " + path + " " + options + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sweep_traces
