// jitterlab streams: the standard figures of a stream (RFC 3550 jitter,
// inter-arrival deltas, clock skew, the longest gap) against a computation
// of this test's own on built captures (a sender whose timestamps wrap, a
// relay whose clock drifts), and against tshark's RTP stream analysis on the
// captures of real senders and on the built ones.
// The decoder's header comes before libpcap's, whose <netdb.h> defines NO_DATA.
#include "rtpdump_fixture.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/capture_builder.h"
#include "companion/jitterlab_run.h"
#include "companion/stream_listing.h"

using namespace capture_builder;
using stream_listing::stream_with_ssrc;
using nlohmann::json;

namespace {

const std::string CAPTURES = JP_TEST_DATA_DIR "/captures/";
const std::string TSHARK = "/usr/bin/tshark";

// One built stream: its packets as sent (capture order).
struct Sent {
    std::int64_t time_us;
    std::uint32_t timestamp;
    std::uint16_t sequence;
};

// The figures computed here, straight from the definitions.
struct Expected {
    double jitter_mean_ms, jitter_max_ms, delta_min_ms, delta_mean_ms, delta_max_ms, skew_ppm, gap_ms;
    int wraps;
};

Expected expected_figures(const std::vector<Sent>& sent, double rate) {
    Expected e{0, 0, 1e300, 0, -1e300, 0, 0, 0};
    long double j = 0, j_sum = 0, d_sum = 0;
    std::vector<long double> x, y;
    long long unwrapped = sent[0].timestamp;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (i > 0) {
            long long step = static_cast<long long>(sent[i].timestamp) - static_cast<long long>(sent[i - 1].timestamp);
            if (step > 2147483647LL) step -= 4294967296LL;
            if (step < -2147483648LL) step += 4294967296LL;
            unwrapped += step;
            const long double delta = (sent[i].time_us - sent[i - 1].time_us) / 1000.0L;
            d_sum += delta;
            e.delta_min_ms = std::min<double>(e.delta_min_ms, static_cast<double>(delta));
            e.delta_max_ms = std::max<double>(e.delta_max_ms, static_cast<double>(delta));
            const long double d = delta - step * 1000.0L / rate;
            j += (std::fabs(d) - j) / 16;
            j_sum += j;
            e.jitter_max_ms = std::max<double>(e.jitter_max_ms, static_cast<double>(j));
        }
        e.wraps = static_cast<int>(unwrapped >> 32);
        x.push_back((sent[i].time_us - sent[0].time_us) / 1e6L);
        y.push_back((unwrapped - static_cast<long long>(sent[0].timestamp)) / static_cast<long double>(rate));
    }
    e.jitter_mean_ms = static_cast<double>(j_sum / sent.size());
    e.delta_mean_ms = static_cast<double>(d_sum / (sent.size() - 1));
    e.gap_ms = e.delta_max_ms;
    long double n = x.size(), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - sx / n) * (x[i] - sx / n);
        sxy += (x[i] - sx / n) * (y[i] - sy / n);
    }
    e.skew_ppm = static_cast<double>((sxy / sxx - 1) * 1e6L);
    return e;
}

