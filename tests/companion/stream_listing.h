// Finding a stream in the listing `jitterlab streams --json` prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include <nlohmann/json.hpp>

namespace stream_listing {

// The stream of the listing with the SSRC; a test failure and an empty
// value when there is none.
inline const nlohmann::json& stream_with_ssrc(const nlohmann::json& listing, std::uint32_t ssrc) {
    for (const nlohmann::json& s : listing["streams"])
        if (s["ssrc"] == ssrc) return s;
    static const nlohmann::json none;
    ADD_FAILURE() << "no stream with SSRC " << ssrc;
    return none;
}

}  // namespace stream_listing
