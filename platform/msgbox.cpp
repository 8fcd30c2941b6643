#include "platform/msgbox.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/interrupt.h"

extern char** environ;

namespace {
MsgBoxHook gHook = nullptr;
// Tests name the program that shows the boxes (see MSGBOX_sethelper).
std::vector<std::string> gHelper;
pid_t gLastHelper = 0;

// Set in the environment of the process that shows a box: the number of the
// process waiting for its answer.
constexpr const char* kHelperVariable = "QRZ_MSGBOX_FOR";

bool hasDisplay() {
    const char* drv = getenv("SDL_VIDEODRIVER");
    if (drv && (!strcmp(drv, "offscreen") || !strcmp(drv, "dummy"))) return false;
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

MsgBoxHook MSGBOX_sethook(MsgBoxHook hook) {
    MsgBoxHook old = gHook;
    gHook = hook;
    return old;
}

bool MSGBOX_interactive() { return !gHook && (hasDisplay() || !gHelper.empty()); }

void MSGBOX_sethelper(const char* const* argv) {
    gHelper.clear();
    for (; argv && *argv; ++argv) gHelper.emplace_back(*argv);
}

int MSGBOX_lasthelper() { return int(gLastHelper); }

namespace {
// The buttons of a style, in order; returns their count.
int buttonsOf(uint32_t style, int* ids) {
    switch (style & 0xF) {
    case MB_OKCANCEL: ids[0] = IDOK; ids[1] = IDCANCEL; return 2;
    case MB_ABORTRETRYIGNORE: ids[0] = IDABORT; ids[1] = IDRETRY; ids[2] = IDIGNORE; return 3;
    case MB_YESNOCANCEL: ids[0] = IDYES; ids[1] = IDNO; ids[2] = IDCANCEL; return 3;
    case MB_YESNO: ids[0] = IDYES; ids[1] = IDNO; return 2;
    case MB_RETRYCANCEL: ids[0] = IDRETRY; ids[1] = IDCANCEL; return 2;
    default: ids[0] = IDOK; return 1;
    }
}

const char* labelOf(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    default: return "No";
    }
}

// Index of the default button; a number past the set means the first.
int defaultIndex(uint32_t style, int count) {
    int index = int((style >> 8) & 0xF);
    return index < count ? index : 0;
}
}  // namespace

int MSGBOX_defaultanswer(uint32_t style) {
    int ids[3];
    int n = buttonsOf(style, ids);
    return ids[defaultIndex(style, n)];
}

void MSGBOX_utf16to8(const char16_t* in, char* out, int outSize) {
    int o = 0;
    if (outSize <= 0) return;
    for (; in && *in; ++in) {
        uint32_t c = *in;
        if (c >= 0xD800 && c < 0xDC00 && in[1] >= 0xDC00 && in[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
            ++in;
        }
        char buf[4];
        int n;
        if (c < 0x80) { buf[0] = char(c); n = 1; }
        else if (c < 0x800) { buf[0] = char(0xC0 | (c >> 6)); buf[1] = char(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000) { buf[0] = char(0xE0 | (c >> 12)); buf[1] = char(0x80 | ((c >> 6) & 0x3F)); buf[2] = char(0x80 | (c & 0x3F)); n = 3; }
        else { buf[0] = char(0xF0 | (c >> 18)); buf[1] = char(0x80 | ((c >> 12) & 0x3F)); buf[2] = char(0x80 | ((c >> 6) & 0x3F)); buf[3] = char(0x80 | (c & 0x3F)); n = 4; }
        if (o + n >= outSize) break;
        memcpy(out + o, buf, n);
        o += n;
    }
    out[o] = 0;
}

int MSGBOX_cancelanswer(uint32_t style, int unattendedAnswer) {
    int ids[3];
    const int n = buttonsOf(style, ids);
    for (int i = 0; i < n; ++i)
        if (ids[i] == IDCANCEL) return IDCANCEL;
    return unattendedAnswer;
}

namespace {
void report(const char* caption, const char* text) {
    fprintf(stderr, "[%s] %s\n", caption, text);
    fflush(stderr);
}

// ---- The process that shows a box ---------------------------------------------------------
// The box is shown by a process of its own: SDL's box blocks its caller until
// it is answered (and may draw it in a further child), so the game waits for
// the answer in a loop of its own that a quit request can end, and then takes
// the box's whole process group down. That process is the game's own
// executable, started again: it shows the box before anything of the game
// starts, answers on its standard output and ends.

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The request on the helper's standard input: style, caption size, text
// size (32-bit words), then the caption and the text.
constexpr uint32_t kMaxRequestText = 16384;

int showWithSdl(const char* text, const char* caption, uint32_t style) {
    int ids[3];
    const int n = buttonsOf(style, ids);
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < n; ++i) {
        buttons[i].flags = 0;
        buttons[i].buttonid = ids[i];
        buttons[i].text = labelOf(ids[i]);
    }
    buttons[defaultIndex(style, n)].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const uint32_t icon = style & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
               : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.title = caption;
    data.message = text;
    data.numbuttons = n;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    return pressed;
}

// SIGTERM (also sent when the waiting game is gone) takes the box down with
// any process SDL made for it.
void endBoxGroup(int) {
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(1);
}

void closeInheritedFiles() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}

// Runs before anything else of the program when it was started to show a box.
__attribute__((constructor(101))) void runAsBoxHelper() {
    const char* waiting = getenv(kHelperVariable);
    if (!waiting) return;
    const pid_t parent = pid_t(atol(waiting));
    unsetenv(kHelperVariable);
    closeInheritedFiles();
    signal(SIGTERM, endBoxGroup);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) endBoxGroup(0);
    uint32_t head[3];
    if (!readAll(0, head, sizeof head) || head[1] > kMaxRequestText || head[2] > kMaxRequestText) _exit(1);
    std::string caption(head[1], '\0'), text(head[2], '\0');
    if (!readAll(0, &caption[0], caption.size()) || !readAll(0, &text[0], text.size())) _exit(1);
    const int pressed = showWithSdl(text.c_str(), caption.c_str(), head[0]);
    if (pressed < 0) _exit(1);
    char answer[16];
    const int n = snprintf(answer, sizeof answer, "%d\n", pressed);
    _exit(writeAll(1, answer, size_t(n)) ? 0 : 1);
}

// Waits for a helper's process group to end, taking it down first when asked.
void endHelper(pid_t pid, bool takeDown) {
    if (takeDown) kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

enum class Shown { Answered, QuitRequested, Failed };

constexpr int kMaxHelperArguments = 32;
constexpr int kMaxHelperEnvironment = 4096;

// "QRZ_MSGBOX_FOR=<pid>" without the heap or a lock.
void formatWaiting(char* out, size_t size, pid_t pid) {
    char digits[24];
    int count = 0;
    unsigned long value = static_cast<unsigned long>(pid);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < int(sizeof digits));
    size_t o = 0;
    for (const char* p = kHelperVariable; *p && o + 1 < size; ++p) out[o++] = *p;
    if (o + 1 < size) out[o++] = '=';
    while (count > 0 && o + 1 < size) out[o++] = digits[--count];
    out[o] = 0;
}

// What the helper's process does before it becomes the helper: only system
// calls (it shares the game's memory until the exec).
[[noreturn]] __attribute__((noinline)) void becomeHelper(char** argv, char** envp, int in, int out) {
    // Every handler back to the default before any signal is let through: a
    // handler of the game must not run here.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old{};
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler != SIG_IGN || sig == SIGINT || sig == SIGTERM || sig == SIGPIPE || sig == SIGCHLD)
            sigaction(sig, &dfl, nullptr);
    }
    // A group of its own: the terminal's Ctrl+C reaches only the game, and the
    // group is taken down as one.
    if (setpgid(0, 0) != 0) _exit(127);
    // A pipe end already on its number only loses its close-on-exec mark.
    if ((in == 0 ? fcntl(0, F_SETFD, 0) : dup2(in, 0)) < 0) _exit(127);
    if ((out == 1 ? fcntl(1, F_SETFD, 0) : dup2(out, 1)) < 0) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    _exit(127);
}

