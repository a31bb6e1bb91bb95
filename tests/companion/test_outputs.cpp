// How every jitterlab subcommand writes its output: a regular file (or one
// to be created, through a symbolic link too) replaced only once written
// whole, keeping its permissions; a device, a FIFO or standard output written
// directly and never replaced; a failed run leaving an existing file as it
// was and no temporary file behind; an output that is an input refused before
// anything is written, however it is spelled; two runs writing one path at
// once leaving one whole output.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "jitterlab_spawn.h"
#include "program_run.h"
#include "rtpdump_fixture.h"

namespace {

using jitterlab_spawn::Fifo;
using jitterlab_spawn::Result;

const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";

// One subcommand writing one output from the trace INPUT.
struct Command {
    const char* name;
    std::vector<std::string> before;  // arguments before -o; "INPUT" stands for the trace
    std::vector<std::string> after;
};

const Command COMMANDS[] = {
    {"extract", {"extract", "INPUT"}, {}},
    {"sweep", {"sweep", "INPUT", "--bt", "0:200:10", "--bs", "1:4", "--jobs", "2"}, {}},
    {"sweep --format jsonl", {"sweep", "INPUT", "--bt", "0,60", "--bs", "4", "--format", "jsonl"}, {}},
    {"report", {"report", "INPUT", "--bt", "60", "--bs", "4"}, {}},
    // The speech; its logs go to the work folder.
    {"replay", {"replay", "INPUT", "--bt", "60", "--bs", "20"}, {}},
};

std::vector<std::string> args_of(const Command& c, const std::string& input, const std::string& output) {
    std::vector<std::string> args;
    for (const std::string& a : c.before) args.push_back(a == "INPUT" ? input : a);
    args.push_back("-o");
    args.push_back(output);
    args.insert(args.end(), c.after.begin(), c.after.end());
    return args;
}

class Outputs : public program_run::WorkDirTest {
protected:
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& text) const {
        fixture::write_file(file(name), fixture::Bytes(text.begin(), text.end()));
    }
    Result jitterlab(const std::vector<std::string>& args, const std::function<void()>& before_exec = {}) const {
        return jitterlab_spawn::run(dir_, args, before_exec);
    }
    // The directory holds no temporary file of jitterlab's.
    void expect_no_temporary_file() const {
        EXPECT_EQ(std::system(("test -z \"$(ls -A " + dir_ + " | grep jitterlab)\"").c_str()), 0)
            << "a temporary file was left";
    }
};

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t link_mode_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Every kind of destination, for every subcommand: the bytes the command
// writes to standard output ("-o -") land whole, and what is not a regular
// file stays what it was.
TEST_F(Outputs, EveryDestinationGetsTheWholeOutputAndKeepsWhatItIs) {
    for (const Command& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        const Result reference = jitterlab(args_of(c, SAMPLE, "-"));
        ASSERT_EQ(reference.status, 0) << reference.err;
        ASSERT_GT(reference.out.size(), 100u);

        // Absent: created with the mode a new file gets.
        ASSERT_EQ(jitterlab(args_of(c, SAMPLE, "new.out")).status, 0);
        EXPECT_EQ(program_run::read_file(file("new.out")), reference.out);
        EXPECT_EQ(mode_of(file("new.out")) & 0777, 0644u);

        // Existing and private: replaced, still private.
        put("private.out", "old");
        chmod(file("private.out").c_str(), 0600);
        ASSERT_EQ(jitterlab(args_of(c, SAMPLE, "private.out")).status, 0);
        EXPECT_EQ(program_run::read_file(file("private.out")), reference.out);
        EXPECT_EQ(mode_of(file("private.out")) & 0777, 0600u);

        // A symbolic link, to a file or to none yet: the link stays, its target is written.
        put("target.out", "old");
        symlink("target.out", file("link.out").c_str());
        symlink("dangling_target.out", file("dangling.out").c_str());
        ASSERT_EQ(jitterlab(args_of(c, SAMPLE, "link.out")).status, 0);
        ASSERT_EQ(jitterlab(args_of(c, SAMPLE, "dangling.out")).status, 0);
        EXPECT_TRUE(S_ISLNK(link_mode_of(file("link.out"))));
        EXPECT_TRUE(S_ISLNK(link_mode_of(file("dangling.out"))));
        EXPECT_EQ(program_run::read_file(file("target.out")), reference.out);
        EXPECT_EQ(program_run::read_file(file("dangling_target.out")), reference.out);

        // A FIFO: written through, still a FIFO.
        std::string drained;
        {
            Fifo fifo(file("pipe.out"), &drained);
            EXPECT_EQ(jitterlab(args_of(c, SAMPLE, "pipe.out")).status, 0);
        }
        EXPECT_EQ(drained, reference.out);
        EXPECT_TRUE(S_ISFIFO(link_mode_of(file("pipe.out"))));

        // Devices: written directly, never replaced (as root, a rename would replace them).
        const struct stat before_null = [] { struct stat st {}; stat("/dev/null", &st); return st; }();
        EXPECT_EQ(jitterlab(args_of(c, SAMPLE, "/dev/null")).status, 0);
        struct stat after_null {};
        ASSERT_EQ(stat("/dev/null", &after_null), 0);
        EXPECT_TRUE(S_ISCHR(after_null.st_mode)) << "/dev/null is no longer a character device";
        EXPECT_EQ(after_null.st_rdev, before_null.st_rdev);
        EXPECT_EQ(jitterlab(args_of(c, SAMPLE, "/dev/stdout")).out, reference.out);
        const Result full = jitterlab(args_of(c, SAMPLE, "/dev/full"));
        EXPECT_EQ(full.status, 74) << full.err;
        EXPECT_NE(full.err.find("/dev/full: cannot write: No space left on device"), std::string::npos) << full.err;
        EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));

        // What cannot be created says why.
        mkdir(file("a_directory").c_str(), 0755);
        const struct {
            const char* output;
            const char* message;
        } refusals[] = {
            {"a_directory", "a_directory: cannot create: Is a directory"},
            {"no/such/dir/out", "no/such/dir/out: cannot create: No such file or directory"},
        };
        for (const auto& r : refusals) {
            const Result refused = jitterlab(args_of(c, SAMPLE, r.output));
            EXPECT_EQ(refused.status, 73) << r.output;
            EXPECT_NE(refused.err.find(r.message), std::string::npos) << refused.err;
        }
        expect_no_temporary_file();
        program_run::remove_work_dir(dir_);
        mkdir(dir_.c_str(), 0700);
    }
}

