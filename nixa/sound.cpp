// The sound engine as a whole: configuration, opening and closing, the
// engine lock, tick and service hooks, the master volume, the effect units,
// the workspace allocator, the random generator and the pan table.
#include <algorithm>
#include <cstring>

#include "nixa/cpu.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"
#include "nixa/system.h"
#include "nixa/timer.h"

namespace snd {

// Sets up, runs and shuts down the sound engine around one shared state, gSnd, which is guarded by
// a lock that its holder may take again. A probe fills the configuration, validate() trims it and
// derives the voice count, and SND_open then carves voices and banks out of memory handed in by
// the caller. The open flag is set last on opening, and many calls test it first. SND_close takes
// things down in a fixed order and returns the peak use of the workspace. Volume and effect calls
// store their value and then update each active voice.
EngineLock gLock;
Engine gSnd;

void EngineLock::lock() {
    // A thread that already holds the lock only counts up, so engine calls can nest. The depth is
    // a plain count because only the holder touches it.
    if (heldByMe()) {
        ++depth_;
        return;
    }
    m_.lock();
    owner_.store(std::this_thread::get_id());
    depth_ = 1;
}

void EngineLock::unlock() {
    // An unlock from a thread that does not hold the lock is ignored.
    if (!heldByMe()) return;
    if (--depth_ == 0) {
        // The owner is cleared before the mutex is let go. The other way round, this store could
        // wipe out the id of the next holder.
        owner_.store(std::thread::id());
        m_.unlock();
    }
}

// Drops the lock however deeply it is nested and returns the depth to pass to retake(). A thread
// that holds nothing gets 0, and retake(0) does nothing, so the pair can be used without asking
// first.
int EngineLock::releaseAll() {
    if (!heldByMe()) return 0;
    const int d = depth_;
    depth_ = 0;
    owner_.store(std::thread::id());
    m_.unlock();
    return d;
}

// The calling thread must not hold the lock, since this goes straight to the mutex without the
// nesting test in lock().
void EngineLock::retake(int depth) {
    if (depth <= 0) return;
    m_.lock();
    owner_.store(std::this_thread::get_id());
    depth_ = depth;
}

// ---- Workspace ---------------------------------------------------------------------
// Header at the start, a table of {offset, size} pairs growing down from the
// end, in address order (entry 0, the lowest block, sits at the very end).

namespace {

struct WsHeader {
    // Offset from the start of the workspace to the first address after the header that is a
    // multiple of 16.
    uint32_t datastart;
    uint32_t size;
    // Kept equal to size - 8 * count: wsAlloc and wsFree change the two fields together.
    uint32_t limit;   // free-space limit: where the table begins
    uint32_t lowest;  // lowest free space seen
    uint32_t count;
    // Sum of the block sizes after rounding up to 16.
    uint32_t used;
};

uint8_t* gWs = nullptr;

WsHeader* wsHeader() { return reinterpret_cast<WsHeader*>(gWs); }
// Entry i is found from the end: in a workspace of 4096 bytes, entry 0 is at 4088 and entry 1 at
// 4080. Element 0 of the pair is the offset, element 1 the size.
uint32_t* wsEntry(uint32_t i) { return reinterpret_cast<uint32_t*>(gWs + wsHeader()->size - 8 * (i + 1)); }

uint32_t round16(uint32_t n) { return (n + 15) & ~15u; }

void wsNoteFree() {
    WsHeader* h = wsHeader();
    // Counts all free bytes, gaps between blocks included, so it can be more than the largest
    // block that would fit. To be called after used and limit have been updated.
    const uint32_t free = h->limit - h->datastart - h->used;
    if (free < h->lowest) h->lowest = free;
}

}  // namespace

void wsInit(void* memory, uint32_t size) {
    gWs = static_cast<uint8_t*>(memory);
    memset(gWs, 0, size);
    WsHeader* h = wsHeader();
    const uintptr_t base = reinterpret_cast<uintptr_t>(gWs);
    h->datastart = uint32_t(((base + sizeof(WsHeader) + 15) & ~uintptr_t(15)) - base);
    // Cut to a multiple of 8, the size of a table entry.
    h->size = size & ~7u;
    h->limit = h->size;
    h->count = 0;
    h->used = 0;
    h->lowest = h->limit > h->datastart ? h->limit - h->datastart : 0;
}

void* wsAlloc(uint32_t size) {
    // The upper bound also keeps the rounding in round16 from wrapping.
    if (!gWs || size == 0 || size > 0x40000000u) return nullptr;
    WsHeader* h = wsHeader();
    const uint32_t n = round16(size);
    // The gap above the highest block ends short of the table and of the new entry.
    const uint32_t top = (h->limit - 8) & ~15u;
    if (h->limit < h->datastart + 8) return nullptr;
    // The new entry takes the 8 bytes below the table: the highest block must
    // end short of them, whichever gap the new block goes into.
    if (h->count > 0) {
        const uint32_t* highest = wsEntry(h->count - 1);
        if (highest[0] + highest[1] > h->limit - 8) return nullptr;
    }
    uint32_t at = UINT32_MAX;
    uint32_t insert = 0;
    // Goes from the gap above the highest block down to the one before the first, and takes the
    // first that fits, at its low end. With one block at 32 of size 64, the gap from 96 is tried
    // before anything lower. The counter is signed so that the loop can end below 0.
    for (int32_t i = int32_t(h->count); i >= 0; --i) {
        const uint32_t gapStart = i == 0 ? h->datastart : round16(wsEntry(uint32_t(i - 1))[0] + wsEntry(uint32_t(i - 1))[1]);
        const uint32_t gapEnd = i == int32_t(h->count) ? top : wsEntry(uint32_t(i))[0];
        if (gapEnd > gapStart && gapEnd - gapStart >= n) {
            at = gapStart;
            insert = uint32_t(i);
            break;
        }
    }
    if (at == UINT32_MAX) return nullptr;
    // Entries from `insert` up move one place down the table.
    for (uint32_t j = h->count; j > insert; --j) {
        wsEntry(j)[0] = wsEntry(j - 1)[0];
        wsEntry(j)[1] = wsEntry(j - 1)[1];
    }
    ++h->count;
    h->limit -= 8;
    wsEntry(insert)[0] = at;
    wsEntry(insert)[1] = n;
    h->used += n;
    wsNoteFree();
    return gWs + at;
}

// A test of the address range only: the header and the table are inside it too, and it does not
// say that the address belongs to a live block.
bool wsOwns(const void* p) {
    if (!gWs || !p) return false;
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return q >= gWs && q < gWs + wsHeader()->size;
}

void wsFree(void* p) {
    if (!wsOwns(p)) return;
    WsHeader* h = wsHeader();
    const uint32_t off = uint32_t(static_cast<uint8_t*>(p) - gWs);
    for (uint32_t i = 0; i < h->count; ++i) {
        const uint32_t* e = wsEntry(i);
        // An address anywhere inside a block frees that block. An address in no block changes
        // nothing.
        if (off < e[0] || off >= e[0] + e[1]) continue;
        h->used -= e[1];
        for (uint32_t j = i; j + 1 < h->count; ++j) {
            wsEntry(j)[0] = wsEntry(j + 1)[0];
            wsEntry(j)[1] = wsEntry(j + 1)[1];
        }
        --h->count;
        h->limit += 8;
        return;
    }
}

int32_t wsPeakPercent() {
    if (!gWs) return 0;
    const WsHeader* h = wsHeader();
    if (!h->size) return 0;
    // The share of the workspace that was not free at the tightest moment, header and table
    // included. A size of 4096 with 1024 as the lowest free space gives 75.
    return int32_t((uint64_t(h->size) - h->lowest) * 100 / h->size);
}

// ---- Random numbers and shared tables ---------------------------------------------------

int32_t randomOffset(int32_t range) {
    range = std::clamp(range, 0, 65536);
    // The step runs from -16384 to 16383, so the result can reach -range but stays below +range:
    // for 100 it lies between -100 and 99.
    const int32_t step = int32_t(RAND6_next(&gSnd.random) & 0x7FFF) - 0x4000;
    return int32_t((int64_t(range) * step) >> 14);
}

namespace {

// Bends a linear share of 0 to 127 upwards while keeping both ends: 0 stays 0, 127 stays 127 and
// 64 becomes 96. A sound halfway between two speakers thus gets more than half gain on both.
int32_t curve(int32_t x) { return 2 * x - x * x / 127; }

void buildPanTable() {
    const int n = gSnd.config.outchannels;
    const uint16_t* row = gSnd.config.speakerazimuths[std::clamp(n, 1, 4) - 1];
    memset(gSnd.pan, 0, sizeof gSnd.pan);
    for (int s = 0; s < 256; ++s) {
        uint8_t* g = gSnd.pan[s];
        if (n <= 1) {
            for (int c = 0; c < 4; ++c) g[c] = 127;
            continue;
        }
        // An azimuth is a 16-bit fraction of a turn, and the table has one row for every 256 steps
        // of it.
        const int32_t a = s * 256;
        bool done = false;
        for (int i = 0; i + 1 < n && !done; ++i) {
            const int32_t f = row[i], h = row[i + 1];
            // Finds the two neighbouring speakers around the azimuth and shares the gain by
            // distance; the azimuths in the row must ascend. With speakers at 0x4000 and 0xC000,
            // step 128 is midway: both shares are 63 and both gains 95.
            if (f <= a && a <= h && h > f) {
                g[i] = uint8_t(curve((h - a) * 127 / (h - f)));
                g[i + 1] = uint8_t(curve((a - f) * 127 / (h - f)));
                done = true;
            }
        }
        if (done) continue;
        // On the arc from the last speaker round to the first.
        const int32_t f = row[n - 1], h = row[0] + 65536;
        // Azimuths below the first speaker are lifted by a full turn so that the arc across 0 can
        // be treated as a straight range. For the stereo row it runs from 49152 to 81920, step 0
        // becomes 65536, and both speakers get 95 again.
        const int32_t x = a < row[0] ? a + 65536 : a;
        if (h > f) {
            g[n - 1] = uint8_t(curve(std::clamp((h - x) * 127 / (h - f), 0, 127)));
            g[0] = uint8_t(curve(std::clamp((x - f) * 127 / (h - f), 0, 127)));
        }
    }
}

void setPlacement() {
    // Row n holds n positions on the same 65536-step turn. They are stored as signed values, so
    // 0xC000 reads as -16384, a quarter turn to the other side of 0x4000.
    int16_t(*p)[4] = gSnd.placement;
    memset(gSnd.placement, 0, sizeof gSnd.placement);
    if (gSnd.config.outchannels == 2) {
        p[2][0] = int16_t(0xC000);
        p[2][1] = int16_t(0x4000);
    } else {
        p[2][0] = int16_t(0xE000);
        p[2][1] = int16_t(0x2000);
    }
    p[3][0] = int16_t(54613);
    p[3][1] = int16_t(10922);
    p[3][2] = int16_t(0x8000);
    p[4][0] = int16_t(0xE000);
    p[4][1] = int16_t(0x2000);
    p[4][2] = int16_t(0xA000);
    p[4][3] = int16_t(0x6000);
}

// The row for n channels is n - 1, and its used values ascend, as buildPanTable needs.
const uint16_t kSpeakerRows[4][4] = {{0, 0, 0, 0}, {0x4000, 0xC000, 0, 0}, {10922, 0x8000, 54613, 0},
                                     {8192, 0x6000, 40960, 0xE000}};
const uint16_t kBufferRows[4][4] = {{0, 0, 0, 0}, {8192, 0xE000, 0, 0}, {10922, 0x8000, 54613, 0},
                                    {5461, 27306, 38229, 60074}};

void probeDefaults() {
    int32_t hw = 0;
    bool eax = false;
    gSnd.probeResult = SND_probeoutput(&hw, &eax);
    gSnd.probeHardware = hw;
    gSnd.probeEax = eax;
    gSnd.probed = true;
    const CPUINFO* cpu = CPU_getinfo();
    // Bit 1 is always set, 2 stands for SSE and 4 for 3DNow!. validate() reads bit 2.
    gSnd.cpuFlags = 1;
    if (cpu && cpu->hassse) gSnd.cpuFlags |= 2;
    if (cpu && cpu->has3dnow) gSnd.cpuFlags |= 4;

    SNDCONFIG& c = gSnd.config;
    memset(&c, 0, sizeof c);
    c.minrate = 11025;
    c.maxrate = 48000;
    c.minchannels = 1;
    // Four channels are offered only from five hardware voices up; this fits validate(), which
    // switches speaker buffers off at four or fewer.
    c.maxchannels = hw < 5 ? 2 : 4;
    c.maxsoftvoices = 128;
    c.maxhardvoices = uint8_t(hw & 0xFF);
    c.eaxavailable = eax ? 1 : 0;
    c.deviceclasscount = hw > 0 ? 3 : 1;
    c.deviceclasses[0] = 0x24;
    c.deviceclasses[1] = hw > 0 ? 0x91 : 0;
    c.deviceclasses[2] = hw > 0 ? 0x92 : 0;
    c.seed = 0;
    c.bankslots = 16;
    c.rate = 22050;
    c.softvoices = 24;
    c.hardvoices = 0;
    c.mixperiod = 10;
    c.stealequal = 1;
    c.usesse = 1;
    c.eaxwanted = c.eaxavailable;
    c.speakerbuffers = 0;
    c.resamplequality = 25;
    c.streamslots = 16;
    c.outchannels = 2;
    c.marker = 90;
    c.classcount = 1;
    c.classes[0] = 0x24;
    memcpy(c.speakerazimuths, kSpeakerRows, sizeof kSpeakerRows);
    memcpy(c.bufferazimuths, kBufferRows, sizeof kBufferRows);
}

void validate() {
    SNDCONFIG& c = gSnd.config;
    c.outchannels = uint8_t(std::clamp<int>(c.outchannels, c.minchannels, c.maxchannels));
    if (!c.speakerbuffers && c.outchannels > 2) c.outchannels = 2;
    c.rate = uint16_t(std::clamp<int>(c.rate, c.minrate, c.maxrate));
    c.softvoices = std::min(c.softvoices, c.maxsoftvoices);
    c.hardvoices = std::min(c.hardvoices, c.maxhardvoices);
    c.streamslots = std::min<uint8_t>(c.streamslots, kMaxStreams);
    if (!c.eaxavailable) c.eaxwanted = 0;
    if (c.maxhardvoices <= 4) c.speakerbuffers = 0;
    // Without speaker buffers the mixed ring holds at most two channels; the
    // check above ran before speaker buffers may have been switched off.
    if (!c.speakerbuffers && c.outchannels > 2) c.outchannels = 2;
    int soft = c.softvoices, hard = c.hardvoices;
    // Software voices have priority: the hardware count gives way when the sum is above
    // kMaxVoices.
    if (soft + hard > kMaxVoices) hard = kMaxVoices - soft;
    c.classcount = std::min<uint8_t>(c.classcount, 20);
    int kept = 0;
    gSnd.hardwareClass = gSnd.preloadedClass = gSnd.fedClass = false;
    // Packs the kept classes to the front in place; kept never passes i, so no class is
    // overwritten before it is read. Hardware classes go when there are no hardware voices, and
    // further down the hardware voices go when no hardware class is left.
    for (int i = 0; i < c.classcount; ++i) {
        const uint16_t k = c.classes[i];
        if (hard == 0 && (k & SNDCLASS_HARDWARE)) continue;
        c.classes[kept++] = k;
        if (k & SNDCLASS_HARDWARE) {
            gSnd.hardwareClass = true;
            if (k & SNDCLASS_PRELOADED) gSnd.preloadedClass = true;
            if (k & SNDCLASS_FED) gSnd.fedClass = true;
        }
    }
    for (int i = kept; i < 20; ++i) c.classes[i] = 0;
    c.classcount = uint8_t(kept);
    if (!gSnd.hardwareClass) hard = 0;
    c.hardvoices = uint8_t(hard);
    // Must follow the class loop, because hard may have been set to 0 there. SND_open sizes the
    // voice array by it.
    gSnd.voiceCount = soft + hard;
    if (c.mixperiod == 0) c.mixperiod = 1;
    if (c.mixperiod > 200) c.mixperiod = 200;
    gSnd.sse = c.usesse && (gSnd.cpuFlags & 2);
    if (!gSnd.sse) c.usesse = 0;
    mixSetQuality(c.resamplequality);
}

uint32_t serviceTask(int32_t, int32_t) {
    SND_servicehooks();
    return 0;
}

void closeAtExit() { SND_close(); }

bool gServiceStarted = false;

bool addHook(void (**table)(), int& count, void (*fn)()) {
    // Adding a hook twice succeeds without a second entry, so it still runs once per pass and one
    // removal is enough.
    for (int i = 0; i < count; ++i)
        if (table[i] == fn) return true;
    if (count >= kMaxHooks) return false;
    table[count++] = fn;
    return true;
}

void removeHook(void (**table)(), int& count, void (*fn)()) {
    for (int i = 0; i < count; ++i) {
        if (table[i] != fn) continue;
        // Closes the gap by shifting, so the other hooks keep their order.
        for (int j = i; j + 1 < count; ++j) table[j] = table[j + 1];
        table[--count] = nullptr;
        return;
    }
}

}  // namespace

bool addServiceHook(void (*fn)()) {
    LockGuard g;
    // SND_open empties the hook tables, so a hook has to be added after the engine is open.
    return addHook(gSnd.serviceHooks, gSnd.serviceHookCount, fn);
}

void removeServiceHook(void (*fn)()) {
    LockGuard g;
    removeHook(gSnd.serviceHooks, gSnd.serviceHookCount, fn);
}

}  // namespace snd

