// mktrace: builds an RTP-dump file (rtpplay 1.0 format) of AMR speech.
//
// Frames come from an AMR storage file ("#!AMR\n" + frames, or "#!AMR-WB\n"
// + frames for wideband) or, when built with the encoder, from raw 8 kHz
// 16-bit speech. They are packed into
// octet-aligned RTP packets and sent through a seeded network model (fixed
// delay, jitter, random and burst loss, reordering, duplication); the records
// are written in arrival order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "files/output_file.h"
#include "input/amr_frame_facts.h"
#include "input/rtpdump_reader.h"
#include "input/rtpdump_writer.h"
#include "options/number_text.h"
#include "program_version.h"

#ifdef MKTRACE_WITH_ENCODER
#include <opencore-amrnb/interf_enc.h>
#endif

namespace {


struct Options {
    std::string speech_path, amr_path, output_path;
    int mode = 7;
    bool dtx = false;
    int frames_per_packet = 1;
    double delay_ms = 40, jitter_ms = 0;
    double loss = 0, burst_start = 0, burst_stay = 0;
    double reorder = 0, duplicate = 0;
    double congestion_at_s = 0, congestion_length_s = 0, congestion_ms = 0;
    unsigned seed = 1;
    std::uint32_t first_timestamp = 0;
    std::uint32_t ssrc = 0x4a505459;
    std::string address = "127.0.0.1";
    int port = 5004;
    const AmrFrameFacts* family = &AMR_NB_FRAMES;  // from the storage file's magic line
};

// The RTP payload type of each family's packets (dynamic types).
int payload_type_of(const AmrFrameFacts& family) { return &family == &AMR_WB_FRAMES ? 98 : 97; }

struct Frame {
    std::vector<std::uint8_t> octets;  // ToC octet (F bit clear) + speech octets
};

struct Packet {
    double arrival_ms;
    std::vector<std::uint8_t> bytes;
};

// Small deterministic generator, the same on every platform.
struct Rng {
    std::uint64_t state;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// The usage, on standard error after a bad command line, on standard output for --help.
void usage(std::FILE* to = stderr) {
    std::fprintf(to,
                 "usage: mktrace (-speech FILE | -amr FILE) -o FILE [options]\n"
                 "       mktrace --version | --help\n"
                 "  -speech FILE   raw 8 kHz 16-bit mono speech to encode%s\n"
                 "                 (- for standard input, as for -amr)\n"
                 "  -amr FILE      AMR storage file to pack: #!AMR (AMR-NB, payload type 97) or\n"
                 "                 #!AMR-WB (AMR-WB, payload type 98, 16 kHz timestamps)\n"
                 "  -o FILE        output RTP-dump file (- for standard output); a regular file is\n"
                 "                 replaced only once written whole\n"
                 "  -mode N        codec mode 0-7 for encoding -speech (default 7 = 12.2 kbit/s)\n"
                 "  -dtx           encode -speech with discontinuous transmission\n"
                 "  -fpp N         frames per packet, 1-12 (default 1)\n"
                 "  -delay MS      fixed network delay, 0 or more (default 40)\n"
                 "  -jitter MS     extra delay, uniform in [0, MS), 0 or more (default 0)\n"
                 "  -loss P        random packet loss probability (every probability: 0 to 1)\n"
                 "  -burst P Q     burst loss: enter a burst with P, stay in it with Q\n"
                 "  -reorder P     probability that a packet is held back by one packet time\n"
                 "  -congestion AT LENGTH MS  a congestion episode: from AT s for LENGTH s the delay\n"
                 "                 rises evenly by up to MS and falls back (a queue filling, then draining)\n"
                 "  -dup P         probability that a packet arrives twice\n"
                 "  -seed N        seed of the network model, 0 to 2^32-1 (default 1)\n"
                 "  -ts N          RTP timestamp of the first frame, 0 to 2^32-1 (default 0)\n"
                 "A value out of its range or not a number is refused (status 2); a run that\n"
                 "cannot read its input or write its output fails with status 1.\n",
#ifdef MKTRACE_WITH_ENCODER
                 ""
#else
                 " (not available in this build)"
#endif
    );
}

// The longest time an RTP-dump file's arrival offsets hold: 2^32 - 1 ms.
constexpr double RTPDUMP_MAX_OFFSET_MS = 4294967295.0;

// Reads a number option's value through the tools' one number reading; false
// after a message naming the option and what is wrong with its value.
template <typename T>
bool take_number(const char* option, const char* text, double lo, double hi, const char* unit, T* into,
                 bool whole = false) {
    double value = 0;
    if (auto problem = read_number(text, lo, hi, unit, &value, whole)) {
        std::fprintf(stderr, "mktrace: %s: %s\n", option, problem->c_str());
        return false;
    }
    *into = static_cast<T>(value);
    return true;
}

// Reads the command line into o. 0 when the run may go on; otherwise the
// exit status (2) after a message: what is wrong, or the usage when the
// command line is not one mktrace reads.
int parse_options(int argc, char** argv, Options* o) {
    constexpr double WHOLE_32 = 4294967295.0;
    bool mode_given = false;
    const auto needs = [](const std::string& option, int values) {
        std::fprintf(stderr, "mktrace: %s needs %d value%s\n", option.c_str(), values, values == 1 ? "" : "s");
        return 2;
    };
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const int left = argc - 1 - i;
        const char* v = left >= 1 ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "-dtx") {
            o->dtx = true;
            continue;
        } else if (a == "-congestion") {
            if (left < 3) return needs(a, 3);
            ok = take_number("-congestion AT", argv[i + 1], 0, RTPDUMP_MAX_OFFSET_MS / 1000, "s", &o->congestion_at_s) &&
                 take_number("-congestion LENGTH", argv[i + 2], 0, RTPDUMP_MAX_OFFSET_MS / 1000, "s",
                             &o->congestion_length_s) &&
                 take_number("-congestion MS", argv[i + 3], 0, RTPDUMP_MAX_OFFSET_MS, "ms", &o->congestion_ms);
            i += 3;
        } else if (a == "-burst") {
            if (left < 2) return needs(a, 2);
            ok = take_number("-burst P", argv[i + 1], 0, 1, "", &o->burst_start) &&
                 take_number("-burst Q", argv[i + 2], 0, 1, "", &o->burst_stay);
            i += 2;
        } else if (a == "-speech" || a == "-amr" || a == "-o") {
            if (!v) return needs(a, 1);
            (a == "-speech" ? o->speech_path : a == "-amr" ? o->amr_path : o->output_path) = v;
            i++;
        } else if (a == "-mode" || a == "-fpp" || a == "-delay" || a == "-jitter" || a == "-loss" || a == "-reorder" ||
                   a == "-dup" || a == "-seed" || a == "-ts") {
            if (!v) return needs(a, 1);
            const char* name = a.c_str();
            mode_given = mode_given || a == "-mode";
            if (a == "-mode") ok = take_number(name, v, 0, 7, "", &o->mode, true);
            else if (a == "-fpp") ok = take_number(name, v, 1, 12, "", &o->frames_per_packet, true);
            else if (a == "-delay") ok = take_number(name, v, 0, RTPDUMP_MAX_OFFSET_MS, "ms", &o->delay_ms);
            else if (a == "-jitter") ok = take_number(name, v, 0, RTPDUMP_MAX_OFFSET_MS, "ms", &o->jitter_ms);
            else if (a == "-loss") ok = take_number(name, v, 0, 1, "", &o->loss);
            else if (a == "-reorder") ok = take_number(name, v, 0, 1, "", &o->reorder);
            else if (a == "-dup") ok = take_number(name, v, 0, 1, "", &o->duplicate);
            else if (a == "-seed") ok = take_number(name, v, 0, WHOLE_32, "", &o->seed, true);
            else ok = take_number(name, v, 0, WHOLE_32, "", &o->first_timestamp, true);
            i++;
        } else {
            std::fprintf(stderr, "mktrace: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
        if (!ok) return 2;
    }
    if (!o->amr_path.empty() && (mode_given || o->dtx)) {
        std::fprintf(stderr, "mktrace: -mode and -dtx are for -speech: the frames of an -amr file keep their own "
                             "modes\n");
        return 2;
    }
    if (o->output_path.empty() || o->speech_path.empty() == o->amr_path.empty()) {
        usage();
        return 2;
    }
    return 0;
}

// Reads the frames of an AMR storage file ("-": standard input); false after
// a message saying what is wrong with it.
bool read_amr_file(const std::string& path, Options* o, std::vector<Frame>* frames) {
    InputFile input;
    if (auto problem = open_input(path, &input)) {
        std::fprintf(stderr, "mktrace: %s\n", problem->c_str());
        return false;
    }
    std::FILE* f = input.file;
    const char* shown = path == "-" ? "standard input" : path.c_str();
    char magic[9];
    bool ok = std::fread(magic, 1, 6, f) == 6 && std::memcmp(magic, "#!AMR", 5) == 0;
    if (ok && magic[5] == '-') {  // "#!AMR-WB\n"
        ok = std::fread(magic + 6, 1, 3, f) == 3 && std::memcmp(magic + 5, "-WB\n", 4) == 0;
        o->family = &AMR_WB_FRAMES;
    } else {
        ok = ok && magic[5] == '\n';
    }
    if (!ok) {
        std::fprintf(stderr, "mktrace: %s is not an AMR storage file (it starts with neither \"#!AMR\\n\" nor "
                             "\"#!AMR-WB\\n\")\n", shown);
        return false;
    }
    int toc;
    while ((toc = std::fgetc(f)) != EOF) {
        Frame fr;
        fr.octets.push_back(static_cast<std::uint8_t>(toc & 0x7f));
        int n = o->family->octets[amr_frame_type(static_cast<std::uint8_t>(toc))];
        fr.octets.resize(1 + n);
        if (std::fread(fr.octets.data() + 1, 1, n, f) != static_cast<size_t>(n)) {
            std::fprintf(stderr, "mktrace: %s: frame %zu is truncated\n", shown, frames->size());
            return false;
        }
        frames->push_back(fr);
    }
    if (std::ferror(f) != 0) {
        std::fprintf(stderr, "mktrace: %s: cannot read\n", shown);
        return false;
    }
    return true;
}

bool encode_speech(const Options& o, std::vector<Frame>* frames) {
#ifdef MKTRACE_WITH_ENCODER
    InputFile input;
    if (auto problem = open_input(o.speech_path, &input)) {
        std::fprintf(stderr, "mktrace: %s\n", problem->c_str());
        return false;
    }
    std::FILE* f = input.file;
    void* enc = Encoder_Interface_init(o.dtx ? 1 : 0);
    short pcm[160];
    unsigned char out[64];
    size_t got;
    while ((got = std::fread(pcm, sizeof(short), 160, f)) > 0) {
        std::fill(pcm + got, pcm + 160, 0);
        int n = Encoder_Interface_Encode(enc, static_cast<Mode>(o.mode), pcm, out, 0);
        if (n < 1) continue;
        Frame fr;
        fr.octets.assign(out, out + n);
        fr.octets[0] &= 0x7f;
        frames->push_back(fr);
    }
    Encoder_Interface_exit(enc);
    if (std::ferror(f) != 0) {
        std::fprintf(stderr, "mktrace: %s: cannot read\n", o.speech_path.c_str());
        return false;
    }
    return true;
#else
    (void)o;
    (void)frames;
    std::fprintf(stderr, "mktrace: this build cannot encode speech (no libopencore-amrnb); use -amr\n");
    return false;
#endif
}

// Frames a DTX sender does not send: those after the SID type (no data,
// speech lost and the reserved types).
bool is_no_data(const Frame& f, const AmrFrameFacts& family) { return amr_frame_type(f.octets[0]) > family.sid_type; }

// Packs frames into RTP packets; packets that would carry only no-data
// frames are not sent (a DTX pause). Sets the send time of each packet.
std::vector<Packet> packetize(const Options& o, const std::vector<Frame>& frames) {
    std::vector<Packet> packets;
    std::uint16_t seq = 1;
    bool after_pause = true;
    for (size_t first = 0; first < frames.size(); first += o.frames_per_packet) {
        size_t last = std::min(frames.size(), first + o.frames_per_packet);
        bool any = false;
        for (size_t k = first; k < last; k++) any = any || !is_no_data(frames[k], *o.family);
        if (!any) {
            after_pause = true;
            continue;
        }
        Packet p;
        // Sent when its last frame is complete.
        p.arrival_ms = static_cast<double>(last) * 20.0;
        std::vector<std::uint8_t>& b = p.bytes;
        b.push_back(0x80);
        b.push_back(static_cast<std::uint8_t>((after_pause ? 0x80 : 0) | payload_type_of(*o.family)));
        put_be16(&b, seq++);
        put_be32(&b, o.first_timestamp + static_cast<std::uint32_t>(first) * o.family->frame_samples);
        put_be32(&b, o.ssrc);
        b.push_back(0xf0);  // CMR: no mode request
        for (size_t k = first; k < last; k++)
            b.push_back(static_cast<std::uint8_t>(frames[k].octets[0] | (k + 1 < last ? 0x80 : 0)));
        for (size_t k = first; k < last; k++) b.insert(b.end(), frames[k].octets.begin() + 1, frames[k].octets.end());
        packets.push_back(p);
        after_pause = false;
    }
    return packets;
}

// Extra delay of a packet sent at sent_ms in the congestion episode: rising
// evenly to its peak halfway through, then falling back to none.
double congestion_delay_ms(const Options& o, double sent_ms) {
    if (o.congestion_length_s <= 0) return 0;
    const double into = (sent_ms / 1000.0 - o.congestion_at_s) / o.congestion_length_s;  // 0 to 1 within it
    if (into <= 0 || into >= 1) return 0;
    return o.congestion_ms * (1 - std::fabs(2 * into - 1));
}

// Applies loss, delay, jitter, congestion, reordering and duplication; returns the
// packets that arrive, sorted by arrival time (stable for equal times).
std::vector<Packet> network(const Options& o, const std::vector<Packet>& sent) {
    Rng rng{o.seed * 2654435761ULL + 1};
    std::vector<Packet> arrived;
    bool in_burst = false;
    double packet_ms = 20.0 * o.frames_per_packet;
    for (const Packet& p : sent) {
        in_burst = in_burst ? rng.uniform() < o.burst_stay : rng.uniform() < o.burst_start;
        bool lost = in_burst || rng.uniform() < o.loss;
        double jitter = rng.uniform() * o.jitter_ms;
        bool held = rng.uniform() < o.reorder;
        bool twice = rng.uniform() < o.duplicate;
        double extra = rng.uniform() * packet_ms;
        if (lost) continue;
        Packet a = p;
        a.arrival_ms = p.arrival_ms + o.delay_ms + jitter + congestion_delay_ms(o, p.arrival_ms) +
                       (held ? packet_ms * 1.5 : 0);
        arrived.push_back(a);
        if (twice) {
            a.arrival_ms += extra;
            arrived.push_back(a);
        }
    }
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const Packet& x, const Packet& y) { return x.arrival_ms < y.arrival_ms; });
    return arrived;
}

