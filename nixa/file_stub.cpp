// Stand-in for the synchronous file API (see file.h): plain POSIX with the
// game's backslash separators turned into slashes.
#include "nixa/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// Maps each call of the API straight onto one POSIX call on the calling thread, ignoring
// priorities. Names pass through posixPath, and handles are file descriptors plus one, so that
// descriptor 0 does not look like a null handle; fdOf undoes this.
std::string posixPath(const char* name) {
    std::string p(name ? name : "");
    for (char& c : p) if (c == '\\') c = '/';
    return p;
}
int fdOf(FILEHANDLE f) { return int(reinterpret_cast<intptr_t>(f)) - 1; }
}  // namespace

bool FILE_open(const char* name, uint32_t flags, int32_t, FILEHANDLE* out) {
    int mode = (flags & FILEOPEN_READONLY) ? O_RDONLY : O_RDWR;
    // Creating without truncating demands a new file: the open fails if the name already exists.
    // With both flags an existing file is emptied instead.
    if (flags & FILEOPEN_CREATE) mode |= (flags & FILEOPEN_TRUNCATE) ? (O_CREAT | O_TRUNC) : (O_CREAT | O_EXCL);
    else if (flags & FILEOPEN_TRUNCATE) mode |= O_TRUNC;
    int fd = open(posixPath(name).c_str(), mode | O_CLOEXEC, 0644);
    *out = fd < 0 ? nullptr : reinterpret_cast<FILEHANDLE>(intptr_t(fd) + 1);
    return fd >= 0;
}

int32_t FILE_read(FILEHANDLE f, int32_t offset, void* buffer, int32_t size, int32_t) {
    if (!f || size <= 0) return 0;
    // The offset is passed along, so the descriptor's own position is neither used nor moved.
    ssize_t n = pread(fdOf(f), buffer, size_t(size), offset);
    return n < 0 ? 0 : int32_t(n);
}

int32_t FILE_write(FILEHANDLE f, int32_t offset, const void* buffer, int32_t size, int32_t) {
    if (!f || size <= 0) return 0;
    ssize_t n = pwrite(fdOf(f), buffer, size_t(size), offset);
    return n < 0 ? 0 : int32_t(n);
}

bool FILE_close(FILEHANDLE f, int32_t) {
    return f && close(fdOf(f)) == 0;
}

bool FILE_exists(const char* name) {
    struct stat st;
    return stat(posixPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