using namespace snd;

int32_t SND_getconfig(SNDCONFIG* config) {
    // The probe runs at the first request, and its result is returned on this and later calls. A
    // null pointer is allowed and just yields that result.
    if (!gSnd.probed) probeDefaults();
    if (config) *config = gSnd.config;
    return gSnd.probeResult;
}

int32_t SND_setconfig(const SNDCONFIG* config) {
    if (!config) return SNDERR_BADHANDLE;
    if (!gSnd.probed) probeDefaults();
    // While the engine is open only the resampling quality can change. The other settings have
    // already fixed the sizes of the voice and bank arrays and of the device.
    if (gSnd.open.load()) {
        LockGuard g;
        gSnd.config.resamplequality = config->resamplequality;
        mixSetQuality(config->resamplequality);
        return 0;
    }
    // Only the part of the structure from reserved3 to its end is taken from the caller. The
    // limits found by the probe come before it and cannot be overwritten this way.
    const size_t settable = offsetof(SNDCONFIG, reserved3);
    memcpy(reinterpret_cast<uint8_t*>(&gSnd.config) + settable, reinterpret_cast<const uint8_t*>(config) + settable,
           sizeof(SNDCONFIG) - settable);
    validate();
    return 0;
}

int32_t SND_open(void* workspace, int32_t size) {
    if (gSnd.open.load()) return 0;
    if (!workspace || size < 4096) return SNDERR_NOFREE;
    LockGuard g;
    wsInit(workspace, uint32_t(size));
    // No voices means that no configuration has been through validate() yet, so the defaults are
    // sent through SND_setconfig to have the voice count worked out.
    if (gSnd.voiceCount == 0) {
        SNDCONFIG c;
        const int32_t probe = SND_getconfig(&c);
        if (probe < 0) return probe;
        SND_setconfig(&c);
    }
    RAND6_seed(&gSnd.random, gSnd.config.seed);
    gSnd.voices = static_cast<Voice*>(wsAlloc(uint32_t(sizeof(Voice) * size_t(gSnd.voiceCount))));
    gSnd.bankSlots = gSnd.config.bankslots;
    // At least one bank is allocated, because wsAlloc refuses a size of 0.
    gSnd.banks = static_cast<Bank*>(wsAlloc(uint32_t(sizeof(Bank) * std::max(1, gSnd.bankSlots))));
    if (!gSnd.voices || !gSnd.banks) return SNDERR_NOFREE;
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        memset(&v, 0, sizeof v);
        // After the zero fill these fields need -1: a handle below 0 marks a voice as unused, and
        // the volume and effect loops skip it.
        v.handle = -1;
        v.first = -1;
        v.stream = -1;
        v.bank = -1;
        // The index alone decides the kind of a voice: software voices come first and hardware
        // voices follow.
        v.ops = i < gSnd.config.softvoices ? &gSoftwareOps : &gHardwareOps;
    }
    memset(gSnd.banks, 0, sizeof(Bank) * size_t(std::max(1, gSnd.bankSlots)));
    gSnd.tick = 0;
    gSnd.master = 127;
    gSnd.tickHookCount = gSnd.serviceHookCount = 0;
    memset(gSnd.tickHooks, 0, sizeof gSnd.tickHooks);
    memset(gSnd.serviceHooks, 0, sizeof gSnd.serviceHooks);
    gSnd.serial = 0;
    gSnd.groupCounter = 0;
    memset(gSnd.units, 0, sizeof gSnd.units);
    setPlacement();
    buildPanTable();
    // Comes after voices, banks, hooks and the pan table are ready. On failure the workspace is
    // let go and the open flag stays clear, so SND_open can be tried again.
    const int32_t result = SND_opendevice();
    if (result < 0) {
        SND_closedevice();
        gWs = nullptr;
        gSnd.voices = nullptr;
        gSnd.banks = nullptr;
        return result;
    }
    gSnd.open.store(true);
    return 0;
}

