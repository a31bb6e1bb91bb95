// The command line and the run's set-up, through the built program: messages
// on the standard error stream, exit status, and which files exist.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "program_run.h"
#include "rtpdump_fixture.h"

namespace {

using program_run::Outcome;

// A fresh working directory for each test, removed afterwards.
class CommandLine : public program_run::WorkDirTest {
protected:
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    bool exists(const std::string& name) const { return program_run::file_exists(path(name)); }
    std::string read(const std::string& name) const { return program_run::read_file(path(name)); }
    // The program works inside dir_, so the bare file names in the arguments and the two fixed log
    // names mean the same files that path() reaches.
    Outcome run(const std::vector<std::string>& args) const { return program_run::run(dir_, args); }

    // Looks just for the three output names used by the tests; in.rtp may well be there.
    bool no_files_created() const { return !exists("rx_log.txt") && !exists("dec_log.txt") && !exists("out.raw"); }

};

// The system keeps the low eight bits of an exit status, so -1 arrives as 255. It marks a run
// refused at set-up, as opposed to status 1 for a run that finished but lost output.
constexpr int FAILED = 255;  // exit status -1

const std::string USAGE =
    "USAGE\n jitterplay -bt <bufftime> -bs <buffsize> -if <inputfile> -of <outputfile> \n"
    "\n"
    "  -bt     set buffering time for the first packet (in milliseconds)\n"
    "  -bs     set buffer size (as number of frame slots)\n"
    "  -if     input RTP file in RTP-dump format (RTP-tools v. 1.18)\n"
    "  -of     output as raw speech\n"
    "\n";

// Printed once the four files are open and before the title is read, so a bad title still comes
// after it.
const std::string ECHO = "\n Input packet file:   in.rtp\n Output speech file:  out.raw\n";

const std::string TITLE_ECHO = "\n RTP-dump file title data \n  IP address:  10.1.2.3 \n  Port number: 5004 \n";

// Everything printed before the run for fixture::dump_start()'s title and header.
std::string echo_before_run(const std::string& input, const std::string& output) {
    return "\n Input packet file:   " + input + "\n Output speech file:  " + output + "\n" + TITLE_ECHO +
           "\n RTP-dump file header data \n"
           "  Starting time (s):  1000 \n"
           "  Starting time (us): 250 \n"
           "  Source address:     167838211 \n"
           "  Source port number: 5004 \n"
           "  Padding data      : 0 \n"
           "\n";
}

// The report of fixture::worked_example_trace() with 40 ms and 10 slots.
const std::string WORKED_EXAMPLE_REPORT =
    " Packets received:      10 \n"
    " Frames received:       10 \n"
    " Frames decoded:         9 \n"
    " Frames for output:     10 \n"
    " Delayed frames:         1  (10.00%) \n"
    " Dropped frames:         0  ( 0.00%) \n"
    "\n";

TEST(OptionValues, BufferingTimeAndSlotConversions) {
    // A millisecond is 8 ticks. A half is added and the sum cut toward zero: 0.06 gives 0.48 and
    // so 0, 0.0625 gives 0.5 and so 1, and -1 gives -7.5 and so -7, kept modulo 2^32 as
    // 0xFFFFFFF9. 536870912 ms is 2^32 ticks and wraps to 0; text without a number, a huge value
    // and nan give 0 too.
    const std::pair<const char*, std::uint32_t> times[] = {
        {"40", 320}, {"2.5", 20}, {"0.06", 0}, {"0.0625", 1}, {"abc", 0}, {"-1", 0xFFFFFFF9u},
        {" 40ms", 320}, {"-40", 0xFFFFFEC1u}, {"1e3", 8000}, {"536870912", 0}, {"1e300", 0}, {"nan", 0},
    };
    for (const auto& [text, ticks] : times) EXPECT_EQ(buffering_time_from_text(text), ticks) << text;

    // The count is kept modulo 2^16, so 65537 becomes 1 and -1 becomes 65535. Leading blanks and a
    // plus sign are accepted, and what follows the digits is ignored.
    const std::pair<const char*, std::uint16_t> slots[] = {
        {"10", 10}, {"65537", 1}, {"-1", 65535}, {"0", 0}, {"65536", 0}, {"x", 0}, {" +7z", 7},
    };
    for (const auto& [text, count] : slots) EXPECT_EQ(buffer_slots_from_text(text), count) << text;
}

TEST_F(CommandLine, WrongArgumentCountPrintsUsage) {
    // Seven and nine arguments, one on either side of the eight that four name and value pairs
    // need. The names are valid, so the count alone brings out the usage text.
    for (const auto& args : {std::vector<std::string>{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of"},
                             std::vector<std::string>{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw", "x"}}) {
        Outcome o = run(args);
        EXPECT_EQ(o.status, FAILED);
        EXPECT_EQ(o.err, USAGE);
        EXPECT_TRUE(no_files_created());
    }
}

TEST_F(CommandLine, RefusalsBeforeAnyFileIsOpened) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string size_zero = "\n Buffer size must be larger than zero! \n";
    const std::string size_large = "\n Buffer size must not exceed 32767 frame slots! \n";
    // Names stand at even positions and must match whole and in case. Sizes are judged after the
    // 16-bit wrap: 65536 is refused as zero and -1, being 65535, as too large. A missing -bs is
    // reported as a zero size, not as a missing option, while the other missing names are listed
    // in the order -bt, -if, -of.
    const Case cases[] = {
        {{"-BT", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"}, "Unknown option -BT\n"},
        {{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-btx", "out.raw"}, "Unknown option -btx\n"},
        {{"-bt=40", "-bs", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"}, "Unknown option -bt=40\n"},
        {{"-bt", "40", "-bs", "0", "-if", "in.rtp", "-of", "out.raw"}, size_zero},
        {{"-bt", "40", "-bs", "65536", "-if", "in.rtp", "-of", "out.raw"}, size_zero},
        {{"-bt", "40", "-bs", "x", "-if", "in.rtp", "-of", "out.raw"}, size_zero},
        {{"-bt", "40", "-bt", "10", "-if", "in.rtp", "-of", "out.raw"}, size_zero},
        {{"-bt", "40", "-bs", "32768", "-if", "in.rtp", "-of", "out.raw"}, size_large},
        {{"-bt", "40", "-bs", "-1", "-if", "in.rtp", "-of", "out.raw"}, size_large},
        {{"-bs", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"}, "\n Missing option(s): -bt \n"},
        {{"-bt", "40", "-bs", "10", "-bs", "5", "-of", "out.raw"}, "\n Missing option(s): -if \n"},
        {{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-if", "out.raw"}, "\n Missing option(s): -of \n"},
        {{"-bs", "4", "-bs", "10", "-bs", "2", "-bs", "1"}, "\n Missing option(s): -bt -if -of \n"},
        // A value is never taken for an option name.
        {{"-bt", "-bs", "-if", "in.rtp", "-bs", "0", "-of", "-of"}, size_zero},
    };
    // With a readable input in place, a refusal can't stem from a missing file, and a run that
    // went on by mistake would leave outputs behind.
    fixture::write_file(path("in.rtp"), fixture::dump_start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, FAILED);
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(no_files_created());
    }
}

TEST_F(CommandLine, FilesAreOpenedInOrder) {
    // Each step below clears the obstacle of the step before and sets up the next, which shows the
    // order input, speech output, RX log, DEC log. A failure must leave the files after it
    // uncreated.
    const std::vector<std::string> args{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"};
    Outcome missing_input = run(args);
    EXPECT_EQ(missing_input.status, FAILED);
    EXPECT_EQ(missing_input.err, " Error opening input file 'in.rtp' \n");
    EXPECT_TRUE(no_files_created());

    fixture::write_file(path("in.rtp"), fixture::dump_start());
    Outcome bad_output = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "no/such/dir.raw"});
    EXPECT_EQ(bad_output.status, FAILED);
    EXPECT_EQ(bad_output.err, " Error creating output file 'no/such/dir.raw' \n");
    EXPECT_FALSE(exists("rx_log.txt"));

    // A directory can't be opened for writing, so one with the log's name makes the creation fail
    // even for a user whom file permissions don't stop.
    ASSERT_EQ(mkdir(path("rx_log.txt").c_str(), 0755), 0);
    Outcome bad_rx = run(args);
    EXPECT_EQ(bad_rx.status, FAILED);
    EXPECT_EQ(bad_rx.err, " Error creating RX log file 'rx_log.txt' \n");
    EXPECT_FALSE(exists("dec_log.txt"));
    // Without this removal the RX log would fail again and the DEC log would never be tried.
    rmdir(path("rx_log.txt").c_str());

    ASSERT_EQ(mkdir(path("dec_log.txt").c_str(), 0755), 0);
    Outcome bad_dec = run(args);
    EXPECT_EQ(bad_dec.status, FAILED);
    EXPECT_EQ(bad_dec.err, " Error creating DEC log file 'dec_log.txt' \n");
}

TEST_F(CommandLine, InvalidTitleAndShortHeaderLeaveEmptyFiles) {
    const std::vector<std::string> args{"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"};
    fixture::write_file(path("in.rtp"), fixture::dump_start("#!rtpplay1.1 10.1.2.3/5004\n"));
    Outcome title = run(args);
    EXPECT_EQ(title.status, FAILED);
    EXPECT_EQ(title.err, ECHO + "\n Invalid RTP-dump file title \n");
    // The title is checked after the outputs are opened, so they exist here but hold nothing.
    EXPECT_TRUE(exists("out.raw") && exists("rx_log.txt") && exists("dec_log.txt"));
    EXPECT_EQ(read("out.raw") + read("rx_log.txt") + read("dec_log.txt"), "");

    fixture::Bytes cut = fixture::dump_start();
    // The last six bytes belong to the header that follows the title, so the title still parses
    // and is echoed before the header read fails.
    cut.resize(cut.size() - 6);
    fixture::write_file(path("in.rtp"), cut);
    Outcome header = run(args);
    EXPECT_EQ(header.status, FAILED);
    EXPECT_EQ(header.err, ECHO + TITLE_ECHO + "\n Error reading RTP-dump file header! \n");
}

TEST_F(CommandLine, TraceWithoutPacketsReportsZeros) {
    // 0xC0A80001 has its top bit set and is expected as a signed number, 3232235521 - 2^32 =
    // -1062731775, while the 16-bit padding field prints unsigned. The address in the title and
    // the one in the header are separate values and may differ.
    fixture::write_file(path("in.rtp"), fixture::dump_start("#!rtpplay1.0 10.1.2.3/5004\n", 1000, 250,
                                                            0xC0A80001u, 5004, 65535));
    Outcome o = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"});
    EXPECT_EQ(o.status, 0);
    // With no packets the percentages have a zero divisor, and they must still read 0.00.
    EXPECT_EQ(o.err, ECHO + TITLE_ECHO +
                         "\n RTP-dump file header data \n"
                         "  Starting time (s):  1000 \n"
                         "  Starting time (us): 250 \n"
                         "  Source address:     -1062731775 \n"
                         "  Source port number: 5004 \n"
                         "  Padding data      : 65535 \n"
                         "\n"
                         " Packets received:       0 \n"
                         " Frames received:        0 \n"
                         " Frames decoded:         0 \n"
                         " Frames for output:      0 \n"
                         " Delayed frames:         0  ( 0.00%) \n"
                         " Dropped frames:         0  ( 0.00%) \n"
                         "\n");
    EXPECT_EQ(read("out.raw") + read("rx_log.txt") + read("dec_log.txt"), "");
}

TEST_F(CommandLine, PairsInAnyOrderGiveTheSameRunAndReport) {
    fixture::write_file(path("in.rtp"), fixture::worked_example_trace());
    Outcome first = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"});
    // The second run writes to the same names, so the first run's files have to be read before it
    // starts.
    const std::string rx = read("rx_log.txt"), dec = read("dec_log.txt"), raw = read("out.raw");
    Outcome second = run({"-of", "out.raw", "-if", "in.rtp", "-bs", "10", "-bt", "40"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(first.err, second.err);
    EXPECT_EQ(read("rx_log.txt"), rx);
    EXPECT_EQ(read("dec_log.txt"), dec);
    EXPECT_EQ(read("out.raw"), raw);
    // Each slot is 160 samples of two bytes. The slot for which no frame was decoded is written as
    // well, so the file holds 10 slots, not 9.
    EXPECT_EQ(raw.size(), 10u * 320u);
    const std::string& report = WORKED_EXAMPLE_REPORT;
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(first.err.size(), report.size());
    EXPECT_EQ(first.err.substr(first.err.size() - report.size()), report);
}

TEST_F(CommandLine, BufferingTimeSetsTheFirstPlayoutInstant) {
    // First packet at 1000 ms (tick 8000): the first slot's instant is 8000 plus the buffering time.
    fixture::Bytes trace = fixture::dump_start();
    fixture::add_record(trace, 1000, fixture::amr_packet(0, {7}));
    fixture::write_file(path("in.rtp"), trace);
    // These are the conversions of the OptionValues test seen in a real run: -1 counts as -7 ticks
    // and moves the instant from 8000 to 7993, before the packet's own tick.
    const std::pair<const char*, int> cases[] = {
        {"0.06", 8000}, {"0.0625", 8001}, {"abc", 8000}, {"-1", 7993}, {"2.5", 8020},
    };
    for (const auto& [value, instant] : cases) {
        // 65537 slots wrap to a buffer of one, which is enough for a single frame.
        Outcome o = run({"-bt", value, "-bs", "65537", "-if", "in.rtp", "-of", "out.raw"});
        EXPECT_EQ(o.status, 0) << value;
        char line[64];
        std::snprintf(line, sizeof line, " %10d  %10d  %10d  %3d \n", instant, 8000, 0, 0);
        // The whole log is compared, so the run must have produced exactly one line.
        EXPECT_EQ(read("dec_log.txt"), line) << value;
    }
}

TEST_F(CommandLine, CleanRunPrintsExactlyTheEchoAndTheReport) {
    fixture::write_file(path("in.rtp"), fixture::worked_example_trace());
    Outcome o = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, echo_before_run("in.rtp", "out.raw") + WORKED_EXAMPLE_REPORT);
}

TEST_F(CommandLine, OutputOnAFullDiskIsReportedPerSlotAndFailsTheRun) {
    fixture::write_file(path("in.rtp"), fixture::worked_example_trace());
    // A run with a working output supplies the reference logs. The failing run has to match them,
    // which shows that lost speech changes nothing in reception or decoding.
    Outcome clean = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"});
    ASSERT_EQ(clean.status, 0);
    const std::string rx = read("rx_log.txt"), dec = read("dec_log.txt");

    // /dev/full opens normally and refuses each write with ENOSPC, so the loss shows up during the
    // run and not at set-up.
    Outcome full = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    std::string per_slot;
    // One message per slot: a failure must neither silence the later ones nor end the run.
    for (int slot = 0; slot < 10; ++slot) per_slot += std::string("\nerror writing output file: ") + std::strerror(ENOSPC) + "\n";
    EXPECT_EQ(full.err, echo_before_run("in.rtp", "/dev/full") + per_slot + WORKED_EXAMPLE_REPORT +
                            " Output lost: speech file '/dev/full' (10 of 10 slots) \n");
    EXPECT_EQ(read("rx_log.txt"), rx) << "the run went on to its end";
    EXPECT_EQ(read("dec_log.txt"), dec);
}

TEST_F(CommandLine, FailingLogsFailTheRunAfterTheReport) {
    fixture::write_file(path("in.rtp"), fixture::worked_example_trace());
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"rx_log.txt"}, "rx_log.txt"},
        {{"dec_log.txt"}, "dec_log.txt"},
        {{"rx_log.txt", "dec_log.txt"}, "rx_log.txt, dec_log.txt"},
    };
    for (const auto& [failing, named] : cases) {
        SCOPED_TRACE(named);
        // symlink refuses a name that exists, so the logs and links of the previous case go first.
        // Removing a link leaves the device behind it alone, and in the first round there is
        // nothing to remove.
        for (const char* log : {"rx_log.txt", "dec_log.txt"}) std::remove(path(log).c_str());
        for (const std::string& log : failing) ASSERT_EQ(symlink("/dev/full", path(log).c_str()), 0);
        Outcome o = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "out.raw"});
        EXPECT_EQ(o.status, 1);
        // The logs get no message during the run; one line after the report names the lost files,
        // RX before DEC.
        EXPECT_EQ(o.err, echo_before_run("in.rtp", "out.raw") + WORKED_EXAMPLE_REPORT + " Output lost: " + named +
                             " \n");
        EXPECT_EQ(read("out.raw").size(), 10u * 320u);
    }
}

TEST_F(CommandLine, RefusesOutputsThatAreTheInputOrEachOther) {
    struct Case {
        const char* what;
        std::vector<std::string> links;  // pairs: "h" or "s" (hard or symbolic), target, name
        std::string input, output, err;
    };
    const std::string in = "in.rtp";
    // Files are compared by what they are, not by how their names are spelled, and this has to
    // work for outputs that don't exist yet, such as a link pointing to a missing out.raw. Clashes
    // with the input come first: where out.raw leads to in.rtp and dec_log.txt to out.raw, the
    // message is about the input.
    const Case cases[] = {
        {"same path", {}, in, in, " Output file 'in.rtp' would overwrite the input file 'in.rtp' \n"},
        {"./ spelling", {}, in, "./in.rtp", " Output file './in.rtp' would overwrite the input file 'in.rtp' \n"},
        {"through a directory", {}, in, "../" + dir_.substr(dir_.rfind('/') + 1) + "/in.rtp",
         " Output file '../" + dir_.substr(dir_.rfind('/') + 1) + "/in.rtp' would overwrite the input file 'in.rtp' \n"},
        {"hard link", {"h", in, "hard.rtp"}, in, "hard.rtp",
         " Output file 'hard.rtp' would overwrite the input file 'in.rtp' \n"},
        {"symbolic link", {"s", in, "soft.rtp"}, in, "soft.rtp",
         " Output file 'soft.rtp' would overwrite the input file 'in.rtp' \n"},
        {"input named like the RX log", {"h", in, "rx_log.txt"}, "rx_log.txt", "out.raw",
         " RX log file 'rx_log.txt' would overwrite the input file 'rx_log.txt' \n"},
        {"input named like the DEC log", {"h", in, "dec_log.txt"}, "./dec_log.txt", "out.raw",
         " DEC log file 'dec_log.txt' would overwrite the input file './dec_log.txt' \n"},
        {"RX log a symbolic link to the input", {"s", in, "rx_log.txt"}, in, "out.raw",
         " RX log file 'rx_log.txt' would overwrite the input file 'in.rtp' \n"},
        {"output named like the DEC log", {}, in, "dec_log.txt",
         " Output file 'dec_log.txt' is also the DEC log file 'dec_log.txt' \n"},
        {"output spelled like the RX log", {}, in, "./rx_log.txt",
         " Output file './rx_log.txt' is also the RX log file 'rx_log.txt' \n"},
        {"DEC log a symbolic link to the output", {"s", "out.raw", "dec_log.txt", "s", in, "out.raw"}, in,
         "out.raw", " Output file 'out.raw' would overwrite the input file 'in.rtp' \n"},
        {"DEC log a link to an existing output", {"h", "speech.raw", "dec_log.txt"}, in, "speech.raw",
         " Output file 'speech.raw' is also the DEC log file 'dec_log.txt' \n"},
        {"the logs linked to each other", {"s", "rx_log.txt", "dec_log.txt"}, in, "out.raw",
         " RX log file 'rx_log.txt' is also the DEC log file 'dec_log.txt' \n"},
        {"RX log a dangling link to the output", {"s", "out.raw", "rx_log.txt"}, in, "out.raw",
         " Output file 'out.raw' is also the RX log file 'rx_log.txt' \n"},
    };
    const fixture::Bytes trace = fixture::worked_example_trace();
    const std::string speech = "earlier speech";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Links left by one case would change the next. The directory is made again under the same
        // name because one case spells its path through that name.
        program_run::remove_work_dir(dir_);
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        fixture::write_file(path(in), trace);
        // Stands for the result of an earlier run. It must survive a refusal, so the clash has to
        // be found before an output is opened and emptied.
        fixture::write_file(path("speech.raw"), fixture::Bytes(speech.begin(), speech.end()));
        // Each link takes three entries. The test is written as i + 2 < size because size() - 2
        // would wrap for an empty list.
        for (std::size_t i = 0; i + 2 < c.links.size(); i += 3) {
            const std::string target = c.links[i + 1], name = path(c.links[i + 2]);
            // A hard link's target is looked up from the test's own working directory and needs
            // the full path. A symbolic link stores its text, which is resolved from the link's
            // directory, so the bare name is right there.
            ASSERT_EQ(c.links[i] == "h" ? link(path(target).c_str(), name.c_str()) : symlink(target.c_str(), name.c_str()), 0);
        }
        Outcome o = run({"-bt", "40", "-bs", "10", "-if", c.input, "-of", c.output});
        EXPECT_EQ(o.status, FAILED);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(read(in), std::string(trace.begin(), trace.end())) << "the input is untouched";
        EXPECT_EQ(read("speech.raw"), speech);
        for (const char* name : {"rx_log.txt", "dec_log.txt", "out.raw"}) {
            bool linked = false;
            // Link names sit at indices 2, 5 and so on. A name the case made itself must still be
            // there, and the others must be absent.
            for (std::size_t i = 2; i < c.links.size(); i += 3) linked = linked || c.links[i] == name;
            struct stat st;
            // lstat looks at the link itself, so a dangling link counts as present. For the one to
            // out.raw this also shows that the program did not create the target through it.
            EXPECT_EQ(lstat(path(name).c_str(), &st) == 0, linked) << name << " is not created";
        }
    }
}

TEST_F(CommandLine, DevicesMayTakeSeveralStreams) {
    fixture::write_file(path("in.rtp"), fixture::worked_example_trace());
    // The logs and the speech output all lead to one device here. The rule against shared outputs
    // has to let this pass, since a device keeps no contents that one stream could overwrite for
    // another.
    for (const char* log : {"rx_log.txt", "dec_log.txt"}) ASSERT_EQ(symlink("/dev/null", path(log).c_str()), 0);
    Outcome o = run({"-bt", "40", "-bs", "10", "-if", "in.rtp", "-of", "/dev/null"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, echo_before_run("in.rtp", "/dev/null") + WORKED_EXAMPLE_REPORT);
}

}  // namespace
