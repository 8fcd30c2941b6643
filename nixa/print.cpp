/*
 * Routes formatted text from numbered channels to numbered output devices. A message is formatted
 * once, and only when its channel is on, then passed to the devices that are switched on and have
 * an output function. The channel and device tables are file-wide state, set up on first use
 * through ensureInit. When code switches or renames an entry, the matching environment list is
 * applied again afterwards and so has the last word. Fatal errors, assertions and data faults go
 * out on the alert channel, with a locked set remembering which files were already reported.
 */
#include "nixa/print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "nixa/disk.h"
#include "nixa/print_testseam.h"
#include "nixa/system.h"
#include "platform/msgbox.h"

namespace {

constexpr int kChannels = 64;
constexpr int kDevices = PRINT_DEVICECOUNT;
constexpr int kNameSize = 32;
static_assert(sizeof(PRINTDEVICESTATE::name) == kNameSize, "the test seam copies whole names");
constexpr uint32_t kOn = 1;
// Marks the slots that PRINTCH_NIXA switches together. PRINT_init clears only kOn on them, so the
// mark outlives a restart.
constexpr uint32_t kLibrary = 2;

struct Channel {
    char name[kNameSize];
    uint32_t flags;
};
struct Device {
    char name[kNameSize];
    PrintOutput out;
    uint32_t flags;
};

void consoleOutput(int, const char*) {
    // The program's own debug print: silent until the game installs its writer.
}
// Declared ahead because the device table below takes its address.
void debuggerOutput(int channel, const char* text);

// Slot order must follow the PRINTCH_ numbers, which index this table directly. The other 50 slots
// start with empty names, which name matching skips.
Channel gChannels[kChannels] = {
    {"all", kLibrary},     {"nixa", kLibrary},       {"alert", kLibrary},    {"general", kLibrary},
    {"memory", kLibrary},  {"connection", kLibrary}, {"graphics", kLibrary}, {"file", kLibrary},
    {"input", kLibrary},   {"system", kLibrary},     {"3d", kLibrary},       {"font", kLibrary},
    {"codec", kLibrary},   {"math", kLibrary},
};
// Indexed by the PRINTDEV_ numbers. Slot 0 has no output, and slots 4 to 7 stay empty until a
// caller fills them.
Device gDevices[kDevices] = {
    {"", nullptr, 0},
    {"console", consoleOutput, 0},
    {"debugger", debuggerOutput, 0},
    {"file log", PRINTFILE_print, 0},
};
bool gInitialised = false;
bool gDebugBreak = false;
int gLogFile = -1;

// Debugger line buffer. Lines longer than the buffer go out in pieces of
// kLineSize - 1 bytes; the lock keeps threads from overrunning it.
constexpr int kLineSize = 1024;
// Collects text across calls until a newline, so "ab" followed by "c\n" leaves as the one piece
// "abc\n". Text without a newline waits here.
char gLine[kLineSize];
int gLineLength = 0;
std::mutex& lineLock() {
    static std::mutex* m = new std::mutex;  // never destroyed: prints may come during exit
    return *m;
}

void debuggerOutput(int, const char* text) {
    if (!text) return;
    char piece[kLineSize];
    std::unique_lock<std::mutex> lock(lineLock());
    for (; *text; ++text) {
        gLine[gLineLength++] = *text;
        // Stopping at 1023 bytes keeps one byte of the piece free for its terminator.
        if (*text == '\n' || gLineLength == kLineSize - 1) {
            memcpy(piece, gLine, gLineLength);
            piece[gLineLength] = 0;
            gLineLength = 0;
            // The output function is replaceable and may print again, which would deadlock on this
            // non-recursive mutex if it were still held. The local copy lets other threads refill
            // gLine meanwhile.
            lock.unlock();
            PRINT_debuggeroutput(piece);
            lock.lock();
        }
    }
}

void stderrOutput(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

void ensureInit() {
    if (!gInitialised) PRINT_init();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Slot whose name shares the longest prefix with the token; ties go to the
// lower slot; -1 when nothing shares even a first letter.
template <typename Slot>
int bestMatch(const Slot* slots, int count, const char* token) {
    // Starting at length 0 with a strict comparison yields both the -1 and the lower slot on ties.
    // Among the channels "f" picks "file" over "font", while "fo" picks "font" by two letters to
    // one. Letters past the shared prefix do not count, so "memx" still selects "memory".
    int best = -1, bestLength = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = slots[i].name;
        if (!name[0]) continue;
        int n = 0;
        while (name[n] && token[n] && lower(name[n]) == lower(token[n])) ++n;
        if (n > bestLength) {
            best = i;
            bestLength = n;
        }
    }
    return best;
}

// The two group channels carry their own slots along with the rest. Channels a caller names from
// slot 14 up lack kLibrary, so only "all" or their own number reaches them.
void switchChannel(int channel, bool on) {
    auto set = [on](Channel& c) { c.flags = on ? (c.flags | kOn) : (c.flags & ~kOn); };
    if (channel == PRINTCH_ALL) {
        for (Channel& c : gChannels) set(c);
    } else if (channel == PRINTCH_NIXA) {
        for (Channel& c : gChannels)
            if (c.flags & kLibrary) set(c);
    } else if (channel > 0 && channel < kChannels) {
        set(gChannels[channel]);
    }
}

// Does no range check: the number must already be validated, come from bestMatch or be a constant.
void switchDevice(int device, bool on) {
    Device& d = gDevices[device];
    d.flags = on ? (d.flags | kOn) : (d.flags & ~kOn);
}

// Splits a name list and hands each (switch, slot) to apply.
template <typename Apply>
void parseList(const char* list, const char* separators, const char* offMarks, Apply apply,
               int (*match)(const char*)) {
    if (!list) return;
    // The list is copied because strtok_r writes into it. Anything past 255 characters is dropped.
    char copy[256];
    size_t n = 0;
    for (; list[n] && n < sizeof copy - 1; ++n) copy[n] = lower(list[n]);
    copy[n] = 0;
    char* save = nullptr;
    for (char* token = strtok_r(copy, separators, &save); token; token = strtok_r(nullptr, separators, &save)) {
        bool on = true;
        // strtok_r gives no empty tokens, so token[0] cannot be the terminator, which strchr would
        // find. A lone "-" becomes an empty name and matches no slot.
        if (strchr(offMarks, token[0])) {
            on = false;
            ++token;
        }
        int slot = match(token);
        if (slot >= 0) apply(slot, on);
    }
}

int matchChannel(const char* token) { return bestMatch(gChannels, kChannels, token); }
int matchDevice(const char* token) { return bestMatch(gDevices, kDevices, token); }

// Entries apply from left to right: "all,-memory" turns every channel on and then memory off
// again.
void parseChannels(const char* list) { parseList(list, " ,;", "-!", switchChannel, matchChannel); }
void parseDevices(const char* list) { parseList(list, " ,", "-", switchDevice, matchDevice); }

void applyChannelEnvironment() { parseChannels(getenv("PRINT_CHANNEL")); }
void applyDeviceEnvironment() { parseDevices(getenv("PRINT_DEVICE")); }

bool validDevice(int device) { return device >= 0 && device < kDevices; }
bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }

void copyName(char* to, const char* name) {
    snprintf(to, kNameSize, "%s", name ? name : "");
}

}  // namespace