// Writes the trace to o.output_path ("-": standard output) as every tool
// writes its outputs: a regular file replaced only once written whole, a
// device or a pipe written directly, an input refused. false after a message.
bool write_rtpdump(const Options& o, const std::vector<Packet>& packets, std::string* shown) {
    std::vector<std::uint8_t> b;
    rtpdump_append_title(&b, o.address, static_cast<unsigned>(o.port));
    RtpDumpFileHeader header{};
    header.source_address = 0x7f000001;
    header.source_port = static_cast<std::uint16_t>(o.port);
    rtpdump_append_file_header(&b, header);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        if (p.arrival_ms > RTPDUMP_MAX_OFFSET_MS) {
            std::fprintf(stderr, "mktrace: packet %zu would arrive at %.0f ms, later than an RTP-dump file's "
                                 "offsets reach (%.0f ms); give smaller delays\n",
                         i + 1, p.arrival_ms, RTPDUMP_MAX_OFFSET_MS);
            return false;
        }
        rtpdump_append_record_header(&b, static_cast<std::uint16_t>(p.bytes.size()),
                                     static_cast<std::uint32_t>(p.arrival_ms));
        b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    }
    const std::string input = o.amr_path.empty() ? o.speech_path : o.amr_path;
    OutputFile out;
    auto problem = out.open(o.output_path, {input});
    if (!problem) {
        out.stream().write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        problem = out.commit();
    }
    if (problem) {
        std::fprintf(stderr, "mktrace: %s\n", problem->message.c_str());
        return false;
    }
    *shown = out.name();
    return true;
}

