// jitterlab report: the page's headline and played speech against a full
// jitterplay run of the same setting (its report, its dec_log, its output
// bytes), the loss-free speech, the WAV and base64 encodings the page uses,
// and the refusals of the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "report/base64.h"
#include "report/interval_strip.h"
#include "report/sweep_heat_map.h"
#include "report/wav_file.h"
#include "rtpdump_fixture.h"

namespace {

// Runs the built command line tools as child processes and checks that jitterlab report's page
// agrees with what other runs say of the same input. The helpers cut pieces out of the page by its
// literal markup, decode the base64, WAV and Ogg Opus they hold, and work out delay figures again
// from dec_log.txt. In the Report tests a reference run comes first where one is needed and leaves
// its output in dir_; the report run follows, and its page is then compared with those files. The
// tests without that fixture call the interval, sweep file, base64 and WAV functions directly.
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string JITTERPLAY = JP_BINARY_DIR "/src/driver/jitterplay";
const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";
const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";
const std::string SPEECH = JP_TEST_DATA_DIR "/speech/speech_en_gb.raw";

// Gathers 6 bits a character and takes a byte off the top as soon as 8 are held. "Zg==" gives 25
// and 32, so group is 25 * 64 + 32 = 1632 with 12 bits held; 1632 >> 4 is 102, the letter f, and
// the 4 bits left over are dropped at the padding.
std::string base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t value = alphabet.find(c);
        // A line break or a space in the text counts as foreign too. The marker is shorter than a
        // WAV header, so wav_samples fails on its size check instead of comparing garbage.
        if (value == std::string::npos) return "<not base64>";
        // group is not cleared between bytes: old bits move up and fall off the unsigned 32-bit
        // value. At most 12 bits are still wanted at a time, and the 0xFF mask below cuts away the
        // ones already used.
        group = group << 6 | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return bytes;
}

// The text between after and the next until, or "" when after is missing.
std::string text_between(const std::string& text, const std::string& after, const std::string& until) {
    const std::size_t start = text.find(after);
    if (start == std::string::npos) return "";
    const std::size_t end = text.find(until, start + after.size());
    // When until is missing, end is npos and the length becomes huge; substr then cuts it to the
    // end of text, so the caller gets the whole rest rather than "".
    return text.substr(start + after.size(), end - start - after.size());
}

// The file of media_type the page carries for its audio element with the
// given id: base64 text in a data block beside it ("" when it has none).
std::string embedded_audio(const std::string& page, const std::string& id, const std::string& media_type) {
    // The page has to match this markup byte for byte, attribute order included. A track of
    // another media type or a changed tag gives "", which decodes to "" and fails in the caller's
    // comparison.
    const std::string block = "<audio id=\"" + id + "\" controls></audio><script type=\"text/plain\" class=\"audio-bytes\" "
                              "data-for=\"" + id + "\" data-type=\"" + media_type + "\">";
    return base64_decode(text_between(page, block, "</script>"));
}

// The WAV file behind the page's audio element with the given id.
std::string page_wav(const std::string& page, const std::string& id) { return embedded_audio(page, id, "audio/wav"); }

// Reads four bytes from the highest address down, so the byte at the lowest address ends up
// lowest: 40 1F 00 00 in hex gives 0x1F40, or 8000. Bounds are not checked here; the four bytes
// must lie inside the string.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast to an unsigned byte keeps a char of 0x80 or more from being sign-extended, which
    // would set the bits above it.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Checks the header of a WAV file of 16-bit mono PCM at rate and returns its samples' bytes.
std::string wav_samples(const std::string& wav, std::uint32_t rate = 8000) {
    EXPECT_GE(wav.size(), WAV_HEADER_BYTES);
    // EXPECT_GE only records the failure and goes on, and ASSERT_GE cannot be used in a function
    // that returns a value. This return is what keeps the reads below inside the string.
    if (wav.size() < WAV_HEADER_BYTES) return "";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 4-byte tag and the size field itself, hence the 8.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    // Two 16-bit fields are read as one 32-bit number, the first field in the low half: format 1
    // and 1 channel give 0x00010001. Offset 32 is read the same way, where 2 and 16 give
    // 0x00100002.
    EXPECT_EQ(le32(wav, 20), 1u | 1u << 16);  // PCM, one channel
    EXPECT_EQ(le32(wav, 24), rate);
    EXPECT_EQ(le32(wav, 28), 2 * rate);
    EXPECT_EQ(le32(wav, 32), 2u | 16u << 16);  // 2 bytes a sample, 16 bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - WAV_HEADER_BYTES);
    return wav.substr(WAV_HEADER_BYTES);
}

// The figures jitterplay's dec_log gives: the slots without a frame that have
// a line (the concealed ones) and the delay of the frames played.
struct DecLogFigures {
    long concealed;
    double delay_mean_ms, delay_p95_ms, delay_max_ms;
};

