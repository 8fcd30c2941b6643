/* What the player starts as `qrz`: it holds back Ctrl+C and kill (SIGINT,
 * SIGTERM) and runs the game, which sits beside it. A held-back signal stays
 * pending across exec; the game lets them through once its own handlers are
 * in, so a request that comes while the dynamic loader is still mapping the
 * game's many libraries is a quit request, not the default death. Linked
 * statically: nothing is loaded before the signals are held. The command
 * line, environment and exit status are the game's own (exec keeps the
 * process). */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef QRZ_GAME_FILE
#error "QRZ_GAME_FILE names the game's program beside the launcher"
#endif

int main(int argc, char** argv) {
    (void)argc;
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, NULL);

    /* Beside the launcher itself, links followed: the game finds its
     * controller files beside its own program. */
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || (size_t)n >= sizeof path) {
        fprintf(stderr, "qrz: cannot find the folder the game was started from (/proc/self/exe: %s)\n",
                n < 0 ? strerror(errno) : "name too long");
        return 127;
    }
    path[n] = 0;
    char* slash = strrchr(path, '/');
    const size_t folder = slash ? (size_t)(slash - path) + 1 : 0;
    if (folder + sizeof QRZ_GAME_FILE > sizeof path) {
        fprintf(stderr, "qrz: the game's folder name is too long: %s\n", path);
        return 127;
    }
    memcpy(path + folder, QRZ_GAME_FILE, sizeof QRZ_GAME_FILE);
    execv(path, argv);
    const int err = errno;
    fprintf(stderr, "qrz: cannot start the game %s: %s\n", path, strerror(err));
    return err == ENOENT || err == ENOTDIR ? 127 : 126;
}
