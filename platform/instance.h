// Named system-wide mutex stand-in: an exclusive flock on a lock file named
// after the mutex in $XDG_RUNTIME_DIR (else /tmp). The lock lives until the
// handle is closed or the process ends.
#pragma once

// Returns 1 when the lock was taken, 0 when another process holds it, -1 on error.
int INSTANCE_acquire(const char* name, int* handle);
void INSTANCE_release(int handle);
// True when another process holds the named lock (does not take it).
bool INSTANCE_heldelsewhere(const char* name);