// Stream A: 12.2 kbit/s frames whose timestamps pass 2^32 after 100 packets,
// with a pause of 1 s (no sequence number skipped, as after DTX) and network
// jitter. Stream B: a relay that re-times the frames with a clock 150 ppm slow,
// so that the sender's clock runs fast against the capture's, one packet lost.
void built_streams(std::vector<Sent>* a, std::vector<Sent>* b, std::vector<Frame>* frames) {
    const std::uint32_t left = 0x0A000001, right = 0x0A000002;
    std::int64_t t = BASE_US;
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t timestamp = 0xFFFFFFFFu - 100u * 160u + 1u + 160u * static_cast<std::uint32_t>(i) +
                                        (i >= 200 ? 8000u : 0u);
        t = BASE_US + i * 20000 + (i >= 200 ? 1000000 : 0) + (i * 7919 % 13) * 300;
        a->push_back({t, timestamp, static_cast<std::uint16_t>(100 + i)});
    }
    for (int i = 0; i < 500; ++i) {
        if (i == 250) continue;
        const auto arrival = static_cast<std::int64_t>(std::llround(i * 20000.0 * (1.0 - 150e-6))) + (i * 31 % 5) * 200;
        b->push_back({BASE_US + 3000 + arrival, 5000u + 160u * static_cast<std::uint32_t>(i),
                      static_cast<std::uint16_t>(65000 + i)});
    }
    const auto add = [&](const std::vector<Sent>& sent, std::uint32_t ssrc, std::uint32_t from, std::uint32_t to,
                         unsigned port) {
        for (const Sent& s : sent) {
            Rtp r;
            r.ssrc = ssrc;
            r.sequence = s.sequence;
            r.timestamp = s.timestamp;
            const Bytes payload = octet_aligned(15, {random_frame(7, s.sequence)});
            frames->push_back({s.time_us, ethernet(ipv4(from, to, udp(port, port, rtp_packet(r, payload))))});
        }
    };
    add(*a, 0xA, left, right, 5004);
    add(*b, 0xB, right, left, 6004);
    std::stable_sort(frames->begin(), frames->end(), [](const Frame& x, const Frame& y) { return x.time_us < y.time_us; });
}