// Starts the helper as posix_spawn would, without the heap (its file
// actions allocate). Returns its process number, or -1.
pid_t spawnHelper(char** argv, char** envp, int in, int out) {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = vfork();
    if (pid == 0) becomeHelper(argv, envp, in, out);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return pid;
}

// Shows the box in a helper process and waits for its answer, or for a quit
// request.
Shown showInHelper(const char* text, const char* caption, uint32_t style, int* answer) {
    int request[2], reply[2];
    if (pipe2(request, O_CLOEXEC) != 0) return Shown::Failed;
    if (pipe2(reply, O_CLOEXEC) != 0) {
        close(request[0]);
        close(request[1]);
        return Shown::Failed;
    }
    // The box after a crash is asked for by a thread the crash stopped
    // anywhere, inside the heap too (its lock held, a free list half-done):
    // from here to the answer nothing allocates.
    char* argv[kMaxHelperArguments + 1];
    int argc = 0;
    static char selfPath[] = "/proc/self/exe";
    for (std::string& a : gHelper)
        if (argc < kMaxHelperArguments) argv[argc++] = &a[0];
    if (argc == 0) argv[argc++] = selfPath;
    argv[argc] = nullptr;
    char* envp[kMaxHelperEnvironment + 2];
    int envc = 0;
    const size_t nameLength = strlen(kHelperVariable);
    for (char** e = environ; e && *e && envc < kMaxHelperEnvironment; ++e)
        if (strncmp(*e, kHelperVariable, nameLength) != 0 || (*e)[nameLength] != '=') envp[envc++] = *e;
    char waiting[64];
    formatWaiting(waiting, sizeof waiting, getpid());
    envp[envc++] = waiting;
    envp[envc] = nullptr;

    const pid_t pid = spawnHelper(argv, envp, request[0], reply[1]);
    close(request[0]);
    close(reply[1]);
    if (pid <= 0) {
        close(request[1]);
        close(reply[0]);
        return Shown::Failed;
    }
    gLastHelper = pid;

    // The request fits the pipe: the write never waits for the helper.
    const uint32_t captionSize = uint32_t(std::min<size_t>(strlen(caption), kMaxRequestText));
    const uint32_t textSize = uint32_t(std::min<size_t>(strlen(text), kMaxRequestText));
    const uint32_t head[3] = {style, captionSize, textSize};
    // A helper that ended at once must not end the game with SIGPIPE: the
    // signal is held back for this thread and any it raised is taken.
    sigset_t pipeSignal, savedMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &savedMask);
    if (writeAll(request[1], head, sizeof head) && writeAll(request[1], caption, captionSize))
        writeAll(request[1], text, textSize);
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {}
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    close(request[1]);

    char got[72];
    size_t gotSize = 0;
    Shown shown = Shown::Failed;
    for (;;) {
        if (INTERRUPT_requested()) {
            shown = Shown::QuitRequested;
            break;
        }
        pollfd p{reply[0], POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = read(reply[0], got + gotSize, sizeof got - 1 - gotSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the helper is done
        gotSize += size_t(n);
        if (gotSize > 64) break;
    }
    close(reply[0]);
    got[gotSize] = 0;
    endHelper(pid, shown == Shown::QuitRequested || gotSize == 0);
    if (shown == Shown::QuitRequested) return shown;
    // Only a button of this box is an answer.
    char* end = nullptr;
    const long pressed = strtol(got, &end, 10);
    int ids[3];
    const int n = buttonsOf(style, ids);
    for (int i = 0; i < n && end != got; ++i)
        if (ids[i] == pressed) {
            *answer = ids[i];
            return Shown::Answered;
        }
    return Shown::Failed;
}
}  // namespace

