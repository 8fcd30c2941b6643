/*
 * Uses an exclusive flock on a per-user file so that one holder at a time owns a name.
 * INSTANCE_acquire opens and locks the file and gives the caller the descriptor, which must stay
 * open as long as the claim should last. INSTANCE_release closes it, and the system does so when
 * the process ends, so a leftover file does not block the next start.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Opens the lock file without following links and accepts only a regular file
// of this user: in a shared folder anyone may have put something at the name.
// Returns the descriptor or -errno.
int openLock(const char* path, bool create) {
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the
    // lock on.
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -errno;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -EPERM;
    }
    return fd;
}

void reportNoLock(const char* path, int error) {
    fprintf(stderr, "qrz: cannot make the single-instance lock %s (%s); a second copy of the game will not be refused\n",
            path, strerror(error));
    fflush(stderr);
}
}  // namespace

bool INSTANCE_path(const char* name, char* out, size_t size) {
    if (!name || !out || size == 0) return false;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    int length;
    if (runtime && *runtime) {
        length = snprintf(out, size, "%s/%s.lock", runtime, name);
    } else {
        const char* tmp = getenv("TMPDIR");
        if (!tmp || !*tmp) tmp = "/tmp";
        // The temporary folder is shared between users, so the user id goes into the name, as in
        // /tmp/name.1000.lock.
        length = snprintf(out, size, "%s/%s.%u.lock", tmp, name, unsigned(geteuid()));
    }
    // snprintf returns the full length without the zero, so a length equal to size means the path
    // was cut.
    return length > 0 && size_t(length) < size;
}

// Returns 1 with the lock held, 0 when another holder has it and -1 on failure; handle is written
// only for 1.
int INSTANCE_acquire(const char* name, int* handle) {
    char path[512];
    if (!INSTANCE_path(name, path, sizeof path)) {
        reportNoLock(name ? name : "", ENAMETOOLONG);
        return -1;
    }
    int fd = openLock(path, true);
    if (fd < 0) {
        reportNoLock(path, -fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        close(fd);
        if (e == EWOULDBLOCK) return 0;
        reportNoLock(path, e);
        return -1;
    }
    *handle = fd;
    return 1;
}

void INSTANCE_release(int handle) {
    if (handle >= 0) close(handle);
}

bool INSTANCE_heldelsewhere(const char* name) {
    char path[512];
    if (!INSTANCE_path(name, path, sizeof path)) return false;
    int fd = openLock(path, false);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}