PrintHook PRINT_messagehook = PRINT_fatal;
void (*PRINT_debuggeroutput)(const char* text) = stderrOutput;

void PRINT_init() {
    if (gInitialised) return;
    // Set before the enabling calls below, since they run ensureInit themselves and would
    // otherwise recurse without end.
    gInitialised = true;
    for (Channel& c : gChannels) c.flags &= ~kOn;
    for (Device& d : gDevices) d.flags &= ~kOn;
    // Slots without a built-in meaning are emptied, while devices 1 to 3 keep whatever name and
    // output they were last given.
    for (int i = 4; i < kDevices; ++i) gDevices[i] = Device{};
    for (int i = PRINTCH_MATH + 1; i < kChannels; ++i) gChannels[i] = Channel{};
    PRINT_enablechannel(PRINTCH_ALERT, true);
    PRINT_enabledevice(PRINTDEV_CONSOLE, true);
}

bool PRINT_deinit() {
    bool old = gInitialised;
    gInitialised = false;
    return old;
}

void PRINT_vprintf(int channel, const char* format, va_list args) {
    ensureInit();
    if (!validChannel(channel) || !(gChannels[channel].flags & kOn)) return;
    // A null format still sends an empty text to the devices. Longer messages are cut at 8191
    // characters.
    char text[8192] = "";
    if (format) vsnprintf(text, sizeof text, format, args);
    for (const Device& d : gDevices)
        if ((d.flags & kOn) && d.out) d.out(channel, text);
}