// 0 once what was printed reached standard output, else 1 after a message
// (a full disk, a closed pipe).
int stdout_written() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "mktrace: standard output: cannot write\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mktrace %s\n", JITTERPLAY_VERSION);
        return stdout_written();
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return stdout_written();
    }
    Options o;
    if (const int status = parse_options(argc, argv, &o); status != 0) return status;
    std::vector<Frame> frames;
    bool ok = o.amr_path.empty() ? encode_speech(o, &frames) : read_amr_file(o.amr_path, &o, &frames);
    if (!ok) return 1;
    const std::vector<Packet> sent = packetize(o, frames);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].bytes.size() <= static_cast<std::size_t>(RTPDUMP_PACKET_BYTES)) continue;
        std::fprintf(stderr, "mktrace: packet %zu would hold %zu octets, more than the %d a replay reads; use a smaller -fpp\n",
                     i + 1, sent[i].bytes.size(), RTPDUMP_PACKET_BYTES);
        return 1;
    }
    std::vector<Packet> arrived = network(o, sent);
    std::string written;
    if (!write_rtpdump(o, arrived, &written)) return 1;
    std::fprintf(stderr, "mktrace: %zu %s frames, %zu packets written to %s\n", frames.size(), o.family->name,
                 arrived.size(), written.c_str());
    return 0;
}
