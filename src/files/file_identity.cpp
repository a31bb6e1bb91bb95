/*
 * Tells whether two names lead to one file. Existing files are compared by device and inode; when
 * neither name exists yet, both are resolved to the path they would create and compared as text.
 * For such a path, resolve takes the real directory, appends the last component and follows
 * dangling links by recursion.
 */
#include "files/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

// Symbolic links followed from a path that does not exist yet.
constexpr int MAX_DANGLING_LINKS = 8;

bool resolve(const char* path, char resolved[PATH_MAX], int links_left) {
    if (realpath(path, resolved) != nullptr) return true;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    char directory[PATH_MAX];
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        // For /out.txt the slash is the first character, and a length of 1 keeps the root; for
        // /data/out.txt the length is 5, giving /data.
        const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        if (length >= sizeof directory) return false;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    char base[PATH_MAX];
    if (realpath(directory, base) == nullptr) return false;
    const std::size_t base_length = std::strlen(base);
    const std::size_t name_length = std::strlen(name);
    if (base_length + 1 + name_length >= PATH_MAX) return false;
    std::memcpy(resolved, base, base_length);
    resolved[base_length] = '/';
    std::memcpy(resolved + base_length + 1, name, name_length + 1);

    char target[PATH_MAX];
    const ssize_t target_length = readlink(resolved, target, sizeof target - 1);
    // readlink fails when there is no link to follow, and the path just built is the answer. If it
    // is still a link with no follows left, as in a loop of links, the result is false.
    if (target_length < 0 || links_left == 0) return target_length < 0;
    target[target_length] = '\0';
    char next[PATH_MAX];
    // A relative target starts at the directory that holds the link, not at the working directory.
    if (target[0] == '/') {
        std::memcpy(next, target, static_cast<std::size_t>(target_length) + 1);
    } else if (std::snprintf(next, sizeof next, "%s/%s", base, target) >= static_cast<int>(sizeof next)) {
        return false;
    }
    return resolve(next, resolved, links_left - 1);
}

}  // namespace

bool resolved_path(const char* path, char resolved[PATH_MAX]) { return resolve(path, resolved, MAX_DANGLING_LINKS); }

bool names_open_descriptor(const char* path, int descriptor) {
    struct stat named;
    struct stat opened;
    if (stat(path, &named) != 0 || fstat(descriptor, &opened) != 0) return false;
    return same_identity(named, opened);
}

bool names_open_file(const char* path, std::FILE* open_file) { return names_open_descriptor(path, fileno(open_file)); }

bool same_file(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    const bool a_exists = stat(a, &sa) == 0;
    const bool b_exists = stat(b, &sb) == 0;
    if (a_exists && b_exists) return same_identity(sa, sb);
    // A file that exists and one that does not cannot be the same.
    if (a_exists != b_exists) return false;
    char resolved_a[PATH_MAX];
    char resolved_b[PATH_MAX];
    return resolved_path(a, resolved_a) && resolved_path(b, resolved_b) &&
           std::strcmp(resolved_a, resolved_b) == 0;
}
