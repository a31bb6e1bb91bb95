// How a companion command writes one of its outputs, whatever it is: a
// regular file (or one still to be created) is written to a temporary file
// beside it that replaces it only once written whole, so that a failed or
// interrupted run leaves the file as it was and two runs writing one path
// each leave a whole file; a device, a pipe or standard output ("-") is
// written directly and never replaced. An output that is one of the run's
// inputs is refused before anything is written.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct OutputProblem {
    enum Kind {
        IS_INPUT,       // the output is one of the run's inputs
        CANNOT_CREATE,  // the output cannot be opened or created
        CANNOT_WRITE,   // the output could not be written whole
    } kind;
    std::string message;  // names the file and says why
};

class OutputFile {
public:
    // The writer's block. A regular file's blocks are written by a thread
    // of the output's own while the run fills the next one; a device's or a
    // pipe's are written as they fill, and a block of this size or larger
    // written to stream() at once goes to it without a copy.
    static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 16;

    OutputFile();
    ~OutputFile();  // an output not committed: its temporary file removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens destination ("-": standard output) for writing. inputs are the
    // paths the run reads ("-": standard input); an output that is one of
    // them (same file by device and inode, however spelled) is refused.
    std::optional<OutputProblem> open(const std::string& destination, const std::vector<std::string>& inputs);

    // Where the output goes; valid once open succeeded.
    std::ostream& stream();

    // The first write that failed (its errno; 0: none so far), once what was
    // written before now has reached the file.
    int write_error();

    // Flushes what was written; a temporary file then replaces the destination
    // (keeping the permissions of the file it replaces).
    std::optional<OutputProblem> commit();

    // Gives the output up: a temporary file is removed, the destination left
    // as it was (a device or pipe keeps what was written to it).
    void discard();

    // The destination as given, for messages ("standard output" for "-").
    const std::string& name() const { return shown_; }

private:
    struct Sink;
    std::unique_ptr<Sink> sink_;
    std::string shown_;
};

// Writes bytes to destination as one OutputFile; the problem, if any.
std::optional<OutputProblem> write_output(const std::string& destination, const std::vector<std::string>& inputs,
                                          const void* bytes, std::size_t size);