// Each log line is four numbers; status 2 counts as concealed and any other status as a frame
// played, whose delay is instant minus arrival in clock ticks. ticks_per_ms is 8 for an 8 kHz
// clock and 16 for a 16 kHz one. Reading ends at the first thing that is not a number.
DecLogFigures dec_log_figures(const std::string& log, double ticks_per_ms = 8.0) {
    std::istringstream lines(log);
    long instant, arrival, timestamp, status;
    DecLogFigures figures{0, 0, 0, 0};
    std::vector<long> delays;
    while (lines >> instant >> arrival >> timestamp >> status) {
        if (status == 2) {
            ++figures.concealed;
        } else {
            delays.push_back(instant - arrival);
        }
    }
    // With no frame played the delay figures stay 0; the mean, the percentile and back() below all
    // need at least one delay.
    if (delays.empty()) return figures;
    std::sort(delays.begin(), delays.end());
    double total = 0;
    for (long d : delays) total += static_cast<double>(d);
    figures.delay_mean_ms = total / static_cast<double>(delays.size()) / ticks_per_ms;
    // The nearest-rank 95th percentile: 95 % of the count rounded up in whole numbers, less 1 for
    // the index. For 20 delays (1900 + 99) / 100 is 19, so index 18 is taken; for a single delay
    // it is index 0. The list must already be sorted.
    figures.delay_p95_ms = static_cast<double>(delays[(delays.size() * 95 + 99) / 100 - 1]) / ticks_per_ms;
    figures.delay_max_ms = static_cast<double>(delays.back()) / ticks_per_ms;
    return figures;
}

// The page's figures are compared as text, so the expected value is rounded and given its unit
// here: 12.34 becomes "12.3 ms".
std::string one_decimal_ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

// The page's data: the JSON in its report-data element.
nlohmann::json page_data(const std::string& page) {
    // If the element is missing, text_between gives "" and parse throws, which GoogleTest reports
    // as a failure of the test that asked for the data.
    return nlohmann::json::parse(text_between(page, "<script type=\"application/json\" id=\"report-data\">", "</script>"));
}

// The added delay of every frame dec_log.txt shows played, in bins of bin_ms
// from first_ms on.
std::vector<long> dec_log_delay_bins(const std::string& log, long bin_ms, long first_ms) {
    std::istringstream lines(log);
    long instant, arrival, timestamp, status;
    std::vector<long> bins;
    while (lines >> instant >> arrival >> timestamp >> status) {
        if (status == 2) continue;
        // The 8 ticks a millisecond are fixed here, so this helper suits only logs of narrowband
        // replays.
        const double ms = static_cast<double>(instant - arrival) / 8.0;
        // With bins of 5 ms from -10 ms on, a delay of -3 ms lies 7 ms in, and floor(1.4) puts it
        // in bin 1. first_ms must not be above the smallest delay, since a bin number cannot be
        // negative.
        const auto bin = static_cast<std::size_t>(std::floor((ms - static_cast<double>(first_ms)) / static_cast<double>(bin_ms)));
        // The list grows only as far as a delay needs, so its last bin is not empty, while gaps
        // before it are filled with 0. The page's counts must end at the same bin to compare
        // equal.
        if (bins.size() <= bin) bins.resize(bin + 1, 0);
        ++bins[bin];
    }
    return bins;
}

// The fixture of the tests that run programs. The programs are started with dir_, so a relative
// name such as report.html on their command line is read back as dir_ + "/report.html".
class Report : public program_run::WorkDirTest {
protected:
    // Puts the subcommand report in front of args and returns the run's exit status and its
    // captured streams; checking them is left to the test.
    program_run::Captured report(const std::vector<std::string>& args) {
        std::vector<std::string> full{"report"};
        full.insert(full.end(), args.begin(), args.end());
        return program_run::run_program(JITTERLAB, dir_, full);
    }

};