// A run that fails, before writing or while writing (the file size limit of
// the process), leaves the existing output byte for byte as it was.
TEST_F(Outputs, FailedRunLeavesTheExistingFileAsItWas) {
    const auto file_limit = [](rlim_t bytes) {
        return [bytes] {
            std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    };
    for (const Command& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "sweep --format jsonl") continue;  // its output fits the limit
        put("kept.out", "an earlier result\n");
        const Result missing = jitterlab(args_of(c, file("missing.rtpdump"), "kept.out"));
        EXPECT_EQ(missing.status, 66) << missing.err;
        const Result cut = jitterlab(args_of(c, SAMPLE, "kept.out"), file_limit(4096));
        EXPECT_EQ(cut.status, 74) << cut.err;
        // The report's audio tracks wait in temporary files for the page: they meet so small a limit first.
        const bool report = std::string(c.name) == "report";
        EXPECT_NE(cut.err.find(report ? "cannot write a temporary file in " : "kept.out: cannot write: File too large"),
                  std::string::npos) << cut.err;
        EXPECT_NE(cut.err.find("File too large"), std::string::npos) << cut.err;
        EXPECT_EQ(program_run::read_file(file("kept.out")), "an earlier result\n");
        if (report) {  // tracks of 70 kB each fit this one, the page does not
            const Result page_cut = jitterlab(args_of(c, SAMPLE, "kept.out"), file_limit(262144));
            EXPECT_EQ(page_cut.status, 74) << page_cut.err;
            EXPECT_NE(page_cut.err.find("kept.out: cannot write: File too large"), std::string::npos) << page_cut.err;
            EXPECT_EQ(program_run::read_file(file("kept.out")), "an earlier result\n");
        }
        expect_no_temporary_file();
    }
}

