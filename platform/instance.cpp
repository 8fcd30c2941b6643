#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
void lockPath(const char* name, char* out, size_t n) {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = "/tmp";
    snprintf(out, n, "%s/%s.lock", dir, name);
}
}  // namespace

int INSTANCE_acquire(const char* name, int* handle) {
    char path[512];
    lockPath(name, path, sizeof path);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? 0 : -1;
    }
    *handle = fd;
    return 1;
}

void INSTANCE_release(int handle) {
    if (handle >= 0) close(handle);
}

bool INSTANCE_heldelsewhere(const char* name) {
    char path[512];
    lockPath(name, path, sizeof path);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}