TEST(StreamFigures, BuiltStreamsAgreeWithTheDefinitions) {
    jitterlab_run::WorkDir dir("jl_stream_figures");
    std::vector<Sent> a, b;
    std::vector<Frame> frames;
    built_streams(&a, &b, &frames);
    ASSERT_TRUE(write_pcap(dir.file("built.pcap"), DLT_EN10MB, frames));
    const jitterlab_run::Outcome run = jitterlab_run::run({"streams", dir.file("built.pcap"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json listing = json::parse(run.out);
    for (const auto& [ssrc, sent] : {std::pair{0xAu, &a}, std::pair{0xBu, &b}}) {
        SCOPED_TRACE(ssrc == 0xA ? "stream A, wrapping" : "stream B, drifting");
        const Expected e = expected_figures(*sent, 8000);
        const json& s = stream_with_ssrc(listing, ssrc);
        EXPECT_EQ(s["rtp_clock_rate_hz"], 8000);
        EXPECT_NEAR(s["jitter_rfc3550_mean_ms"].get<double>(), e.jitter_mean_ms, 1e-9);
        EXPECT_NEAR(s["jitter_rfc3550_max_ms"].get<double>(), e.jitter_max_ms, 1e-9);
        EXPECT_NEAR(s["interarrival_min_ms"].get<double>(), e.delta_min_ms, 1e-9);
        EXPECT_NEAR(s["interarrival_mean_ms"].get<double>(), e.delta_mean_ms, 1e-9);
        EXPECT_NEAR(s["interarrival_max_ms"].get<double>(), e.delta_max_ms, 1e-9);
        EXPECT_NEAR(s["longest_gap_ms"].get<double>(), e.gap_ms, 1e-9);
        EXPECT_NEAR(s["clock_skew_ppm"].get<double>(), e.skew_ppm, 1e-3);
        EXPECT_EQ(s["timestamp_wraps"], e.wraps);
    }
    const json& wrapping = stream_with_ssrc(listing, 0xA);
    EXPECT_EQ(wrapping["timestamp_wraps"], 1);
    EXPECT_NEAR(wrapping["clock_skew_ppm"].get<double>(), 0.0, 50.0) << "no drift, only jitter";
    EXPECT_EQ(wrapping["longest_gap_sequence_skipped"], 0) << "a pause, not a loss";
    EXPECT_GT(wrapping["longest_gap_ms"].get<double>(), 1000.0);
    const json& drifting = stream_with_ssrc(listing, 0xB);
    EXPECT_NEAR(drifting["clock_skew_ppm"].get<double>(), 150.0, 1.0) << "a relay 150 ppm slow";
    EXPECT_EQ(drifting["longest_gap_sequence_skipped"], 1) << "the lost packet";

    // The table's line of figures.
    const jitterlab_run::Outcome table = jitterlab_run::run({"streams", dir.file("built.pcap")});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("jitter (RFC 3550, 8000 Hz) mean "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("clock skew +1"), std::string::npos) << table.out;
}

// tshark's RTP stream analysis: "Min Delta(ms)  Mean Delta(ms)  Max Delta(ms)
// Min Jitter(ms) Mean Jitter(ms)  Max Jitter(ms)" of the stream with the SSRC,
// its payload type taken as AMR (narrow or wide band) so that it knows the
// clock rate.
bool tshark_figures(const std::string& capture, const std::string& ssrc_hex, int payload_type, bool wide_band,
                    std::vector<double>* figures) {
    const std::string command = TSHARK + " -r " + capture + " -o rtp.heuristic_rtp:TRUE -d rtp.pt==" +
                                std::to_string(payload_type) + "," + (wide_band ? "amr_wb" : "amr") +
                                " -q -z rtp,streams 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(ssrc_hex) == std::string::npos) continue;
        std::istringstream words(line.substr(line.find(ssrc_hex) + ssrc_hex.size()));
        std::string codec, packets, lost, share;
        words >> codec >> packets >> lost >> share;
        figures->assign(6, 0.0);
        for (double& f : *figures) words >> f;
        return static_cast<bool>(words);
    }
    return false;
}

TEST(StreamFigures, DeltasAndJitterAgreeWithTsharksStreamAnalysis) {
    if (access(TSHARK.c_str(), X_OK) != 0) GTEST_SKIP() << "tshark is not installed: not compared";
    jitterlab_run::WorkDir dir("jl_stream_figures_tshark");
    std::vector<Sent> a, b;
    std::vector<Frame> frames;
    built_streams(&a, &b, &frames);
    ASSERT_TRUE(write_pcap(dir.file("built.pcap"), DLT_EN10MB, frames));
    struct Case {
        std::string capture;
        std::uint32_t ssrc;
        bool wide_band;
    };
    // Where tshark applies: one AMR payload type per stream (tshark takes every
    // packet of a stream, ours those of its main payload type). Copies count
    // in both (netsim's 4; the minimum delta is one); tshark's "Lost" is net
    // of them, so it is not compared.
    const Case cases[] = {
        {CAPTURES + "gst_amrnb_oa.pcap", 0x1A2B3C4D, false},
        {CAPTURES + "gst_amrnb_netsim.pcap", 0x5E7E5E7E, false},
        {CAPTURES + "gst_amrwb.pcap", 0x77B00001, true},
        {dir.file("built.pcap"), 0xA, false},
        {dir.file("built.pcap"), 0xB, false},
    };
    for (const Case& c : cases) {
        char ssrc_hex[16];
        std::snprintf(ssrc_hex, sizeof ssrc_hex, "0x%08X", c.ssrc);
        SCOPED_TRACE(c.capture + " " + ssrc_hex);
        const jitterlab_run::Outcome run = jitterlab_run::run({"streams", c.capture, "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json listing = json::parse(run.out);
        const json& s = stream_with_ssrc(listing, c.ssrc);
        std::vector<double> theirs;
        ASSERT_TRUE(tshark_figures(c.capture, ssrc_hex, s["payload_type"].get<int>(), c.wide_band, &theirs));
        // tshark prints three decimals.
        EXPECT_NEAR(s["interarrival_min_ms"].get<double>(), theirs[0], 0.0006);
        EXPECT_NEAR(s["interarrival_mean_ms"].get<double>(), theirs[1], 0.0006);
        EXPECT_NEAR(s["interarrival_max_ms"].get<double>(), theirs[2], 0.0006);
        // tshark's mean is over the packets after the first, each with its
        // jitter; ours counts the first packet too, with 0 (both over the
        // packets of the stream's payload type).
        const double packets =
            s["packets_per_payload_type"][std::to_string(s["payload_type"].get<int>())].get<double>();
        EXPECT_NEAR(s["jitter_rfc3550_mean_ms"].get<double>() * packets / (packets - 1), theirs[4], 0.0006);
        EXPECT_NEAR(s["jitter_rfc3550_max_ms"].get<double>(), theirs[5], 0.0006);
    }
}

}  // namespace