int MSGBOX_show(const char* text, const char* caption, uint32_t style, int unattendedAnswer) {
    if (!text) text = "";
    if (!caption) caption = "";
    if (gHook) return gHook(text, caption, style);
    if (!hasDisplay() && gHelper.empty()) {
        report(caption, text);
        return unattendedAnswer;
    }
    // The game is ending: the box would only hold it up.
    if (INTERRUPT_requested()) {
        report(caption, text);
        return MSGBOX_cancelanswer(style, unattendedAnswer);
    }
    int answer = unattendedAnswer;
    switch (showInHelper(text, caption, style, &answer)) {
    case Shown::Answered: return answer;
    case Shown::QuitRequested:
        report(caption, text);
        return MSGBOX_cancelanswer(style, unattendedAnswer);
    case Shown::Failed: break;
    }
    // No usable screen after all: report on stderr and answer as unattended.
    report(caption, text);
    return unattendedAnswer;
}

int MessageBoxA(const char* text, const char* caption, uint32_t style) {
    return MSGBOX_show(text, caption, style, MSGBOX_defaultanswer(style));
}

int MessageBoxW(const char16_t* text, const char16_t* caption, uint32_t style) {
    std::string t(4096, '\0'), c(512, '\0');
    MSGBOX_utf16to8(text, &t[0], int(t.size()));
    MSGBOX_utf16to8(caption, &c[0], int(c.size()));
    return MessageBoxA(t.c_str(), c.c_str(), style);
}
