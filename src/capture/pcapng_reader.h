// The packets of a pcapng file, block by block, each with the link type of
// the interface it was captured on. libpcap 1.10 refuses a file whose
// interfaces have different link types (dumpcap -i lo -i any); this reader
// takes every interface through its own link layer.
//
// Read: section headers (either byte order, several sections), interface
// descriptions (link type, if_tsresol, if_tsoffset), enhanced, simple and
// obsolete packet blocks; every other block is skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The pcapng section header's block type, which starts every pcapng file.
constexpr std::uint32_t PCAPNG_SECTION_HEADER = 0x0A0D0D0A;
// Blocks longer than this are refused as damage (as libpcap does).
constexpr std::uint32_t PCAPNG_MAX_BLOCK_BYTES = 16 * 1024 * 1024;

struct PcapngInterface {
    int link_type;                  // libpcap DLT_* value
    std::uint32_t snap_length;
    std::uint64_t units_per_second; // of its timestamps
    std::int64_t offset_seconds;    // if_tsoffset
};

struct PcapngPacket {
    std::uint32_t interface;       // index in the current section
    int link_type;                 // DLT_*
    std::int64_t time_us;          // microseconds since 1970, rounded down
    const std::uint8_t* data;      // valid until the next call
    std::uint32_t captured_length;
};

enum class PcapngNext { PACKET, END, BAD };

class PcapngReader {
public:
    explicit PcapngReader(std::FILE* file) : file_(file) {}
    // The next packet; BAD with error() set when the file is damaged or cut short.
    PcapngNext next(PcapngPacket* packet);
    const std::string& error() const { return error_; }
    // The interfaces of the current section, in order.
    const std::vector<PcapngInterface>& interfaces() const { return interfaces_; }
    // Every link type met so far, in order of first appearance.
    const std::vector<int>& link_types() const { return link_types_; }

private:
    bool read_block(std::uint32_t* type);
    bool take_section_header();
    bool take_interface();
    PcapngNext fail(const std::string& why);

    std::FILE* file_;
    bool swapped_ = false;
    bool started_ = false;
    std::vector<std::uint8_t> body_;  // the block after its type and length, without the trailing length
    std::vector<PcapngInterface> interfaces_;
    std::vector<int> link_types_;
    std::string error_;
};

// LINKTYPE_* of a pcap or pcapng file as libpcap's DLT_* (they differ for a
// few, such as raw IP).
int dlt_of_linktype(std::uint32_t linktype);
