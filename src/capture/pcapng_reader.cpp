/*
 * Walks a pcapng file block by block and hands out its packets, each with a link type and a time
 * in microseconds. next() has read_block() load one whole block into body_, lets section headers
 * and interface descriptions update the reader's state, and returns at the first packet block. The
 * byte order set by a section header governs every load until the next one, and packets find their
 * interface by its position in interfaces_. A false read_block() with error_ still empty means the
 * file ended between blocks.
 */
#include "capture/pcapng_reader.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr std::uint32_t INTERFACE_DESCRIPTION = 1;
constexpr std::uint32_t OBSOLETE_PACKET = 2;
constexpr std::uint32_t SIMPLE_PACKET = 3;
constexpr std::uint32_t ENHANCED_PACKET = 6;
constexpr std::uint16_t OPTION_END = 0;
constexpr std::uint16_t IF_TSRESOL = 9;
constexpr std::uint16_t IF_TSOFFSET = 14;
// Capture times are held within 2^53 microseconds (285 years) of 1970.
constexpr std::int64_t TIME_LIMIT_US = std::int64_t{1} << 53;

std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }

// swapped is relative to this machine's byte order, not to big or little endian. memcpy is used
// because p need not be aligned.
std::uint32_t load32(const std::uint8_t* p, bool swapped) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swapped ? swap32(v) : v;
}

std::uint16_t load16(const std::uint8_t* p, bool swapped) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swapped ? __builtin_bswap16(v) : v;
}

std::uint64_t load64(const std::uint8_t* p, bool swapped) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return swapped ? __builtin_bswap64(v) : v;
}

// Microseconds since 1970 of a timestamp in units of the interface, rounded down.
std::int64_t time_us_of(const PcapngInterface& i, std::uint64_t stamp) {
    // Whole seconds and the remainder are converted apart, in 128 bits because the remainder times
    // 1000000 can exceed 64. With 1000 units per second, offset 10 and stamp 1500, whole is 11,
    // part is 500000 and the result 11500000. The part is never negative, so the result rounds
    // down even when the offset is negative.
    const auto whole = static_cast<__int128>(stamp / i.units_per_second) + i.offset_seconds;
    const auto part = static_cast<__int128>(stamp % i.units_per_second) * 1000000 / i.units_per_second;
    const __int128 us = whole * 1000000 + part;
    return static_cast<std::int64_t>(std::clamp<__int128>(us, -TIME_LIMIT_US, TIME_LIMIT_US));
}

}  // namespace

int dlt_of_linktype(std::uint32_t linktype) {
    // The number of DLT_RAW depends on the platform, so the file's 101 is mapped to the constant.
    if (linktype == 101) return DLT_RAW;  // LINKTYPE_RAW
    return static_cast<int>(linktype);    // the same number for every other type read here
}

PcapngNext PcapngReader::fail(const std::string& why) {
    error_ = why;
    return PcapngNext::BAD;
}

bool PcapngReader::take_section_header() {
    // body_: byte-order magic, version major and minor, section length, options.
    if (body_.size() < 12 || load16(body_.data() + 4, swapped_) != 1) return false;
    // Interface numbers start again at 0 in each section; old entries would give the new section's
    // packets the wrong link type and clock. link_types_ is kept, as it covers the whole file.
    interfaces_.clear();
    started_ = true;
    return true;
}

bool PcapngReader::take_interface() {
    if (body_.size() < 8) return false;
    PcapngInterface i{};
    i.link_type = dlt_of_linktype(load16(body_.data(), swapped_));
    i.snap_length = load32(body_.data() + 4, swapped_);
    // Microseconds apply unless an IF_TSRESOL option says otherwise.
    i.units_per_second = 1000000;
    for (std::size_t at = 8; at + 4 <= body_.size();) {
        const std::uint16_t code = load16(body_.data() + at, swapped_);
        const std::uint16_t length = load16(body_.data() + at + 2, swapped_);
        at += 4;
        if (code == OPTION_END) break;
        // at never exceeds the body size here, so the subtraction cannot wrap.
        if (length > body_.size() - at) return false;
        const std::uint8_t* value = body_.data() + at;
        if (code == IF_TSRESOL && length == 1) {
            // The top bit picks the base and the other seven the exponent: 0x09 gives 10^9 units
            // per second, 0x8A gives 2^10 = 1024. The limits 63 and 19 are the largest powers that
            // fit in 64 bits.
            const int exponent = value[0] & 0x7F;
            if ((value[0] & 0x80) != 0) {
                if (exponent > 63) return false;
                i.units_per_second = std::uint64_t{1} << exponent;
            } else {
                if (exponent > 19) return false;
                i.units_per_second = 1;
                for (int k = 0; k < exponent; ++k) i.units_per_second *= 10;
            }
        } else if (code == IF_TSOFFSET && length == 8) {
            i.offset_seconds = static_cast<std::int64_t>(load64(value, swapped_));
            i.offset_seconds = std::clamp<std::int64_t>(i.offset_seconds, -(TIME_LIMIT_US / 1000000), TIME_LIMIT_US / 1000000);
        }
        // Option values are padded to four bytes, so a length of 5 advances by 8. The body size is
        // a multiple of four too, so this cannot step past its end.
        at += (std::size_t{length} + 3) & ~std::size_t{3};
    }
    // Pushed even when its link type is already known, because the position is the number packets
    // refer to.
    interfaces_.push_back(i);
    if (std::find(link_types_.begin(), link_types_.end(), i.link_type) == link_types_.end())
        link_types_.push_back(i.link_type);
    return true;
}