// What prints only to standard output (listings, the fleet summary, help,
// the version) fails with 74 when standard output cannot take it.
TEST_F(Outputs, StandardOutputThatCannotTakeTheOutputFailsTheRun) {
    const std::string sweep = file("sweep.jsonl");
    ASSERT_EQ(jitterlab({"sweep", SAMPLE, "--bt", "60", "--bs", "4", "--format", "jsonl", "-o", sweep}).status, 0);
    const std::vector<std::string> cases[] = {
        {"streams", SAMPLE}, {"streams", SAMPLE, "--json"}, {"fleet", sweep}, {"--version"}, {"streams", "--help"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string command = "exec '" JP_BINARY_DIR "/tools/jitterlab/jitterlab'";
        for (const std::string& a : args) command += " '" + a + "'";
        SCOPED_TRACE(command);
        const program_run::Captured full = program_run::run_program("/bin/sh", dir_, {"-c", command + " > /dev/full"});
        EXPECT_EQ(full.status, 74) << full.err;
        EXPECT_NE(full.err.find("standard output: cannot write"), std::string::npos) << full.err;
    }
}

// The output is the input: the same path, another spelling, a symbolic link,
// a hard link; or a trace of the batch, or the manifest itself. Refused before
// anything is written; the input stays whole.
TEST_F(Outputs, OutputThatIsAnInputIsRefusedHoweverItIsSpelled) {
    const std::string sample = program_run::read_file(SAMPLE);
    put("trace.rtpdump", sample);
    mkdir(file("sub").c_str(), 0755);
    symlink("trace.rtpdump", file("link.rtpdump").c_str());
    link(file("trace.rtpdump").c_str(), file("hard.rtpdump").c_str());
    for (const Command& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        for (const std::string& output : {file("trace.rtpdump"), std::string("trace.rtpdump"),
                                         std::string("./sub/../trace.rtpdump"), std::string("link.rtpdump"),
                                         std::string("hard.rtpdump")}) {
            const Result refused = jitterlab(args_of(c, "trace.rtpdump", output));
            EXPECT_EQ(refused.status, 64) << output << ": " << refused.err;
            EXPECT_NE(refused.err.find(output + ": is the input trace.rtpdump"), std::string::npos) << refused.err;
            EXPECT_EQ(refused.out, "");
        }
    }
    put("list.txt", file("trace.rtpdump") + "\n");
    for (const std::string& output : {std::string("hard.rtpdump"), std::string("list.txt")}) {
        const Result refused = jitterlab({"sweep", "--manifest", "list.txt", "--format", "jsonl", "-o", output});
        EXPECT_EQ(refused.status, 64) << refused.err;
        EXPECT_NE(refused.err.find(output + ": is the input"), std::string::npos) << refused.err;
    }
    // A report's sweep file is an input too.
    ASSERT_EQ(jitterlab({"sweep", "trace.rtpdump", "--bt", "0,60", "--bs", "4", "--format", "jsonl", "-o", "s.jsonl"})
                  .status, 0);
    const std::string sweep = program_run::read_file(file("s.jsonl"));
    const Result report = jitterlab({"report", "trace.rtpdump", "--bt", "60", "--bs", "4", "--sweep", "s.jsonl", "-o",
                                     "s.jsonl"});
    EXPECT_EQ(report.status, 64) << report.err;
    EXPECT_EQ(program_run::read_file(file("s.jsonl")), sweep);
    EXPECT_EQ(program_run::read_file(file("trace.rtpdump")), sample);
    expect_no_temporary_file();
}

// Two runs writing one path at once: the file ends as one of their outputs, whole.
TEST_F(Outputs, ConcurrentRunsWritingOnePathLeaveOneWholeOutput) {
    const std::vector<std::string> a = {"sweep", SAMPLE, "--bt", "0:200:2", "--bs", "1:8", "--jobs", "1"};
    const std::vector<std::string> b = {"report", SAMPLE, "--bt", "60", "--bs", "4"};
    std::vector<std::string> a_out = a, b_out = b;
    a_out.insert(a_out.end(), {"-o", "-"});
    b_out.insert(b_out.end(), {"-o", "-"});
    const std::string a_bytes = jitterlab(a_out).out, b_bytes = jitterlab(b_out).out;
    a_out.back() = b_out.back() = "shared.out";
    for (int round = 0; round < 3; ++round) {
        Result first{}, second{};
        std::thread one([&] { first = jitterlab(a_out); });
        std::thread two([&] { second = jitterlab(b_out); });
        one.join();
        two.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        const std::string left = program_run::read_file(file("shared.out"));
        EXPECT_TRUE(left == a_bytes || left == b_bytes) << "round " << round << ": " << left.size() << " bytes";
    }
    expect_no_temporary_file();
}

}  // namespace
