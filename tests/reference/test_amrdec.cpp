// amrdec decodes an AMR storage file to exactly what the reference decoder
// gives for the same frames.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "program_run.h"
#include "reference/reference_codec.h"
#include "rtpdump_fixture.h"

namespace {

using namespace reference;

const std::string AMRDEC = JP_BINARY_DIR "/tools/amrdec/amrdec";

TEST(Amrdec, StorageFileDecodesLikeTheReference) {
    const std::string dir = program_run::make_work_dir("jp_amrdec");
    ASSERT_FALSE(dir.empty());
    // 12.2 and 4.75 kbit/s with DTX, so SID and no-data frames are in the file.
    FrameSequence frames = encode_reference(load_speech("speech_en_gb.raw"), {MODE_1220}, true);
    FrameSequence low = encode_reference(load_speech("speech_en_us.raw"), {MODE_475}, true);
    frames.insert(frames.end(), low.begin(), low.end());
    ASSERT_GT(count_frames(frames).sid_update, 0);

    fixture::Bytes file;
    fixture::put_text(file, "#!AMR\n");
    for (const Frame& f : frames) file.insert(file.end(), f.begin(), f.end());
    fixture::write_file(dir + "/in.amr", file);

    const int status = std::system((AMRDEC + " " + dir + "/in.amr " + dir + "/out.raw").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string raw = program_run::read_file(dir + "/out.raw");
    Samples ours(raw.size() / 2);
    std::memcpy(ours.data(), raw.data(), ours.size() * 2);
    const Comparison c = compare_streams(decode_reference(frames), ours);
    EXPECT_TRUE(c.bit_exact()) << describe(c, frames);
    program_run::remove_work_dir(dir);
}

TEST(Amrdec, RefusesAFileWithoutTheMagicLine) {
    const std::string dir = program_run::make_work_dir("jp_amrdec");
    ASSERT_FALSE(dir.empty());
    fixture::write_file(dir + "/in.amr", fixture::Bytes{'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'});
    const int status = std::system((AMRDEC + " " + dir + "/in.amr " + dir + "/out.raw 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    program_run::remove_work_dir(dir);
}

}  // namespace
