// What the wideband bit-exactness tests share: each encoding made once per
// test program, and the per-mode test fixture (the speech is reference_wb's).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "reference/wb_check.h"

namespace reference_wb {

// The reference encoder's frames for speech in one mode, encoded once: several
// cases read the same stream.
inline const FrameSequence& encoded(const Samples& speech, int mode, bool dtx) {
    static std::map<std::tuple<const Samples*, int, bool>, FrameSequence> cache;
    const auto key = std::make_tuple(&speech, mode, dtx);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, encode_reference(speech, {mode}, dtx)).first;
    return it->second;
}

class PerMode : public ::testing::TestWithParam<int> {
protected:
    int mode() const { return GetParam(); }
    std::string name(const char* path) const { return std::string("mode ") + mode_name(mode()) + ", " + path; }
};

inline std::string per_mode_name(const ::testing::TestParamInfo<int>& info) { return mode_test_name(info.param); }

}  // namespace reference_wb
