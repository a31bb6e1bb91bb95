// The one comparison the wideband tests make: both decoders on a stream,
// every sample equal, and a line saying what was compared.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reference/reference_wb.h"

namespace reference_wb {

inline Comparison check_bit_exact(const FrameSequence& frames, const std::string& what) {
    EXPECT_GT(frames.size(), 0u) << what << ": empty stream (speech fixtures missing?)";
    const Comparison c = compare_decoders(frames);
    const std::string text = reference_wb::describe(c, frames);
    std::printf("[ bitexact ] %-40s %s %s\n", what.c_str(), c.bit_exact() ? "EXACT   " : "MISMATCH", text.c_str());
    EXPECT_TRUE(c.bit_exact()) << what << ": " << text;
    return c;
}

}  // namespace reference_wb