// For each trace and setting, the page shows jitterplay's report as it
// prints it, the concealed slots and delays its dec_log gives, and its played
// WAV holds exactly jitterplay's output.
TEST_F(Report, HeadlineAndPlayedSpeechAreJitterplays) {
    struct Case {
        const char* what;
        // Kept as text so that both programs are handed exactly the same setting.
        std::string bt, bs;
    };
    const Case cases[] = {
        {"the demo's setting", "60", "10"},
        {"a short buffering time: late frames", "20", "10"},
        {"a small buffer: dropped frames", "200", "3"},
        {"a negative buffering time", "-40", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This run supplies what the page is held against: its standard error stream holds the
        // report, and it leaves out.raw and dec_log.txt in dir_. They are written anew for each
        // case.
        const program_run::Captured replay =
            program_run::run_program(JITTERPLAY, dir_, {"-bt", c.bt, "-bs", c.bs, "-if", SAMPLE, "-of", "out.raw"});
        ASSERT_EQ(replay.status, 0) << replay.err;
        const program_run::Captured run =
            report({SAMPLE, "--bt", c.bt, "--bs", c.bs, "--audio", "wav", "-o", "report.html"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const std::string page = program_run::read_file(dir_ + "/report.html");
        // Whatever jitterplay prints before this heading is not part of the report. From here to
        // the end of the stream the page must repeat the text exactly, spaces and line ends
        // included.
        const std::size_t report_start = replay.err.find(" Packets received:");
        ASSERT_NE(report_start, std::string::npos);
        EXPECT_EQ(text_between(page, "<pre id=\"jitterplay-report\">", "</pre>"), replay.err.substr(report_start));

        const DecLogFigures figures = dec_log_figures(program_run::read_file(dir_ + "/dec_log.txt"));
        EXPECT_EQ(text_between(page, "data-figure=\"concealed_slots\">", "<"), std::to_string(figures.concealed));
        EXPECT_EQ(text_between(page, "data-figure=\"delay_mean_ms\">", "<"), one_decimal_ms(figures.delay_mean_ms));
        EXPECT_EQ(text_between(page, "data-figure=\"delay_p95_ms\">", "<"), one_decimal_ms(figures.delay_p95_ms));
        EXPECT_EQ(text_between(page, "data-figure=\"delay_max_ms\">", "<"), one_decimal_ms(figures.delay_max_ms));

        const std::string played = wav_samples(page_wav(page, "played-audio"));
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch prints one size instead
        // of two whole sound tracks.
        EXPECT_TRUE(played == program_run::read_file(dir_ + "/out.raw"))
            << played.size() << " bytes in the page's WAV";

        const nlohmann::json delays = page_data(page)["delays"];
        // The bin width and start are taken from the page and the counts worked out again with
        // them. The test so leaves the choice of width open, but holds it to at most 60 bins and
        // to a start on a multiple of the width; the remainder test also works for a negative
        // start, as -40 % 20 is 0.
        const long bin_ms = delays["bin_ms"].get<long>(), first_ms = delays["first_ms"].get<long>();
        EXPECT_LE(delays["counts"].size(), 60u);
        EXPECT_EQ(first_ms % bin_ms, 0);
        EXPECT_EQ(delays["counts"].get<std::vector<long>>(),
                  dec_log_delay_bins(program_run::read_file(dir_ + "/dec_log.txt"), bin_ms, first_ms));
    }
}

// The Ogg Opus file's facts: its identification header (mono, the input's
// rate, the pre-skip) and the last page's granule position, which ends the
// audio at the frames given (48 kHz samples after the pre-skip).
struct OggOpusFacts {
    bool ogg = false;
    int channels = 0;
    std::uint32_t input_rate = 0;
    // last_granule stays -1 when the file is not recognised, which no expected length can equal,
    // as that is a pre-skip plus a count of samples.
    long long pre_skip = 0, last_granule = -1;
};

// Reads fixed offsets of the identification header, counted from its "OpusHead" mark: the channel
// count at 9, the pre-skip in two little-endian bytes at 10 and the input rate in four at 12.
// Fields not reached keep their defaults, so a caller should look at ogg first.
OggOpusFacts ogg_opus_facts(const std::string& file) {
    OggOpusFacts facts;
    facts.ogg = file.compare(0, 4, "OggS") == 0;
    const std::size_t head = file.find("OpusHead");
    // The header is 19 bytes long counting its mark; a file cut off inside it is left with only
    // the ogg flag set.
    if (!facts.ogg || head == std::string::npos || head + 19 > file.size()) return facts;
    facts.channels = static_cast<std::uint8_t>(file[head + 9]);
    facts.pre_skip = static_cast<std::uint8_t>(file[head + 10]) | static_cast<std::uint8_t>(file[head + 11]) << 8;
    facts.input_rate = le32(file, head + 12);
    // Each page begins with "OggS" and has its 64-bit granule position at offset 6, low half
    // first. Every page found overwrites the value, so the last one stays. Stepping on by 4 moves
    // the search past the mark just found.
    for (std::size_t at = file.find("OggS"); at != std::string::npos; at = file.find("OggS", at + 4)) {
        facts.last_granule = static_cast<long long>(le32(file, at + 6)) | static_cast<long long>(le32(file, at + 10)) << 32;
    }
    return facts;
}

// --audio and --audio-dir: the tracks carried in the page or written beside
// it, as Ogg Opus of the right length or as WAV files of the exact samples.
TEST_F(Report, AudioGoesInThePageOrBesideIt) {
    const program_run::Captured replay =
        program_run::run_program(JITTERPLAY, dir_, {"-bt", "60", "-bs", "10", "-if", SAMPLE, "-of", "out.raw"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::string samples = program_run::read_file(dir_ + "/out.raw");
    // A slot is 20 ms of speech at 8 kHz: 160 samples of 2 bytes, so 320 bytes.
    const long long played_slots = static_cast<long long>(samples.size() / 320);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* played;      // the played track's file, "" when embedded
        const char* media_type;  // of the embedded track
    };
    // The embedded Opus case has to come first: its track becomes the reference that the later
    // Opus cases are compared with.
    const Case cases[] = {
        {"Opus in the page, by default", {}, "", "audio/ogg"},
        {"WAV in the page", {"--audio", "wav"}, "", "audio/wav"},
        {"Opus beside the page", {"--audio-dir", "sound"}, "sound/played.opus", ""},
        {"WAV beside the page", {"--audio-dir", "sound", "--audio", "wav"}, "sound/played.wav", ""},
        {"beside a page in another folder", {"-o", "pages/report.html", "--audio-dir", "sound"}, "sound/played.opus", ""},
    };
    std::string embedded_opus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A clean start for each case: a track left by the case before cannot pass for this run's,
        // and the check that an embedded track makes no folder means something. The pages folder
        // is made beforehand because the report refuses an output path whose folder is missing, as
        // RefusesWhatItCannotDo shows.
        std::filesystem::remove_all(dir_ + "/sound");
        std::filesystem::create_directories(dir_ + "/pages");
        std::vector<std::string> args{SAMPLE, "--bt", "60", "--bs", "10"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // A case that brings its own -o writes its page to the pages folder; the others get the
        // default name added here.
        const bool elsewhere = std::find(c.options.begin(), c.options.end(), "-o") != c.options.end();
        if (!elsewhere) args.insert(args.end(), {"-o", "report.html"});
        const program_run::Captured run = report(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string page = program_run::read_file(dir_ + (elsewhere ? "/pages/report.html" : "/report.html"));
        std::string played, loss_free;
        if (std::string(c.played).empty()) {
            played = embedded_audio(page, "played-audio", c.media_type);
            loss_free = embedded_audio(page, "loss-free-audio", c.media_type);
            EXPECT_FALSE(std::filesystem::exists(dir_ + "/sound"));
        } else {
            const std::string url = text_between(page, "id=\"played-audio\" controls src=\"", "\"");
            // The link is relative to the page, while --audio-dir is relative to the folder the
            // program runs in. A page in pages/ therefore has to go up one level to reach sound/.
            EXPECT_EQ(url, std::string(elsewhere ? "../" : "") + c.played);
            played = program_run::read_file(dir_ + "/" + c.played);
            const std::string extension = std::string(c.played).substr(std::string(c.played).rfind('.'));
            loss_free = program_run::read_file(dir_ + "/sound/loss-free" + extension);
            EXPECT_EQ(text_between(page, "id=\"loss-free-audio\" controls src=\"", "\""),
                      std::string(elsewhere ? "../" : "") + "sound/loss-free" + extension);
        }
        // WAV samples can be compared one for one with jitterplay's output. Opus is lossy, so past
        // this branch only the header, the length and the size are checked.
        if (played.compare(0, 4, "RIFF") == 0) {
            EXPECT_TRUE(wav_samples(played) == samples) << "the played WAV is jitterplay's output";
            EXPECT_FALSE(wav_samples(loss_free).empty());
            continue;
        }
        const OggOpusFacts facts = ogg_opus_facts(played);
        ASSERT_TRUE(facts.ogg) << played.substr(0, 8);
        EXPECT_EQ(facts.channels, 1);
        EXPECT_EQ(facts.input_rate, 8000u);
        EXPECT_GT(facts.pre_skip, 0);
        // Granule positions count 48 kHz samples, 6 for each sample at 8 kHz. 100 slots make 100 *
        // 160 * 6 = 96000, which is 2 seconds, on top of the pre-skip.
        EXPECT_EQ(facts.last_granule, facts.pre_skip + played_slots * 160 * 6);
        EXPECT_TRUE(ogg_opus_facts(loss_free).ogg);
        // The PCM runs at 16000 bytes a second, or 128 kbit/s, so the Opus file has to average
        // less than 12.8 kbit/s with its container included.
        EXPECT_LT(played.size(), samples.size() / 10) << "Opus is far smaller than PCM";
        if (embedded_opus.empty()) embedded_opus = played;
        EXPECT_TRUE(played == embedded_opus) << "the same encoding in the page and beside it";
    }
}

// Wideband calls from real senders: the page's headline, concealed slots
// and delays are those of jitterlab replay's report and dec_log (16 kHz
// ticks), its played WAV holds replay's speech at 16 kHz, and its Opus
// audio is encoded at 16 kHz.
TEST_F(Report, WidebandPageIsJitterlabReplays) {
    for (const char* capture : {"gst_amrwb_impaired.pcap", "ffmpeg_amrwb_dtx_be.pcap"}) {
        SCOPED_TRACE(capture);
        const program_run::Captured extract = program_run::run_program(
            JITTERLAB, dir_, {"extract", std::string(JP_SOURCE_DIR "/tests/data/captures/") + capture, "-o", "wb.rtpdump"});
        ASSERT_EQ(extract.status, 0) << extract.err;
        // --logs . puts dec_log.txt beside out.raw in dir_, where the checks below read it. The
        // replay and the report get the same --bt and --bs; with different ones the figures would
        // not be comparable.
        const program_run::Captured replay = program_run::run_program(
            JITTERLAB, dir_, {"replay", "wb.rtpdump", "--bt", "40", "--bs", "6", "-o", "out.raw", "--logs", "."});
        ASSERT_EQ(replay.status, 0) << replay.err;
        const program_run::Captured run =
            report({"wb.rtpdump", "--bt", "40", "--bs", "6", "--audio", "wav", "-o", "report.html"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string page = program_run::read_file(dir_ + "/report.html");
        const std::size_t report_start = replay.err.find(" Packets received:");
        ASSERT_NE(report_start, std::string::npos);
        EXPECT_EQ(text_between(page, "<pre id=\"jitterplay-report\">", "</pre>"), replay.err.substr(report_start));
        // At 16 ticks a millisecond; the default of 8 would double each delay.
        const DecLogFigures figures = dec_log_figures(program_run::read_file(dir_ + "/dec_log.txt"), 16.0);
        EXPECT_EQ(text_between(page, "data-figure=\"concealed_slots\">", "<"), std::to_string(figures.concealed));
        EXPECT_EQ(text_between(page, "data-figure=\"delay_mean_ms\">", "<"), one_decimal_ms(figures.delay_mean_ms));
        EXPECT_EQ(text_between(page, "data-figure=\"delay_max_ms\">", "<"), one_decimal_ms(figures.delay_max_ms));
        const std::string played = wav_samples(page_wav(page, "played-audio"), 16000);
        EXPECT_TRUE(played == program_run::read_file(dir_ + "/out.raw")) << played.size() << " bytes in the page's WAV";
        const nlohmann::json data = page_data(page);
        EXPECT_EQ(data["clock_rate"], 16000);
        // 320 samples at 16 kHz are the same 20 ms as 160 at 8 kHz. Likewise the bucket of 80
        // samples below is 80 / 16 = 5 ms.
        EXPECT_EQ(data["frame_samples"], 320);
        // The list is indexed by the AMR-WB frame type: 8 is the 23.85 kbit/s mode and 9 the
        // comfort noise frame.
        EXPECT_EQ(data["frame_types"][8], "23.85");
        EXPECT_EQ(data["frame_types"][9], "SID");
        EXPECT_EQ(data["wave"]["bucket"], 80) << "5 ms buckets for a short call";

        // A second run, because the first asked for WAV. Without --audio the tracks are Opus,
        // written as files that can be read without decoding the page.
        const program_run::Captured opus = report({"wb.rtpdump", "--bt", "40", "--bs", "6", "--audio-dir", "sound", "-o",
                                                   "opus.html"});
        ASSERT_EQ(opus.status, 0) << opus.err;
        const OggOpusFacts facts = ogg_opus_facts(program_run::read_file(dir_ + "/sound/played.opus"));
        EXPECT_EQ(facts.input_rate, 16000u);
        // Half the bytes are the 16-bit samples, and each 16 kHz sample counts as 3 at 48 kHz.
        EXPECT_EQ(facts.last_granule, facts.pre_skip + static_cast<long long>(played.size() / 2) * 3);
    }
}

// The headline's stream figures are jitterlab streams' for the same input
// (RFC 3550 jitter, deltas, skew, longest gap, wraps), narrow and wide band:
// a trace's from its milliseconds, a capture's from the capture's times.
TEST_F(Report, HeadlineGivesTheStreamFiguresOfJitterlabStreams) {
    const std::string capture = JP_SOURCE_DIR "/tests/data/captures/gst_amrwb_impaired.pcap";
    const program_run::Captured extract = program_run::run_program(JITTERLAB, dir_, {"extract", capture, "-o", "wb.rtpdump"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The wideband call goes in twice, as the extracted trace and as the capture itself. Each is
    // compared with streams run on that same file, since the two forms carry different arrival
    // times.
    for (const std::string& trace : {SAMPLE, dir_ + "/wb.rtpdump", capture}) {
        SCOPED_TRACE(trace);
        const program_run::Captured streams = program_run::run_program(JITTERLAB, dir_, {"streams", "--json", trace});
        ASSERT_EQ(streams.status, 0) << streams.err;
        const nlohmann::json s = nlohmann::json::parse(streams.out)["streams"][0];
        const program_run::Captured run = report({trace, "--bt", "60", "--bs", "10", "-o", "report.html"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string page = program_run::read_file(dir_ + "/report.html");
        const auto figure = [&page](const std::string& name) {
            return text_between(page, "data-stream-figure=\"" + name + "\">", "<");
        };
        // Three decimals here against one in the delay figures. The texts are compared, so the
        // number of digits is part of what is checked.
        const auto ms = [](const nlohmann::json& v) {
            char text[48];
            std::snprintf(text, sizeof text, "%.3f ms", v.get<double>());
            return std::string(text);
        };
        EXPECT_EQ(figure("jitter_mean_ms"), ms(s["jitter_rfc3550_mean_ms"]));
        EXPECT_EQ(figure("jitter_max_ms"), ms(s["jitter_rfc3550_max_ms"]));
        EXPECT_EQ(figure("delta_min_ms"), ms(s["interarrival_min_ms"]));
        EXPECT_EQ(figure("delta_mean_ms"), ms(s["interarrival_mean_ms"]));
        EXPECT_EQ(figure("delta_max_ms"), ms(s["interarrival_max_ms"]));
        char skew[48];
        // The plus flag makes a positive skew carry its sign, as in "+12.5 ppm".
        std::snprintf(skew, sizeof skew, "%+.1f ppm", s["clock_skew_ppm"].get<double>());
        EXPECT_EQ(figure("skew_ppm"), skew);
        // One figure made of three values, for example "140.000 ms, until packet 57 (6 sequence
        // numbers skipped)", with the singular when exactly one number was skipped.
        EXPECT_EQ(figure("longest_gap_ms"), ms(s["longest_gap_ms"]) + ", until packet " +
                                                std::to_string(s["longest_gap_until_packet"].get<long>()) + " (" +
                                                std::to_string(s["longest_gap_sequence_skipped"].get<long>()) +
                                                (s["longest_gap_sequence_skipped"].get<long>() == 1
                                                     ? " sequence number skipped)"
                                                     : " sequence numbers skipped)"));
        EXPECT_EQ(figure("timestamp_wraps"), s["timestamp_wraps"].get<long>() == 0 ? "none" : "(wraps)");
    }
}

// The strip's interval suits the call's length: at most 900 intervals of
// the shortest round length.
TEST(ReportStrip, IntervalSuitsTheCallsLength) {
    // 900 s is exactly 900 intervals of 1 s, and a millisecond more moves on to 2 s. An hour would
    // need 4 s and gets the next round length, 5 s; four hours would need 16 s and get 20 s. At
    // 100 hours the answer is 60 s, which makes 6000 intervals: the longest length then wins over
    // the bound of 900.
    const std::pair<double, int> cases[] = {
        {0, 1000}, {46, 1000}, {600, 1000}, {900, 1000}, {900.001, 2000}, {3600, 5000},
        {4 * 3600, 20000}, {100 * 3600, 60000},
    };
    for (const auto& [call_s, interval_ms] : cases) {
        // The length is passed in samples of the codec's clock, so the same seconds must give the
        // same interval at 8 and at 16 kHz.
        EXPECT_EQ(strip_interval_ms(static_cast<std::int64_t>(call_s * 8000), AMR_NB_CODEC), interval_ms) << call_s << " s";
        EXPECT_EQ(strip_interval_ms(static_cast<std::int64_t>(call_s * 16000), AMR_WB_CODEC), interval_ms) << call_s << " s";
    }
}

// A trace without jitter or loss, replayed with room to spare, plays every
// frame: the loss-free speech is then what was played, slot for slot.
TEST_F(Report, LossFreeSpeechOfACleanTraceIsThePlayedSpeech) {
    // std::system starts in the test's own working folder, not in dir_, so the output path is
    // spelled out in full. The constant 40 ms delay gives the trace no jitter.
    const std::string command =
        MKTRACE + " -speech " + SPEECH + " -o " + dir_ + "/clean.rtpdump -mode 7 -dtx -delay 40 2>/dev/null";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "mktrace cannot encode speech in this build";
    const program_run::Captured run =
        report({"clean.rtpdump", "--bt", "40", "--bs", "20", "--audio", "wav", "-o", "report.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = program_run::read_file(dir_ + "/report.html");
    const std::string played = wav_samples(page_wav(page, "played-audio"));
    const std::string loss_free = wav_samples(page_wav(page, "loss-free-audio"));
    // 500 slots are 10 seconds, a floor well below the real length. Without it the comparison
    // below would also pass for two empty tracks, which is what wav_samples returns for a missing
    // one.
    EXPECT_GT(played.size(), 500u * 320u);  // the 16 s of speech
    EXPECT_TRUE(loss_free == played) << loss_free.size() << " against " << played.size() << " bytes";
}

// The heat map of a sweep's JSON lines is the heat map of the same sweep run
// by the report itself, and rings the setting jitterlab sweep recommends.
TEST_F(Report, HeatMapOfASweepFileIsThatOfTheSweepRunHere) {
    // 0 to 200 in steps of 20 are 11 buffering times, and with 12 buffer sizes that makes the 132
    // points checked below. The report runs are given no target, so their own recommendation has
    // to land on the setting found here with a target of 1.
    const program_run::Captured sweep = program_run::run_program(
        JITTERLAB, dir_, {"sweep", SAMPLE, "--bt", "0:200:20", "--bs", "1:12", "--format", "jsonl", "--target", "1"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    {
        std::FILE* file = std::fopen((dir_ + "/sweep.jsonl").c_str(), "wb");
        std::fputs(sweep.out.c_str(), file);
        // Closing the file writes out what is still buffered; the report run below must find every
        // line.
        std::fclose(file);
    }
    const std::string recommended = text_between(sweep.err, "recommended: -bt ", ":");  // "60 -bs 4"
    ASSERT_NE(recommended, "");

    const program_run::Captured from_file =
        report({SAMPLE, "--bt", "60", "--bs", "10", "--sweep", "sweep.jsonl", "-o", "file.html"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    const program_run::Captured run_here = report(
        {SAMPLE, "--bt", "60", "--bs", "10", "--sweep-bt", "0:200:20", "--sweep-bs", "1:12", "-o", "here.html"});
    ASSERT_EQ(run_here.status, 0) << run_here.err;

    const nlohmann::json heat = page_data(program_run::read_file(dir_ + "/file.html"))["heat"];
    // Compares the whole heat object, points and recommendation together.
    EXPECT_EQ(heat, page_data(program_run::read_file(dir_ + "/here.html"))["heat"]);
    ASSERT_EQ(heat["points"].size(), 11u * 12u);
    // Rebuilds the text cut from the sweep's message. A stream prints the double 60 as "60",
    // without decimals, so the two can match exactly.
    std::ostringstream ringed;
    ringed << heat["recommended"][0].get<double>() << " -bs " << heat["recommended"][1].get<int>();
    EXPECT_EQ(ringed.str(), recommended);
    for (const nlohmann::json& point : heat["points"]) {
        if (point[0] == 0 && point[1] == 1) {
            // Two maps of zeros would be equal as well; this asks for a real share of over 5 % at
            // the setting with the least room.
            EXPECT_GT(point[2].get<double>(), 5.0) << "no buffering, one slot";
        }
    }
}

TEST(ReportSweepFile, RefusesWhatIsNotOneTracesGrid) {
    const std::string point =
        R"({"schema_version":3,"trace":"a/sample.rtpdump","trace_fingerprint":"sha256:aa","bt_ms":%g,"bs":%g,"late_dropped_percent":%g,"delay_p95_ms":30})";
    // Puts the names into the template first, then lets snprintf fill the three %g fields. The
    // lengths 16 and 9 are those of the two default texts being replaced. %g writes 20 as "20" and
    // 1e12 as "1e+12", which is the form the expected messages quote.
    const auto line = [&point](double bt, double bs, const char* trace = "a/sample.rtpdump",
                               const char* fingerprint = "sha256:aa", double share = 1.5) {
        std::string text = point;
        text.replace(text.find("a/sample.rtpdump"), 16, trace);
        text.replace(text.find("sha256:aa"), 9, fingerprint);
        char out[320];
        std::snprintf(out, sizeof out, text.c_str(), bt, bs, share);
        return std::string(out) + "\n";
    };
    const std::string grid = line(0, 1) + line(0, 2) + line(20, 1) + line(20, 2);
    const auto by = [](const char* receiver, std::string lines) {
        const std::string field = std::string("\"receiver\":\"") + receiver + "\",";
        // After the insertion the key sits field.size() further on. One more step passes its
        // opening quote, so the search finds the next line's key; without it the loop would find
        // the same key for ever.
        for (std::size_t at = 0; (at = lines.find("\"bt_ms\"", at)) != std::string::npos; at += field.size() + 1) {
            lines.insert(at, field);
        }
        return lines;
    };
    struct Case {
        const char* what;
        std::string lines;
        const char* error;  // part of the message; "" when the lines are read
    };
    const Case cases[] = {
        {"a full grid", grid, ""},
        {"two traces, this one's points taken", grid + line(0, 1, "b/other.rtpdump", "sha256:bb"), ""},
        {"the buffer's own points named, the what-if receiver's kept apart",
         by("jitterplay", grid) + by("discard-duplicates", line(20, 2)), ""},
        {"only the what-if receiver's points", by("discard-duplicates", grid),
         "holds only points of sample.rtpdump by the receiver discard-duplicates, not by jitterplay (give "
         "--discard-duplicates"},
        {"a receiver no sweep names", by("mine", line(0, 1)), "line 1: receiver \"mine\" is not one"},
        {"this trace under another name", line(0, 1, "x.rtpdump") + line(0, 2) + line(20, 1) + line(20, 2), ""},
        {"an error record of another trace", R"({"schema_version":3,"trace":"x","error":"cannot open","status":66})" "\n" + grid,
         ""},
        {"not JSON", grid + "bt,bs\n", "line 5: not a JSON object (a sweep file holds the JSON lines of jitterlab sweep --format jsonl"},
        {"only a trace the sweep could not read", R"({"schema_version":3,"trace":"x","error":"cannot open","status":66})" "\n",
         "line 1: the sweep could not read x"},
        {"a point without its share", R"({"schema_version":3,"trace":"x","bt_ms":0,"bs":1})" "\n",
         "not a point of jitterlab sweep"},
        {"an earlier schema version", R"({"schema_version":1,"trace":"x","bt_ms":0,"bs":1,"late_dropped_percent":0})" "\n",
         "line 1: schema version 1, this report reads"},
        {"a point without a fingerprint", R"({"schema_version":3,"trace":"x","bt_ms":0,"bs":1,"late_dropped_percent":0,"delay_p95_ms":1})" "\n",
         "line 1: a point without its trace_fingerprint"},
        {"a negative buffer size", grid + line(20, -4), "line 5: bs -4 is not a buffer size"},
        {"a buffer size beyond the buffer's", line(0, 40000) + grid, "line 1: bs 40000 is not a buffer size"},
        {"a fractional buffer size", grid + line(20, 2.5), "line 5: bs 2.5 is not a buffer size"},
        {"a buffering time beyond jitterplay's", line(1e12, 1) + grid, "line 1: bt_ms 1e+12 is outside"},
        {"a share beyond 100 %", grid + line(40, 1, "a/sample.rtpdump", "sha256:aa", 250), "line 5: late_dropped_percent 250"},
        {"a point missing", line(0, 1) + line(0, 2) + line(20, 1), "do not fill a grid"},
        {"a point twice", grid + line(20, 2), "bt 20 ms, bs 2 more than once"},
        {"this trace twice under two names", grid + line(20, 2, "x.rtpdump"),
         "bt 20 ms, bs 2 more than once, as a/sample.rtpdump and as x.rtpdump, one trace under two names"},
        {"a sweep of another trace, same name", line(0, 1, "a/sample.rtpdump", "sha256:bb"),
         "a sweep of a/sample.rtpdump, not of sample.rtpdump: the traces' contents differ"},
        {"sweeps of other traces", line(0, 1, "b/other.rtpdump", "sha256:bb") + line(0, 1, "c/third.rtpdump", "sha256:cc"),
         "a sweep of b/other.rtpdump (and 1 other traces), not of sample.rtpdump"},
        {"nothing", "", "no points of sample.rtpdump"},
        {"a line beyond its bound", std::string(300, ' ') + "\n", "line 1 is longer than 200 bytes"},
        {"a NUL byte", grid + std::string("\0\n", 2), "line 5 holds a NUL byte"},
        {"more than the file's bound", grid + grid + grid, "more than 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.lines);
        SweepGrid grid_read;
        std::vector<SweepMetrics> metrics;
        std::string error;
        // Small bounds keep the inputs short: 200 bytes a line and 1000 for the file. A line of
        // the template takes a little over 140 bytes and a grid about 570, so one grid fits, even
        // with receivers named, and three do not.
        const bool read = read_sweep_points(in, "sample.rtpdump", "sha256:aa", &grid_read, &metrics, &error,
                                            LineBounds{200, 100, 1000});
        EXPECT_EQ(read, std::string(c.error).empty()) << error;
        // The message is searched for a part only, so its wording around that part may change.
        // Which lines were accepted is checked just for the cases that read.
        if (!read) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(grid_read.buffering_times_ms, (std::vector<double>{0, 20}));
            EXPECT_EQ(grid_read.buffer_sizes, (std::vector<std::uint16_t>{1, 2}));
            // Stops the test when the count is wrong, as the next line reads the fourth element.
            ASSERT_EQ(metrics.size(), 4u);
            EXPECT_EQ(metrics[3].late_dropped_percent, 1.5);
        }
    }
}

TEST(ReportEncodings, Base64OfTheStandardsVectors) {
    // The last pair covers bytes above 0x7F and the alphabet's slash: ff fe 80 splits into the
    // 6-bit values 63, 63, 58 and 0, written "//6A". No vector holds a NUL, so strlen gives its
    // true length.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        // Starts from a text that is not empty, to show that base64_append adds to it and does not
        // replace it.
        std::string text = "x";
        base64_append(reinterpret_cast<const std::uint8_t*>(plain), std::strlen(plain), &text);
        EXPECT_EQ(text, std::string("x") + encoded) << plain;
    }
}

TEST(ReportEncodings, WavHoldsLittleEndianSamplesBehindItsHeader) {
    const std::int16_t samples[] = {1, -2, 0x1234};
    std::vector<std::uint8_t> header;
    ASSERT_TRUE(wav_header(8000, 3, &header));
    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    wav_write_samples(out, samples, 3);
    // -2 is 0xFFFE and is stored as fe ff; 0x1234 is stored as 34 12. The length 6 must be given,
    // because the expected bytes contain a NUL that would otherwise end the string.
    EXPECT_EQ(wav_samples(out.str()), std::string("\x01\x00\xfe\xff\x34\x12", 6));
    // 2^31 samples of 2 bytes are 2^32 bytes, one more than a 32-bit size field can hold.
    EXPECT_FALSE(wav_header(8000, std::uint64_t{1} << 31, &header)) << "beyond the header's 32-bit sizes";
}

TEST_F(Report, RefusesWhatItCannotDo) {
    // Two packets five hours apart: the replay would play five hours of slots.
    fixture::Bytes gap = fixture::dump_start();
    fixture::add_record(gap, 0, fixture::amr_packet(0, {7}, 1));
    // 5 * 3600 * 1000 is 18,000,000 ms, past the 4 hours that the report accepts.
    fixture::add_record(gap, 5 * 3600 * 1000, fixture::amr_packet(160, {7}, 2));
    fixture::write_file(dir_ + "/gap.rtpdump", gap);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // The values follow sysexits.h: 64 for a wrong command line, 65 for input that cannot be
        // used, 66 for input that cannot be opened and 73 for output that cannot be created.
        int status;
        const char* message;  // part of the standard error stream
    };
    // The buffer sizes 0 and 32768 lie one step outside the accepted range of 1 to 32767. Nearly
    // every case names r.html as its output, so the check at the end of the test covers them
    // together.
    const Case cases[] = {
        {"no such trace", {"missing.rtpdump", "--bt", "60", "--bs", "10", "-o", "r.html"}, 66, "missing.rtpdump"},
        {"not a trace", {JP_SOURCE_DIR "/README.md", "--bt", "60", "--bs", "10", "-o", "r.html"}, 65, "README.md"},
        {"a buffer of no slots", {SAMPLE, "--bt", "60", "--bs", "0", "-o", "r.html"}, 64, "--bs"},
        {"a buffer beyond 32767 slots", {SAMPLE, "--bt", "60", "--bs", "32768", "-o", "r.html"}, 64, "--bs"},
        {"no output", {SAMPLE, "--bt", "60", "--bs", "10"}, 64, "--output"},
        {"an audio format by number", {SAMPLE, "--bt", "60", "--bs", "10", "--audio", "1", "-o", "r.html"}, 64,
         "--audio"},
        {"an audio format in capitals", {SAMPLE, "--bt", "60", "--bs", "10", "--audio", "WAV", "-o", "r.html"}, 64,
         "--audio"},
        {"audio files into standard output", {SAMPLE, "--bt", "60", "--bs", "10", "--audio-dir", "-", "-o", "r.html"},
         64, "needs a folder"},
        {"an output that cannot be created", {SAMPLE, "--bt", "60", "--bs", "10", "-o", "no/such/dir/r.html"}, 73,
         "no/such/dir/r.html"},
        {"a replay of more than 4 hours", {"gap.rtpdump", "--bt", "60", "--bs", "10", "-o", "r.html"}, 65,
         "more than 4 hours"},
        {"a sweep file that is not there", {SAMPLE, "--bt", "60", "--bs", "10", "--sweep", "none.jsonl", "-o", "r.html"},
         66, "none.jsonl"},
        {"a sweep file and a sweep to run",
         {SAMPLE, "--bt", "60", "--bs", "10", "--sweep", "s.jsonl", "--sweep-bt", "0:100:10", "--sweep-bs", "1:4", "-o",
          "r.html"},
         64, "excludes"},
        {"buffering times without buffer sizes", {SAMPLE, "--bt", "60", "--bs", "10", "--sweep-bt", "0:100:10", "-o",
          "r.html"}, 64, "--sweep-bs"},
        {"a reversed range", {SAMPLE, "--bt", "60", "--bs", "10", "--sweep-bt", "100:0:10", "--sweep-bs", "1:4", "-o",
          "r.html"}, 64, "--sweep-bt"},
        {"buffer sizes beyond 32767", {SAMPLE, "--bt", "60", "--bs", "10", "--sweep-bt", "0:100:10", "--sweep-bs",
          "1:40000", "-o", "r.html"}, 64, "--sweep-bs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const program_run::Captured run = report(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The page's tracks wait in a temporary file for it: without one, no page.
    {
        const char* tmpdir = std::getenv("TMPDIR");
        // Copied before the variable is changed, since setenv may invalidate the text that getenv
        // returned.
        const std::string saved = tmpdir != nullptr ? tmpdir : "";
        // The program started next inherits this environment and looks for its temporary folder
        // there.
        setenv("TMPDIR", (dir_ + "/no/such/folder").c_str(), 1);
        const program_run::Captured run = report({SAMPLE, "--bt", "60", "--bs", "10", "-o", "r.html"});
        // Puts the environment back for later tests in this process. A variable that was not set
        // is removed again, because an empty TMPDIR is not the same as none.
        if (tmpdir != nullptr) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        EXPECT_EQ(run.status, 73) << run.err;
        EXPECT_NE(run.err.find("cannot create a temporary file in " + dir_ + "/no/such/folder"), std::string::npos)
            << run.err;
    }
    // Checked after the refused runs, the one without a temporary folder included: a refusal must
    // not leave a page behind, not even a partial one.
    EXPECT_FALSE(program_run::file_exists(dir_ + "/r.html"));
    EXPECT_FALSE(program_run::file_exists(dir_ + "/-")) << "no folder named -";
}

}  // namespace