int32_t SND_close() {
    if (!gSnd.open.load()) return SNDERR_NOTOPENCLOSE;
    // Has to come while the open flag is still set, as SND_seteffect does nothing on a closed
    // engine.
    SND_seteffect(0, 0, 0, -1, -1);
    closeAllStreams();
    SND_stopall();
    {
        LockGuard g;
        unloadAllBanks();
    }
    // Stops the mixer thread: not under the lock (the stop lets go of a
    // caller's hold while it waits).
    SND_closedevice();
    LockGuard g;
    captureClose();
    wsFree(gSnd.voices);
    wsFree(gSnd.banks);
    gSnd.voices = nullptr;
    gSnd.banks = nullptr;
    // Read before gWs is cleared; without a workspace the result would be 0. Freeing the blocks
    // first does not alter it, since the lowest free space is never raised again.
    const int32_t peak = wsPeakPercent();
    gSnd.open.store(false);
    gWs = nullptr;
    return peak;
}

int32_t SND_isopen() { return gSnd.open.load() ? 1 : 0; }

int32_t SND_lock() {
    gLock.lock();
    return 0;
}

int32_t SND_unlock() {
    gLock.unlock();
    return 0;
}

int32_t SND_startservice() {
    // The flag is never cleared, so the task and the exit handler are registered once even if the
    // engine is opened and closed several times. While it is closed, SND_servicehooks returns at
    // once.
    if (!gServiceStarted) {
        gServiceStarted = true;
        SYNCTASK_add(serviceTask, 0, 1);
        SYS_atexit(closeAtExit);
    }
    return 0;
}

