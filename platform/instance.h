// Named system-wide mutex stand-in: an exclusive flock on a lock file named
// after the mutex. The file lives in $XDG_RUNTIME_DIR (private to the user);
// without one, in the temporary folder ($TMPDIR, else /tmp) with the user id in
// its name, so another user's lock there neither blocks nor breaks the check.
// The lock lives until the handle is closed or the process ends.
#pragma once
#include <cstddef>

// Returns 1 when the lock was taken, 0 when another process holds it, -1 when
// the lock cannot be made at all (said on stderr: a second copy is then not
// refused).
int INSTANCE_acquire(const char* name, int* handle);
void INSTANCE_release(int handle);
// True when another process holds the named lock (does not take it).
bool INSTANCE_heldelsewhere(const char* name);
// The lock file's path for a name (false when it does not fit).
bool INSTANCE_path(const char* name, char* out, size_t size);