// Reads the next block whole into body_; false at the end of the file (an
// error set when the file ends inside a block or the block is damaged).
bool PcapngReader::read_block(std::uint32_t* type) {
    std::uint8_t head[12];
    const std::size_t got = std::fread(head, 1, 8, file_);
    if (got == 0) return false;
    if (got < 8) {
        error_ = "the file ends inside a block header (the capture is cut short?)";
        return false;
    }
    std::uint32_t raw_type;
    std::memcpy(&raw_type, head, 4);
    std::size_t header = 8;
    if (raw_type == PCAPNG_SECTION_HEADER) {  // reads the same in either byte order; its magic tells which
        if (std::fread(head + 8, 1, 4, file_) != 4) {
            error_ = "the file ends inside a section header (the capture is cut short?)";
            return false;
        }
        std::uint32_t magic;
        std::memcpy(&magic, head + 8, 4);
        if (magic != BYTE_ORDER_MAGIC && swap32(magic) != BYTE_ORDER_MAGIC) {
            error_ = "a section header without the byte-order magic (the file is damaged)";
            return false;
        }
        // Must be settled before the length is decoded below, since the length is in the section's
        // own byte order.
        swapped_ = magic != BYTE_ORDER_MAGIC;
        header = 12;
    } else if (!started_) {
        error_ = "not a pcapng file";
        return false;
    }
    *type = load32(head, swapped_);
    const std::uint32_t length = load32(head + 4, swapped_);
    // The least length is 12 bytes, or 16 for a section header with its magic. Checking before the
    // resize keeps the subtraction from wrapping and a damaged length from causing a huge
    // allocation.
    if (length < header + 4 || length % 4 != 0 || length > PCAPNG_MAX_BLOCK_BYTES) {
        error_ = "a block of " + std::to_string(length) + " bytes (the file is damaged)";
        return false;
    }
    body_.resize(length - 8 - 4);
    // The magic has already been taken from the file, so it is put back at the front of the body
    // and only the rest is read.
    if (header == 12) std::memcpy(body_.data(), head + 8, 4);
    std::uint8_t trailer[4];
    const std::size_t rest = body_.size() - (header - 8);
    if (std::fread(body_.data() + (header - 8), 1, rest, file_) != rest || std::fread(trailer, 1, 4, file_) != 4) {
        error_ = "the file ends inside a block (the capture is cut short?)";
        return false;
    }
    if (load32(trailer, swapped_) != length) {
        error_ = "a block whose two lengths differ (the file is damaged)";
        return false;
    }
    return true;
}

PcapngNext PcapngReader::next(PcapngPacket* packet) {
    for (;;) {
        std::uint32_t type = 0;
        if (!read_block(&type)) {
            if (!error_.empty()) return PcapngNext::BAD;
            return started_ ? PcapngNext::END : fail("not a pcapng file");
        }
        if (type == PCAPNG_SECTION_HEADER) {
            if (!take_section_header()) return fail("a section header of an unknown version (the file is damaged)");
            continue;
        }
        if (type == INTERFACE_DESCRIPTION) {
            if (!take_interface()) return fail("an interface description that is damaged");
            continue;
        }
        std::uint32_t interface = 0, stamp_high = 0, stamp_low = 0, captured = 0;
        std::size_t data_at = 0;
        const bool s = swapped_;
        const std::uint8_t* b = body_.data();
        if (type == ENHANCED_PACKET || type == OBSOLETE_PACKET) {
            if (body_.size() < 20) return fail("a packet block too short for its header (the file is damaged)");
            // The obsolete block has a 16-bit interface number where the enhanced one has 32 bits;
            // the fields read after it sit at the same offsets.
            interface = type == ENHANCED_PACKET ? load32(b, s) : load16(b, s);
            stamp_high = load32(b + 4, s);
            stamp_low = load32(b + 8, s);
            captured = load32(b + 12, s);
            data_at = 20;
        } else if (type == SIMPLE_PACKET) {
            if (body_.size() < 4) return fail("a packet block too short for its header (the file is damaged)");
            data_at = 4;
            // A simple packet block stores only the original length, so the captured length is the
            // least of that, the room in the block and the first interface's snap length. An
            // original 1500 in a block with room for 96 gives 96; an original 61 with room for 64
            // gives 61, leaving out the padding.
            captured = static_cast<std::uint32_t>(std::min<std::size_t>(load32(b, s), body_.size() - 4));
            if (!interfaces_.empty() && interfaces_[0].snap_length != 0)
                captured = std::min(captured, interfaces_[0].snap_length);
        } else {
            continue;  // statistics, name resolution, comments, custom blocks
        }
        // Simple packets use interface 0, so they also fail here when the section has described
        // none.
        if (interface >= interfaces_.size())
            return fail("a packet of interface " + std::to_string(interface) + ", which the section does not describe");
        if (captured > body_.size() - data_at)
            return fail("a captured length of " + std::to_string(captured) + " bytes, beyond its block (the file is damaged)");
        const PcapngInterface& i = interfaces_[interface];
        packet->interface = interface;
        packet->link_type = i.link_type;
        // A simple packet block has no time.
        packet->time_us = type == SIMPLE_PACKET ? 0 : time_us_of(i, std::uint64_t{stamp_high} << 32 | stamp_low);
        // Points into body_, which the next read_block() overwrites.
        packet->data = b + data_at;
        packet->captured_length = captured;
        return PcapngNext::PACKET;
    }
}