void PRINT_printf(int channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vprintf(channel, format, args);
    va_end(args);
}

void PRINT_alert(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vprintf(PRINTCH_ALERT, format, args);
    va_end(args);
}

void PRINT_alertmessage(const char* format, ...) {
    char text[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    // Passing the finished text through "%s" keeps percent signs in it from being read as a format
    // again.
    PRINT_printf(PRINTCH_ALERT, "%s", text);
}

void PRINT_enabledevice(int device, bool on) {
    ensureInit();
    if (!validDevice(device)) return;
    if (gDevices[device].out) switchDevice(device, on);
    // With PRINT_DEVICE set to "-console", enabling the console here switches it on and straight
    // off again.
    applyDeviceEnvironment();
}

void PRINT_setdevice(int device, const char* name, PrintOutput out) {
    ensureInit();
    if (!validDevice(device)) return;
    copyName(gDevices[device].name, name);
    gDevices[device].out = out;
    applyDeviceEnvironment();
}

bool PRINT_getdevicefortest(int device, PRINTDEVICESTATE* state) {
    ensureInit();
    if (!validDevice(device) || !state) return false;
    copyName(state->name, gDevices[device].name);
    state->out = gDevices[device].out;
    state->on = (gDevices[device].flags & kOn) != 0;
    return true;
}

void PRINT_putdevicefortest(int device, const PRINTDEVICESTATE& state) {
    ensureInit();
    if (!validDevice(device)) return;
    copyName(gDevices[device].name, state.name);
    gDevices[device].out = state.out;
    // Bypasses the environment list, so that the saved on or off state comes back exactly.
    switchDevice(device, state.on);
}

bool PRINT_isdeviceenabled(int device) {
    ensureInit();
    return validDevice(device) && (gDevices[device].flags & kOn);
}

// Reaches the device whatever its own switch or the channel's says; 0 means there was no output to
// call.
int PRINT_todevice(int device, int channel, const char* text) {
    ensureInit();
    if (!validDevice(device) || !gDevices[device].out) return 0;
    gDevices[device].out(channel, text ? text : "");
    return 1;
}

void PRINT_enablechannel(int channel, bool on) {
    ensureInit();
    switchChannel(channel, on);
    applyChannelEnvironment();
}

void PRINT_setchannel(int channel, const char* name) {
    ensureInit();
    if (!validChannel(channel)) return;
    copyName(gChannels[channel].name, name);
    applyChannelEnvironment();
}

bool PRINT_ischannelenabled(int channel) {
    ensureInit();
    return validChannel(channel) && (gChannels[channel].flags & kOn);
}

void PRINT_parsedevices(const char* list) {
    ensureInit();
    parseDevices(list);
}

void PRINT_parsechannels(const char* list) {
    ensureInit();
    parseChannels(list);
}

bool PRINTFILE_open(const char* fileName) {
    ensureInit();
    // The previous log is closed even if the new file then fails to open, which leaves no log at
    // all.
    if (gLogFile >= 0) PRINTFILE_close();
    int fd = fileName ? open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        char text[512];
        snprintf(text, sizeof text, "Failed to open %s for writing.\n", fileName ? fileName : "");
        PRINT_debuggeroutput(text);
        return false;
    }
    gLogFile = fd;
    // Registered after each successful open; a repeated run finds gLogFile at -1 and closes
    // nothing twice.
    SYS_atexit(PRINTFILE_close);
    PRINT_enabledevice(PRINTDEV_FILE, true);
    return true;
}

