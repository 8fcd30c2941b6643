/* Stops a program (SIGSTOP) while the dynamic loader is still at work: named
 * in LD_AUDIT, it is loaded before the program's libraries are, and the loader
 * calls it first. Nothing of the program has run then; a test sends it a
 * signal there and lets it go on (SIGCONT). Every program started with it
 * stops, so a test names it only for the one it stops. */
#define _GNU_SOURCE
#include <link.h>
#include <signal.h>
#include <unistd.h>

unsigned int la_version(unsigned int version) {
    kill(getpid(), SIGSTOP);
    return version;
}
