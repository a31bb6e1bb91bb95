// Whether two names of a run's files lead to the same file, so that a run
// never overwrites its own input or writes two of its outputs into one file.
#pragma once

#include <climits>
#include <cstdio>

// True when path names the file that open_file has open (same device and
// inode: hard links, symbolic links and other spellings all count). A path
// that does not exist names no open file.
bool names_open_file(const char* path, std::FILE* open_file);

// The same for an open file descriptor (standard input, for one).
bool names_open_descriptor(const char* path, int descriptor);

// True when a and b lead to the same file: by device and inode when both
// exist, else by their resolved paths (a file that is still to be created
// resolves through its directory). Character devices, such as /dev/null,
// are never counted as shared: writing several streams to one is harmless.
bool same_file(const char* a, const char* b);

// The absolute path without symbolic links that path has, or would have once
// created: its directory resolved, then its last component; a dangling
// symbolic link leads on to the file it would create. false when even the
// directory does not resolve (creating the file would fail then).
bool resolved_path(const char* path, char resolved[PATH_MAX]);