void PRINTFILE_print(int, const char* text) {
    size_t length = text ? strlen(text) : 0;
    ssize_t written = gLogFile >= 0 ? write(gLogFile, text, length) : -1;
    // Failures go to the debugger output and not through PRINT_printf, which could lead back into
    // this device.
    if (written < 0 || size_t(written) != length) PRINT_debuggeroutput("PRINTFILE_print: write failed.\n");
}

void PRINTFILE_close() {
    if (gLogFile >= 0) close(gLogFile);
    gLogFile = -1;
    // Switched directly, because PRINT_enabledevice would let the environment turn the device on
    // again with no file behind it.
    switchDevice(PRINTDEV_FILE, false);
}

void PRINT_warning(const char* format, ...) {
    char text[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    // With the default or a null hook a warning is fatal and does not return; a caller goes on
    // only if an installed hook returns.
    PrintHook hook = PRINT_messagehook ? PRINT_messagehook : PRINT_fatal;
    hook("%s", text);
}

void PRINT_fatal(const char* format, ...) {
    char text[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    PRINT_printf(PRINTCH_ALERT, "ERROR: %s", text);
    // A fatal error must not look like a clean exit to whoever started us.
    SYS_exitcode(1);
}

int ASSERT_failed(const char* file, int line, const char* expression) {
    if (!file) file = "";
    if (!expression) expression = "";
    PRINT_alertmessage("%s(%d) : Assertion Failed: %s\n", file, line, expression);
    char text[1024];
    snprintf(text, sizeof text,
             "Assertion Failed!\n\nFile:\t%s\nLine:\t%d\n\n\n%s is FALSE\n\n\n(Press Retry to debug the application)",
             file, line, expression);
    int answer = MessageBoxA(text, "NIXA Library",
                             MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    if (answer == IDABORT) exit(1);
    // Retry gives 1, asking the caller to break into the debugger; Ignore gives 0.
    return answer == IDRETRY ? 1 : 0;
}

namespace {
std::mutex& faultLock() {
    static std::mutex* m = new std::mutex;  // never destroyed: reports may come during exit
    return *m;
}
std::unordered_set<std::string>& faultFiles() {
    static auto* files = new std::unordered_set<std::string>;
    return *files;
}
std::string faultKey(const char* file) {
    std::string key = file ? file : "";
    // "Data/A.shp" and "data\a.shp" both become "data\a.shp" and count as one file.
    for (char& c : key) c = c == '/' ? '\\' : lower(c);
    return key;
}
}  // namespace

void PRINT_datafault(const char* file, const char* format, ...) {
    if (!file) file = "";
    {
        std::lock_guard<std::mutex> hold(faultLock());
        // The file is recorded before anything is printed, so two threads hitting the same file
        // produce one line. The lock is gone by the time the text is formatted.
        if (!faultFiles().insert(faultKey(file)).second) return;
    }
    char what[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(what, sizeof what, format, args);
        va_end(args);
    }
    size_t n = strlen(what);
    while (n && (what[n - 1] == '\n' || what[n - 1] == '\r')) what[--n] = 0;
    // The player reads the path as this system writes it.
    char shown[600];
    FILEW32_shownpath(file, shown, sizeof shown);
    const size_t named = strlen(file);
    // If the text already starts with the name, that part is swapped for the shown path: file
    // "a.shp" with "A.SHP: bad" prints the path and then ": bad". The min keeps the comparison
    // inside a text shorter than the name.
    if (named && faultKey(std::string(what, std::min(n, named)).c_str()) == faultKey(file))
        PRINT_printf(PRINTCH_ALERT, "%s%s\n", shown, what + named);
    else
        PRINT_printf(PRINTCH_ALERT, "%s: %s\n", shown, what);
}

bool PRINT_datafaultsaid(const char* file) {
    std::lock_guard<std::mutex> hold(faultLock());
    return faultFiles().count(faultKey(file ? file : "")) != 0;
}

void PRINT_forgetdatafaults() {
    std::lock_guard<std::mutex> hold(faultLock());
    faultFiles().clear();
}

void SYS_debugbreak() {
    if (gDebugBreak) raise(SIGTRAP);
}