int32_t SND_servicehooks() {
    if (!gSnd.open.load()) return 0;
    LockGuard g;
    // A hook may remove itself: walk a copy.
    void (*hooks[kMaxHooks])();
    const int n = gSnd.serviceHookCount;
    memcpy(hooks, gSnd.serviceHooks, sizeof hooks);
    // Hooks run with the engine lock held. Because of the copy, a hook that an earlier one has
    // just removed still runs in this pass, and one just added waits for the next.
    for (int i = 0; i < n; ++i)
        if (hooks[i]) hooks[i]();
    return 0;
}

int32_t SND_addtickhook(void (*hook)()) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!hook) return SNDERR_BADHANDLE;
    LockGuard g;
    return addHook(gSnd.tickHooks, gSnd.tickHookCount, hook) ? 0 : SNDERR_NOFREE;
}

int32_t SND_removetickhook(void (*hook)()) {
    LockGuard g;
    removeHook(gSnd.tickHooks, gSnd.tickHookCount, hook);
    return 0;
}

int32_t SND_setmastervolume(int32_t volume) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    gSnd.master = uint8_t(std::clamp(volume, 0, 127));
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        // Idle voices are passed over; the new master volume is already stored for when they are
        // used.
        if (v.state != 1 || v.handle < 0) continue;
        computeVolume(v);
        applyVolume(i);
    }
    return 0;
}

