// amrdec decodes an AMR or AMR-WB storage file to exactly what the reference
// decoder gives for the same frames, and refuses bad files before writing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

#include "companion/jitterlab_spawn.h"
#include "program_run.h"
#include "reference/reference_codec.h"
#include "reference/reference_wb.h"
#include "rtpdump_fixture.h"

namespace {

using namespace reference;

const std::string AMRDEC = JP_BINARY_DIR "/tools/amrdec/amrdec";

Samples as_samples(const std::string& raw) {
    Samples s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

void write_storage(const std::string& path, const char* magic, const FrameSequence& frames) {
    fixture::Bytes file;
    fixture::put_text(file, magic);
    for (const Frame& f : frames) file.insert(file.end(), f.begin(), f.end());
    fixture::write_file(path, file);
}

class Amrdec : public program_run::WorkDirTest {
protected:
    program_run::Captured run(const std::string& in, const std::string& out) {
        return program_run::run_program(AMRDEC, dir_, {in, out});
    }
};

TEST_F(Amrdec, StorageFileDecodesLikeTheReference) {
    // 12.2 and 4.75 kbit/s with DTX, so SID and no-data frames are in the file.
    FrameSequence frames = encode_reference(load_speech("speech_en_gb.raw"), {MODE_1220}, true);
    FrameSequence low = encode_reference(load_speech("speech_en_us.raw"), {MODE_475}, true);
    frames.insert(frames.end(), low.begin(), low.end());
    ASSERT_GT(count_frames(frames).sid_update, 0);
    write_storage(dir_ + "/in.amr", "#!AMR\n", frames);

    const program_run::Captured r = run("in.amr", "out.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const Comparison c = compare_streams(decode_reference(frames), as_samples(program_run::read_file(dir_ + "/out.raw")));
    EXPECT_TRUE(c.bit_exact()) << describe(c, frames);
}

// Wideband speech in two modes with a mode per frame, decoded at 16 kHz; the
// speech is decoded exactly as the reference decodes it.
TEST_F(Amrdec, WidebandStorageFileDecodesLikeTheReference) {
    namespace wb = reference_wb;
    wb::FrameSequence frames = wb::encode_reference(wb::load_speech("speech_wb_en_gb.raw"), {8, 0, 2, 5}, false);
    ASSERT_GT(frames.size(), 400u);
    write_storage(dir_ + "/in.awb", "#!AMR-WB\n", frames);

    const program_run::Captured r = run("in.awb", "out.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(frames.size()) + " frames decoded (AMR-WB, 16000 Hz)"), std::string::npos)
        << r.err;
    const std::string raw = program_run::read_file(dir_ + "/out.raw");
    EXPECT_EQ(raw.size(), frames.size() * 640);
    const Comparison c = wb::compare_streams(wb::decode_reference(frames), as_samples(raw));
    EXPECT_TRUE(c.bit_exact()) << wb::describe(c, frames);

    // A file of one frame (no data) counted in the singular.
    fixture::Bytes one;
    fixture::put_text(one, "#!AMR-WB\n");
    one.push_back(15 << 3 | 4);
    fixture::write_file(dir_ + "/one.awb", one);
    const program_run::Captured single = run("one.awb", "one.raw");
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_NE(single.err.find("amrdec: 1 frame decoded (AMR-WB"), std::string::npos) << single.err;
}

// Every wideband frame type is read at its size: reserved types 10-13 and
// speech lost take no octets and decode as frames without data.
TEST_F(Amrdec, WidebandFramesOfEveryTypeAreReadAtTheirSizes) {
    namespace wb = reference_wb;
    wb::FrameSequence frames = wb::encode_reference(wb::load_speech("speech_wb_en_us.raw"), {1}, true);
    ASSERT_GT(wb::count_frames(frames).sid_update, 0);
    frames.resize(200);
    for (int ft : {10, 11, 12, 13, 14, 15}) frames.insert(frames.begin() + 100, {static_cast<std::uint8_t>(ft << 3 | 4)});
    write_storage(dir_ + "/in.awb", "#!AMR-WB\n", frames);
    const program_run::Captured r = run("in.awb", "out.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(program_run::read_file(dir_ + "/out.raw").size(), frames.size() * 640);
}

// Files that are no storage file, or end inside a frame: a message naming
// what is wrong, status 1, and no output file.
TEST_F(Amrdec, BadFilesAreRefusedBeforeAnyOutput) {
    namespace wb = reference_wb;
    const wb::FrameSequence speech = wb::encode_reference(wb::load_speech("speech_wb_en_us.raw"), {8}, false);
    fixture::Bytes cut_wb;
    fixture::put_text(cut_wb, "#!AMR-WB\n");
    for (int i = 0; i < 10; ++i) cut_wb.insert(cut_wb.end(), speech[i].begin(), speech[i].end());
    cut_wb.resize(cut_wb.size() - 7);
    // Narrow-band frames behind a wideband magic line: 12.2 kbit/s frames
    // (FT 7, 31 octets) read as 23.05 (58 octets) run past the end.
    fixture::Bytes nb_as_wb;
    fixture::put_text(nb_as_wb, "#!AMR-WB\n");
    for (const Frame& f : encode_reference(load_speech("speech_en_us.raw"), {MODE_1220}, false))
        nb_as_wb.insert(nb_as_wb.end(), f.begin(), f.end());
    const struct {
        const char* what;
        fixture::Bytes file;
        const char* message;
    } cases[] = {
        {"no magic line", fixture::Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "is not an AMR storage file"},
        {"another magic line", fixture::Bytes{'#', '!', 'A', 'M', 'R', '-', 'N', 'B', '\n'}, "is not an AMR storage file"},
        {"wideband, last frame cut", cut_wb, "amrdec: in.bin: frame 10 is truncated"},
        {"narrow-band frames as wideband", nb_as_wb, "is truncated"},
    };
    for (const auto& c : cases) {
        fixture::write_file(dir_ + "/in.bin", c.file);
        const program_run::Captured r = run("in.bin", "out.raw");
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(program_run::file_exists(dir_ + "/out.raw")) << c.what;
    }
    // The usage: on standard output with status 0 when asked for, else status 2.
    const program_run::Captured help = program_run::run_program(AMRDEC, dir_, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: amrdec"), std::string::npos) << help.out;
    const program_run::Captured full = program_run::run_program("/bin/sh", dir_, {"-c", AMRDEC + " --version > /dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("amrdec: standard output: cannot write"), std::string::npos) << full.err;
    EXPECT_EQ(program_run::run_program(AMRDEC, dir_, {"in.bin"}).status, 2);
}

// A write that fails (a full device, the file size limit) is said, with
// status 1; an existing output is left as it was, with no temporary file.
TEST_F(Amrdec, FailedWriteLeavesTheExistingOutputAsItWas) {
    fixture::Bytes no_data;
    fixture::put_text(no_data, "#!AMR\n");
    no_data.insert(no_data.end(), 100, 0x7C);  // 100 frames without data: 32000 bytes of speech
    fixture::write_file(dir_ + "/in.amr", no_data);
    const auto small_file_limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const struct {
        const char* output;
        std::function<void()> before_exec;
        const char* message;
    } cases[] = {
        {"/dev/full", {}, "/dev/full: cannot write: No space left on device"},
        {"kept.raw", small_file_limit, "kept.raw: cannot write: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        fixture::write_file(dir_ + "/kept.raw", fixture::Bytes{'k', 'e', 'p', 't'});
        const jitterlab_spawn::Result r = jitterlab_spawn::run(dir_, {"in.amr", c.output}, c.before_exec, AMRDEC);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(program_run::read_file(dir_ + "/kept.raw"), "kept");
        EXPECT_EQ(std::system(("test $(ls -A " + dir_ + " | wc -l) -eq 2").c_str()), 0) << "a temporary file was left";
    }
    const program_run::Captured whole = run("in.amr", "kept.raw");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(program_run::read_file(dir_ + "/kept.raw").size(), 32000u);
}

}  // namespace
