// The shared playout engine and its packet sources: the in-memory trace
// holds exactly what the RTP-dump source delivers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/playout_engine.h"
#include "engine/rtpdump_source.h"
#include "engine/trace.h"
#include "rtpdump_fixture.h"

using fixture::add_record;
using fixture::amr_packet;
using fixture::Bytes;

namespace {

// One delivered packet, with a copy of its payload.
struct Delivered {
    std::uint32_t arrival;
    std::uint32_t timestamp;
    Bytes payload;
    bool operator==(const Delivered&) const = default;
};

std::vector<Delivered> drain(EnginePacketReader reader, void* user) {
    std::vector<Delivered> out;
    EnginePacket packet;
    while (reader(user, &packet) == 1) {
        out.push_back({packet.arrival, packet.timestamp,
                       Bytes(packet.payload, packet.payload + packet.payload_length)});
    }
    return out;
}

std::string temp_path(const char* name) { return std::string(::testing::TempDir()) + name; }

TEST(Trace, HoldsExactlyThePacketsTheFileSourceDelivers) {
    Bytes file = fixture::dump_start("#!rtpplay1.0 192.168.10.20/6000\n", 7, 8, 0x0A000001, 6000, 3);
    add_record(file, 0, Bytes(11, 0x80));               // shorter than the RTP header: skipped
    add_record(file, 5, amr_packet(1600, {7, 15, 8}));
    Bytes header_only = amr_packet(1760, {7});
    header_only.resize(12);
    add_record(file, 30, header_only);                  // no payload
    add_record(file, 10, amr_packet(4294967200u, {2})); // earlier than the one before it
    Bytes cut = amr_packet(2000, {7});
    cut.resize(20);                                     // ToC claims more octets than it holds
    add_record(file, 536870911, cut);
    const std::string path = temp_path("engine_trace.rtp");
    fixture::write_file(path, file);

    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(path.c_str(), &trace, &error)) << error;
    EXPECT_EQ(trace.title_address, "192.168.10.20");
    EXPECT_EQ(trace.title_port, 6000);
    EXPECT_EQ(trace.header.start_seconds, 7);
    EXPECT_EQ(trace.header.source_address, 0x0A000001);
    EXPECT_EQ(trace.header.padding, 3);

    std::FILE* input = fixture::stream_of(file);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    ASSERT_EQ(rtpdump_read_title(address, &port, input), 0);
    ASSERT_EQ(rtpdump_read_file_header(&header, input), 0);
    RtpDumpSource source{};
    source.file = input;
    const std::vector<Delivered> from_file = drain(rtpdump_source_read, &source);
    std::fclose(input);

    TraceReader reader{&trace, 0};
    const std::vector<Delivered> from_memory = drain(trace_reader_read, &reader);
    ASSERT_EQ(from_file.size(), 4u);
    EXPECT_EQ(from_file[0].arrival, 40u);
    EXPECT_EQ(from_file[3].arrival, 4294967288u);
    EXPECT_TRUE(from_file[1].payload.empty());
    EXPECT_EQ(from_memory, from_file);
    EXPECT_EQ(trace_reader_read(&reader, nullptr), 0);  // stays ended
    std::remove(path.c_str());
}

TEST(Trace, RefusesWhatIsNotATraceWithOneLine) {
    const std::string missing = temp_path("engine_no_such_trace.rtp");
    const std::string bad_title = temp_path("engine_bad_title.rtp");
    const std::string short_header = temp_path("engine_short_header.rtp");
    fixture::write_file(bad_title, fixture::dump_start("#!rtpplay2.0 10.0.0.1/5000\n"));
    Bytes cut = fixture::dump_start();
    cut.resize(cut.size() - 3);
    fixture::write_file(short_header, cut);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "cannot open " + missing + ": No such file or directory"},
        {bad_title, "invalid RTP-dump file title"},
        {short_header, "cannot read the RTP-dump file header"},
    };
    for (const auto& c : cases) {
        Trace trace;
        std::string error;
        EXPECT_FALSE(trace_load(c.path.c_str(), &trace, &error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    std::remove(bad_title.c_str());
    std::remove(short_header.c_str());
}

}  // namespace
