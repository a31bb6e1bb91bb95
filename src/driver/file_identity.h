// Whether two names of the run's files lead to the same file, so that a run
// never truncates its own input or writes two of its streams into one file.
#pragma once

#include <cstdio>

// True when path names the file that open_file has open (same device and
// inode: hard links, symbolic links and other spellings all count). A path
// that does not exist names no open file.
bool names_open_file(const char* path, std::FILE* open_file);

// True when a and b lead to the same file: by device and inode when both
// exist, else by their resolved paths (a file that is still to be created
// resolves through its directory). Character devices, such as /dev/null,
// are never counted as shared: writing several streams to one is harmless.
bool same_file(const char* a, const char* b);
