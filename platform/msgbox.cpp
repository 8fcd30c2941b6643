#include "platform/msgbox.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, request[0], 0);
    posix_spawn_file_actions_adddup2(&files, reply[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own: the terminal's Ctrl+C reaches only the game, and the
    // group is taken down as one.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = gHelper;
    if (args.empty()) args = {"/proc/self/exe"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, kHelperVariable, strlen(kHelperVariable)) != 0 || (*e)[strlen(kHelperVariable)] != '=')
            envText.emplace_back(*e);
    envText.push_back(std::string(kHelperVariable) + "=" + std::to_string(getpid()));
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    close(request[0]);
    close(reply[1]);
    if (spawned != 0) {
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

    std::string got;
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
        char buf[32];
        const ssize_t n = read(reply[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the helper is done
        got.append(buf, size_t(n));
        if (got.size() > 64) break;
    }
    close(reply[0]);
    endHelper(pid, shown == Shown::QuitRequested || got.empty());
    if (shown == Shown::QuitRequested) return shown;
    // Only a button of this box is an answer.
    char* end = nullptr;
    const long pressed = strtol(got.c_str(), &end, 10);
    int ids[3];
    const int n = buttonsOf(style, ids);
    for (int i = 0; i < n && end != got.c_str(); ++i)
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