int32_t SND_outputlatency() {
    if (!gSnd.open.load()) return 0;
    LockGuard g;
    return int32_t(outputLatency());
}

int32_t SND_seteffect(int32_t select, int32_t level, int32_t kind, intptr_t parameter1, int32_t parameter2) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if ((select & 7) != 0) return 0;  // only unit 0 exists
    // Bits 0x1F8 choose the side, and none of them set means both. 0x10 addresses the software
    // unit and 0x180 the hardware one, so 0 sets both, 0x10 the first and 0x80 the second.
    const bool any = (select & 0x1F8) == 0;
    const bool software = any || (select & 0x10);
    const bool hardware = any || (select & 0x180);
    {
        LockGuard g;
        if (software) {
            gSnd.units[0].kind = uint16_t(kind);
            gSnd.units[0].parameter1 = parameter1;
            gSnd.units[0].parameter2 = parameter2;
            reverbSetup(kind, parameter1, parameter2);
        }
        if (hardware) {
            gSnd.units[1].kind = uint16_t(kind);
            gSnd.units[1].parameter1 = parameter1;
            gSnd.units[1].parameter2 = parameter2;
            SND_seteaxreverb(kind, int32_t(parameter1), parameter2);
        }
    }
    // Kind 0 switches the effect off by forcing the level to 0. The level is set last, when the
    // unit already has its new kind and parameters.
    return SND_seteffectenable(select, kind ? level : 0);
}

