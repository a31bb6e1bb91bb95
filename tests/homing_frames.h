// The decoder homing frames of every mode in storage form (table-of-contents
// octet first), from tests/data/homing_frames_storage.txt.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The result is indexed by mode, 0 to 7. A line holds a decimal mode and then hex octets: "2 1c
// ff" would append 28 and 255 to entry 2. If the file can't be opened, all eight entries stay
// empty.
inline std::vector<std::vector<std::uint8_t>> load_homing_frames() {
    std::vector<std::vector<std::uint8_t>> frames(8);
    std::ifstream in(std::string(JP_TEST_DATA_DIR) + "/homing_frames_storage.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int mode = -1;
        fields >> mode;
        if (mode < 0 || mode > 7) continue;
        std::string hex;
        while (fields >> hex) frames[mode].push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
    }
    return frames;
}
