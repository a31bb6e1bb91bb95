// The bandwidth-efficient to octet-aligned conversion of AMR-NB payloads, on
// a payload in a buffer of exactly its size. It converts exactly the payloads
// that an independent bit walk finds well formed (and that the shape test
// calls bandwidth-efficient), into exactly the octet-aligned payload built
// here, which the tool's payload walk then hands over frame by frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/amr_formats.h"
#include "check.h"
#include "input/amr_payload.h"

namespace {

// Speech bits per frame type; the types a narrow-band sender may use are 0-8 and 15.
constexpr int FRAME_BITS[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0};

struct Bits {
    const std::uint8_t* p;
    std::size_t size;  // bits
    std::size_t at = 0;
    bool read(int count, unsigned* value) {
        *value = 0;
        while (count-- > 0) {
            if (at >= size) return false;
            *value = *value << 1 | (p[at / 8] >> (7 - at % 8) & 1u);
            ++at;
        }
        return true;
    }
};

// The octet-aligned form, or false when the payload is not bandwidth-efficient AMR-NB.
bool convert(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out) {
    Bits in{p, n * 8};
    unsigned cmr = 0;
    if (!in.read(4, &cmr) || (cmr > 7 && cmr != 15)) return false;
    std::vector<unsigned> toc;
    for (unsigned f = 1; f != 0;) {
        unsigned entry = 0;
        if (!in.read(6, &entry) || FRAME_BITS[entry >> 1 & 15] < 0) return false;
        f = entry >> 5;
        toc.push_back(entry);
    }
    out->assign(1, static_cast<std::uint8_t>(cmr << 4));
    for (unsigned entry : toc) out->push_back(static_cast<std::uint8_t>((entry >> 5) << 7 | (entry >> 1 & 15) << 3 | (entry & 1) << 2));
    for (unsigned entry : toc) {
        const int bits = FRAME_BITS[entry >> 1 & 15];
        for (int i = 0; i < bits; i += 8) {
            unsigned octet = 0;
            const int take = bits - i < 8 ? bits - i : 8;
            if (!in.read(take, &octet)) return false;
            out->push_back(static_cast<std::uint8_t>(octet << (8 - take)));
        }
    }
    if ((in.at + 7) / 8 != n) return false;
    unsigned padding = 0;
    return in.read(static_cast<int>(n * 8 - in.at), &padding) && padding == 0;
}

std::vector<std::vector<std::uint8_t>>* handed_over = nullptr;

void collect(void*, std::uint32_t, const FrameRecord* record, int octet_count) {
    handed_over->emplace_back(record->bytes, record->bytes + octet_count + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 180) return 0;  // up to five 12.2 kbit/s frames
    std::uint8_t* payload = new std::uint8_t[size == 0 ? 1 : size];
    if (size != 0) std::memcpy(payload, data, size);

    std::vector<std::uint8_t> converted;
    const bool ok = bandwidth_efficient_to_octet_aligned(payload, size, &converted);
    std::vector<std::uint8_t> expected;
    FUZZ_CHECK(ok == convert(data, size, &expected));
    FUZZ_CHECK(ok == ((payload_shapes(payload, size) & SHAPE_NB_BANDWIDTH_EFFICIENT) != 0));
    if (ok) {
        FUZZ_CHECK(converted == expected);
        FUZZ_CHECK((payload_shapes(converted.data(), converted.size()) & SHAPE_NB_OCTET_ALIGNED) != 0);
        std::vector<std::vector<std::uint8_t>> frames;
        handed_over = &frames;
        amr_split_payload(converted.data(), static_cast<int>(converted.size()), 0, collect, nullptr);
        handed_over = nullptr;
        std::size_t entries = 1;
        while (converted[entries] & 0x80) ++entries;
        FUZZ_CHECK(frames.size() == entries);
        std::size_t data_at = 1 + entries;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            FUZZ_CHECK(frames[i][0] == (converted[1 + i] & 0x7F));
            FUZZ_CHECK(std::memcmp(frames[i].data() + 1, converted.data() + data_at, frames[i].size() - 1) == 0);
            data_at += frames[i].size() - 1;
        }
        FUZZ_CHECK(data_at == converted.size());
    }
    delete[] payload;
    return 0;
}