int32_t SND_seteffectenable(int32_t select, int32_t level) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    const bool any = (select & 0x1F8) == 0;
    LockGuard g;
    const uint8_t l = uint8_t(std::clamp(level, 0, 127));
    if (any || (select & 0x10)) gSnd.units[0].level = l;
    if (any || (select & 0x180)) gSnd.units[1].level = l;
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        if (v.state != 1 || v.handle < 0) continue;
        // A send depends on the level of its unit, so active voices need it worked out anew and
        // then passed on.
        computeSend(v, 0);
        applySend(i, 0);
    }
    return 0;
}

// ---- Test seam ---------------------------------------------------------------------------

void SNDTEST_forgetconfig() {
    // Refused while open, as the voice array in use is sized by these values. Afterwards the next
    // request probes again, and the voice count of 0 makes SND_open load the defaults.
    if (gSnd.open.load()) return;
    gSnd.probed = false;
    gSnd.voiceCount = 0;
    memset(&gSnd.config, 0, sizeof gSnd.config);
}

int32_t SNDTEST_servicestarted() { return gServiceStarted ? 1 : 0; }

void* SNDTEST_wsalloc(uint32_t size) { return wsAlloc(size); }
void SNDTEST_wsfree(void* p) { wsFree(p); }
void SNDTEST_wsinit(void* memory, uint32_t size) { wsInit(memory, size); }
void SNDTEST_wsdetach() {
    if (!gSnd.open.load()) gWs = nullptr;
}

uint8_t SNDTEST_pangain(int azimuthStep, int bus) {
    // Keeps the lookup inside the table of 256 steps by 4 outputs; anything else reads as gain 0.
    if (azimuthStep < 0 || azimuthStep > 255 || bus < 0 || bus > 3) return 0;
    return gSnd.pan[azimuthStep][bus];
}

int32_t SNDTEST_voicecount() { return gSnd.voiceCount; }
