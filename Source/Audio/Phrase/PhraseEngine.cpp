// The phrase engine's entry points: lifecycle, registration, the queue of
// requests and the choice of the row to play.
#include <cstring>

#include "Source/Audio/Phrase/PhraseState.h"
#include "Source/Audio/Phrase/PhraseTestSeam.h"

namespace phrase {

// Keeps the queue of requests and decides which of them is built and played. Queue looks up the
// event, claims one of the rows and links a continuation behind its channel's last row;
// SPEECH_service then chooses a primary row, clears the ones it supersedes, builds its chain and
// plays it, while SPEECH_commit goes straight to the last primary. It all works on the one State
// below, which SPEECH_init resets, so the bank table, event files and hooks have to be given after
// that call. Banks need the table to be set first.
State g;

uint32_t Now() { return g.host.tick ? g.host.tick() : 0; }

// A draw below n. Widened so a large range cannot overflow the product.
uint32_t Draw(uint32_t n) { return uint32_t((uint64_t(n) * (RAND6_next(&g.random) >> 16)) >> 16); }

namespace {

// The age of value c among the last `window` history entries of key k; -1
// when it is not among them.
int32_t HistoryAge(int32_t c, int32_t key, int32_t window) {
    // Only entries of the same key count against the window, so picks made under other keys do not
    // shorten it.
    int32_t seen = 0;
    int32_t pos = g.historyPos;
    for (int32_t i = 0; i < kHistory + 1 && seen < window; ++i) {
        const HistoryEntry& e = g.history[pos];
        if (e.key == int16_t(key)) {
            if (e.value == int16_t(c)) return seen;
            ++seen;
        }
        pos = pos == 0 ? kHistory - 1 : pos - 1;
    }
    return -1;
}

}  // namespace

// Draws a number from 0 to n - 1 that was not picked recently under the same key, or the least
// recent of 32 draws when all were. The window is half of n, at most 10, so that values remain
// outside it: 3 for n = 6. An n of 0 or less gives 0 and leaves no history entry.
int32_t Pick(int32_t n, int32_t key) {
    if (n <= 0) return 0;
    const int32_t window = n / 2 < 10 ? n / 2 : 10;
    int32_t best = int32_t(Draw(uint32_t(n)));
    int32_t bestAge = -1;
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t c = int32_t(Draw(uint32_t(n)));
        const int32_t age = HistoryAge(c, key, window);
        if (age < 0) {
            best = c;
            break;
        }
        if (age > bestAge) {
            best = c;
            bestAge = age;
        }
    }
    g.historyPos = (g.historyPos + 1) % kHistory;
    g.history[g.historyPos] = HistoryEntry{int16_t(best), int16_t(key)};
    return best;
}

bool FindEvent(int32_t id, const Registered** entry, const uint8_t** record) {
    // The id 0x02030005 means bank 2, group 3, number 5.
    const uint32_t bank = uint32_t(id) >> 24, group = (uint32_t(id) >> 16) & 0xFF, number = uint32_t(id) & 0xFFFF;
    for (const Registered& r : g.registry) {
        if (!r.file || r.file[8] != bank || r.file[9] != group) continue;
        const int32_t count = int32_t(le::U16(r.file + 16));
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* rec = r.file + le::U16(r.file + 24 + 2 * i) * 4;
            if (EventNumber(rec) == number) {
                *entry = &r;
                *record = rec;
                return true;
            }
        }
        // Registration admits one file per bank and group, so no other can hold the event.
        return false;
    }
    return false;
}

// Drops a primary row together with the continuations linked behind it. A continuation row alone
// is refused; queued counts primaries only.
void Cancel(int32_t row) {
    if (row < 0 || row >= SPEECH_ROWS) return;
    Row& r = g.rows[row];
    if (!r.active || r.continuation || r.channel >= SPEECH_CHANNELS) return;
    r.active = 0;
    Channel& ch = g.channels[r.channel];
    // Cleared marks keep a later continuation from being linked to a dead row.
    if (ch.lastPrimary == row) ch.lastPrimary = -1;
    if (ch.lastRow == row) ch.lastRow = -1;
    int32_t next = r.next;
    for (int32_t steps = 0; steps < SPEECH_ROWS && next >= 0 && next < SPEECH_ROWS; ++steps) {
        Row& c = g.rows[next];
        if (!c.active || !c.continuation) break;
        c.active = 0;
        if (ch.lastRow == next) ch.lastRow = -1;
        next = c.next;
    }
    ch.queued = ch.queued > 0 ? ch.queued - 1 : 0;
}

// Resets only the counters; Append overwrites the old entries. Channel -1 lets any channel start
// the next build.
void ClearBuild() {
    g.buildChannel = -1;
    g.buildItems = 0;
    g.buildSegments = 0;
}

namespace {

bool Ready() { return g.ready == kReady; }
bool ValidRow(int32_t r) { return r >= 0 && r < SPEECH_ROWS; }

void ResetQueue() {
    for (Row& r : g.rows) {
        r = Row{};
        r.channel = 0xFF;
        r.next = -1;
    }
    for (Channel& c : g.channels) {
        c.queued = 0;
        c.lastRow = c.lastPrimary = -1;
        c.repeatId = -1;
        c.repeatCount = 0;
    }
    g.brief = 0;
    g.sequence = 0;
}

bool Primary(const Row& r) { return r.active && !r.continuation; }

// Finds a row for a new request: a free one, else an expired primary of any channel, else a
// primary of the same channel whose priority is no higher. Rows are taken in index order, not by
// age, and the replaced one goes with its chain. -1 means that nothing may give way.
int32_t FindRow(uint32_t priority, int32_t channel, bool continuation) {
    for (int32_t i = 0; i < SPEECH_ROWS; ++i)
        if (!g.rows[i].active) return i;
    // A continuation must not push out the primary it belongs to.
    const int32_t kept = continuation ? g.channels[channel].lastPrimary : -1;
    const uint32_t now = Now();
    for (int32_t i = 0; i < SPEECH_ROWS; ++i) {
        const Row& r = g.rows[i];
        if (i == kept || !Primary(r)) continue;
        const uint32_t expiry = EventExpiry(r.event);
        // Unsigned subtraction gives the right age across a wrap of the counter: from 0xFFFFFFF0
        // to 0x10 is 32. An expiry of 0 never runs out.
        if (expiry && now - uint32_t(r.tick) > expiry) {
            Cancel(i);
            return i;
        }
    }
    for (int32_t i = 0; i < SPEECH_ROWS; ++i) {
        const Row& r = g.rows[i];
        if (i == kept || !Primary(r) || r.channel != channel) continue;
        if (EventPriority(r.event) <= priority) {
            Cancel(i);
            return i;
        }
    }
    return -1;
}

int32_t Queue(const SPEECHREQUEST* request) {
    const Registered* entry;
    const uint8_t* record;
    if (!FindEvent(request->id, &entry, &record)) return 0;
    const int32_t channel = entry->channel;
    Channel& ch = g.channels[channel];
    const bool continuation = (EventFlags(record) & EF_CONTINUATION) != 0;
    uint32_t priority;
    if (continuation) {
        if (!ValidRow(ch.lastRow) || !ValidRow(ch.lastPrimary)) return 0;
        priority = EventPriority(g.rows[ch.lastPrimary].event);
    } else {
        // Draws run from 0 to 99, so a chance of 99 or more never loses. Continuations skip the
        // draw and borrow their primary's priority.
        if (Pick(100, -1) > EventChance(record)) return 0;
        priority = EventPriority(record);
    }
    const int32_t row = FindRow(priority, channel, continuation);
    if (row < 0) {
        // With no room for the continuation its whole phrase is dropped, so it is not spoken
        // without its end.
        if (continuation) Cancel(ch.lastPrimary);
        return 0;
    }
    const uint32_t now = Now();
    // Orders requests queued within one tick; a new tick starts again at 0.
    g.sequence = now == g.lastQueueTick ? g.sequence + 1 : 0;
    g.lastQueueTick = now;
    Row& r = g.rows[row];
    r.tick = int32_t(now);
    r.sequence = int16_t(g.sequence);
    r.channel = uint8_t(channel);
    r.continuation = continuation ? 1 : 0;
    r.next = -1;
    r.event = record;
    r.file = entry->file;
    r.request = *request;
    if (continuation) {
        if (ValidRow(ch.lastRow)) g.rows[ch.lastRow].next = int16_t(row);
    } else {
        ++ch.queued;
        ch.lastPrimary = row;
    }
    ch.lastRow = row;
    r.active = 1;
    return 1;
}

// Whether an event number is in the follow list of the channel's last event.
bool Follows(const uint8_t* follow, uint32_t number) {
    const int32_t count = follow[0];
    for (int32_t i = 0; i < count; ++i)
        if (le::U16(follow + 2 + 2 * i) == number) return true;
    return false;
}

// Picks the primary row to play next. When the channel's last event has a follow list, a first
// pass looks only at events on it, so these win even over higher priorities; the second pass takes
// any. Within a pass the higher priority wins, then the newer request: at equal priority tick 120
// beats tick 100.
int32_t Choose(int32_t channel) {
    Channel& ch = g.channels[channel];
    const uint8_t* follow = nullptr;
    if (ch.repeatId != -1) {
        const Registered* entry;
        const uint8_t* record;
        if (FindEvent(ch.repeatId, &entry, &record)) {
            const EventLayout e = LayOutEvent(record);
            if (e.follow >= 0) follow = record + e.follow;
        }
    }
    // The offset shifts ages here only; FindRow judges expiry without it.
    const uint32_t now = Now() + uint32_t(g.timeOffset);
    for (int32_t pass = follow ? 0 : 1; pass < 2; ++pass) {
        int32_t best = -1;
        for (int32_t i = 0; i < SPEECH_ROWS; ++i) {
            const Row& r = g.rows[i];
            if (!Primary(r) || r.channel != channel) continue;
            const uint32_t expiry = EventExpiry(r.event), age = now - uint32_t(r.tick);
            if (expiry && age > expiry) {
                Cancel(i);
                continue;
            }
            // Passed over but left queued, so it can still play if the mode changes before it
            // expires.
            if (ch.mode == 1 && (EventFlags(r.event) & EF_LIMITED) && EventPriority(r.event) < le::U16(r.file + 22))
                continue;
            if (pass == 0 && !Follows(follow, EventNumber(r.event))) continue;
            if (best >= 0) {
                const Row& b = g.rows[best];
                const uint32_t p = EventPriority(r.event), bp = EventPriority(b.event);
                const uint32_t bestAge = now - uint32_t(b.tick);
                if (p < bp) continue;
                if (p == bp) {
                    if (age > bestAge) continue;
                    if (age == bestAge && r.sequence <= b.sequence) continue;
                }
            }
            best = i;
        }
        if (best >= 0) return best;
    }
    return -1;
}

// Queued before the other row: an earlier tick, or the same tick and a smaller sequence number.
bool Before(const Row& a, const Row& b) {
    // The signed difference keeps the order across a wrap: 0xFFFFFFF0 comes before 0x10, as it is
    // 32 behind.
    return int32_t(uint32_t(a.tick) - uint32_t(b.tick)) < 0 || (a.tick == b.tick && a.sequence < b.sequence);
}

// Clears the channel's older primaries, except those marked EF_SURVIVES. A newer one with a chance
// of 100 stays and sets g.brief, which raises the mode BuildRequest works in, so this has to run
// before BuildChain.
void Supersede(int32_t winner) {
    const Row& w = g.rows[winner];
    g.brief = 0;
    for (int32_t i = 0; i < SPEECH_ROWS; ++i) {
        const Row& r = g.rows[i];
        if (i == winner || !Primary(r) || r.channel != w.channel) continue;
        if (Before(r, w)) {
            if (!(EventFlags(r.event) & EF_SURVIVES)) Cancel(i);
        } else if (EventChance(r.event) == 100) {
            g.brief = 1;
        }
    }
}

// Builds a primary row and then its chain, until one build fails.
void BuildChain(int32_t channel, int32_t row) {
    ClearBuild();
    int32_t at = row;
    for (int32_t steps = 0; steps < SPEECH_ROWS && ValidRow(at); ++steps) {
        const Row& r = g.rows[at];
        if (!r.active || (at != row && !r.continuation)) break;
        if (!BuildRow(channel, r)) break;
        at = r.next;
    }
}

// Holds its word at 1 for as long as it lives, so each return path clears it. Queue and service
// have separate words: a callback may queue requests while a channel is served, but a nested
// service or commit returns 0.
struct Guard {
    explicit Guard(int32_t& w) : word(w) { word = 1; }
    ~Guard() { word = 0; }
    int32_t& word;
};

}  // namespace
}  // namespace phrase

using namespace phrase;

// Stays set after SPEECH_shutdown; calls then return 0, since SPEECH_queue tests Ready.
SPEECHQUEUEFN SPEECH_request = nullptr;

namespace {
// Forgets the hooks, the bank table and the event files.
void Forget() {
    g.stream = nullptr;
    g.condition = nullptr;
    g.notify = nullptr;
    g.permission = nullptr;
    g.alternate = nullptr;
    // Host operations are cleared as well, so they have to be filled in after SPEECH_init.
    g.host = SPEECHHOSTOPS{};
    g.banks = nullptr;
    g.bankCount = 0;
    for (Registered& r : g.registry) r = Registered{};
}
}  // namespace

int32_t SPEECH_init(SPEECHSTREAMFN stream, int32_t voiceSeed, int32_t bytesPer100ms) {
    Forget();
    g.stream = stream;
    g.voiceSeed = voiceSeed;
    g.bytesPer100ms = bytesPer100ms;
    SPEECH_request = SPEECH_queuev;
    RAND6_seed(&g.random, uint32_t(voiceSeed) * 65537u);
    for (HistoryEntry& h : g.history) h = HistoryEntry{-1, -1};
    g.historyPos = 0;
    ClearBuild();
    g.memoGroup = -1;
    g.memoMask = 0;
    g.timeOffset = 0;
    ResetQueue();
    g.lastQueueTick = 0;
    g.queueGuard = g.serviceGuard = 0;
    g.ready = kReady;
    return 1;
}

// Rows and the build stay as they are; SPEECH_init resets them before they are read again.
void SPEECH_shutdown() {
    if (!Ready()) return;
    g.ready = 0;
    Forget();
}

SPEECHHOSTOPS* SPEECH_hostops() { return &g.host; }

int32_t SPEECH_banktablesize(int32_t n) {
    if (n <= 0 || n > 0x10000) return 0;
    return n * int32_t(sizeof(SPEECHBANKENTRY));
}

void SPEECH_setbanktable(int32_t n, void* memory) {
    if (!Ready()) return;
    if (n <= 0 || n > 0x10000 || !memory) {
        g.banks = nullptr;
        g.bankCount = 0;
        return;
    }
    g.banks = static_cast<SPEECHBANKENTRY*>(memory);
    g.bankCount = n;
    std::memset(memory, 0, size_t(n) * sizeof(SPEECHBANKENTRY));
}

namespace {
// Enables the segments of partition p (those whose index is p modulo the count).
void EnablePartition(uint8_t* h, const BankLayout& b, uint32_t seed) {
    // For a count of 4, seed 6 gives partition 2: segments 2, 6, 10 and so on. A count of 0 leaves
    // the bits alone.
    const int32_t count = h[b.partitionCount];
    if (count == 0) return;
    const int32_t p = int32_t(seed % uint32_t(count));
    for (int32_t s = p; s < b.segments; s += count) h[b.partitionBits + s / 8] |= uint8_t(1u << (s & 7));
}
}  // namespace

int32_t SPEECH_registerbank(void* header, int32_t size) {
    if (!Ready() || !g.banks) return -1;
    uint8_t* h = static_cast<uint8_t*>(header);
    if (!CheckBank(h, size)) return -1;
    const BankLayout b = LayOutBank(h);
    // Only an unplayed history is accepted: position 0 and all slots 0xFF. The test comes before
    // any change, so a refused header is left as it was.
    if (b.history > 0) {
        if (h[b.historyPos] != 0) return -1;
        for (int32_t i = 0; i < b.history; ++i)
            if (h[b.historyPos + 1 + i] != 0xFF) return -1;
    }
    for (int32_t i = 0; i < g.bankCount; ++i) {
        if (g.banks[i].header) continue;
        g.banks[i] = SPEECHBANKENTRY{h, size, 0};
        if (b.partition) EnablePartition(h, b, uint32_t(g.voiceSeed));
        return i;
    }
    return -1;
}

void* SPEECH_getbank(int32_t handle) {
    if (!Ready() || !g.banks || handle < 0 || handle >= g.bankCount) return nullptr;
    return g.banks[handle].header;
}

// Frees the table entry only; the header keeps its history and partition changes.
void SPEECH_releasebank(int32_t handle) {
    if (!Ready() || !g.banks || handle < 0 || handle >= g.bankCount) return;
    g.banks[handle] = SPEECHBANKENTRY{};
}

int32_t SPEECH_registerevents(const void* file, int32_t size, int32_t channel) {
    if (!Ready() || channel < 0 || channel >= SPEECH_CHANNELS) return 0;
    const uint8_t* f = static_cast<const uint8_t*>(file);
    if (!CheckEvents(f, size)) return 0;
    // FindEvent stops at the first file with this bank and group, so a second would never be
    // reached.
    for (const Registered& r : g.registry)
        if (r.file && r.file[8] == f[8] && r.file[9] == f[9]) return 0;
    for (Registered& r : g.registry) {
        if (r.file) continue;
        r = Registered{f, size, channel};
        return 1;
    }
    return 0;
}

int32_t SPEECH_unregisterevents(const void* file, int32_t channel) {
    if (!Ready()) return 0;
    for (Registered& r : g.registry) {
        if (r.file && r.file == file && r.channel == channel) {
            r = Registered{};
            // The caller may free the file now: nothing queued or built may
            // point into it any more.
            for (int32_t i = 0; i < SPEECH_ROWS; ++i)
                if (g.rows[i].active && g.rows[i].file == file) Cancel(i);
            // Cancel turns down continuation rows, so those from this file under another file's
            // primary are removed here.
            for (Row& row : g.rows)
                if (row.file == file) row.active = 0;
            // One item from the file empties the whole build; this also sets buildItems to 0 and
            // so ends the loop.
            for (int32_t i = 0; i < g.buildItems; ++i)
                if (g.items[i].file == file) ClearBuild();
            return 1;
        }
    }
    return 0;
}

int32_t SPEECH_eventid(int32_t bank, int32_t group, int32_t number) {
    return int32_t(uint32_t(bank & 0xFF) << 24 | uint32_t(group & 0xFF) << 16 | uint32_t(number & 0xFFFF));
}

int32_t SPEECH_queuev(int32_t id, int32_t count, const int32_t* values) {
    if (count < 0 || count > SPEECH_VALUES || (count > 0 && !values)) return 0;
    SPEECHREQUEST request{};
    request.id = id;
    for (int32_t i = 0; i < count; ++i) request.value[i] = values[i];
    return SPEECH_queue(&request);
}

int32_t SPEECH_queue(const SPEECHREQUEST* request) {
    if (!Ready() || !request || g.queueGuard) return 0;
    Guard guard(g.queueGuard);
    return Queue(request);
}

// Plays the channel's last queued primary without consulting Choose, Supersede or the permission
// hook. The row is cancelled even when nothing could be built.
int32_t SPEECH_commit(int32_t channel) {
    if (!Ready() || channel < 0 || channel >= SPEECH_CHANNELS || g.serviceGuard) return 0;
    Guard guard(g.serviceGuard);
    const int32_t row = g.channels[channel].lastPrimary;
    if (!ValidRow(row)) return 0;
    BuildChain(channel, row);
    Cancel(row);
    return PlayBuild(channel);
}

int32_t SPEECH_service(int32_t channel) {
    if (!Ready() || channel < 0 || channel >= SPEECH_CHANNELS || g.serviceGuard) return 0;
    Guard guard(g.serviceGuard);
    if (g.buildChannel == channel && g.buildItems > 0) return PlayBuild(channel);
    if (g.channels[channel].queued <= 0) return 0;
    for (int32_t tries = 0; tries <= SPEECH_ROWS; ++tries) {
        const int32_t row = Choose(channel);
        if (row < 0) return 0;
        if (g.permission) {
            int32_t id = g.rows[row].request.id;
            if (g.permission(&id) != 1) {
                Cancel(row);
                continue;
            }
        }
        // Supersede sets g.brief for the build, and the row has to stay queued until BuildChain
        // has read it and its links.
        Supersede(row);
        BuildChain(channel, row);
        Cancel(row);
        return PlayBuild(channel);
    }
    return 0;
}

int32_t SPEECH_update() { return SPEECH_service(0); }

void SPEECH_cancel(int32_t row) {
    if (Ready()) Cancel(row);
}

// Empties the queues and forgets the last played events; registrations, hooks, modes and a pending
// build stay.
void SPEECH_reset() {
    if (!Ready()) return;
    // The last-row marks go too: they would name rows that are no longer queued.
    for (Row& r : g.rows) r.active = 0;
    for (Channel& c : g.channels) {
        c.queued = 0;
        c.lastRow = c.lastPrimary = -1;
        c.repeatId = -1;
        c.repeatCount = 0;
    }
}

int32_t SPEECH_queued(int32_t channel) {
    if (!Ready() || channel < 0 || channel >= SPEECH_CHANNELS) return 0;
    return g.channels[channel].queued;
}

void SPEECH_setmode(int32_t mode, int32_t channel) {
    if (!Ready() || channel < 0 || channel >= SPEECH_CHANNELS || mode < 0 || mode > 2) return;
    g.channels[channel].mode = mode;
}

void SPEECH_sethooks(SPEECHCONDITIONFN condition, SPEECHNOTIFYFN notify) {
    if (!Ready()) return;
    g.condition = condition;
    g.notify = notify;
}

void SPEECH_setalternatehook(SPEECHALTERNATEFN hook) {
    if (Ready()) g.alternate = hook;
}

void SPEECH_setpermissionhook(SPEECHPERMITFN hook) {
    if (Ready()) g.permission = hook;
}

int32_t SPEECH_setvoice(int32_t seed) {
    g.voiceSeed = seed;
    if (!Ready() || !g.banks) return 0;
    for (int32_t i = 0; i < g.bankCount; ++i) {
        uint8_t* h = g.banks[i].header;
        if (!h) continue;
        const BankLayout b = LayOutBank(h);
        if (!b.partition || h[b.partitionCount] == 0) continue;
        // Old bits are cleared first, as EnablePartition only sets bits; segments already used up
        // become available again if they are in the new partition.
        for (int32_t s = 0; s < (b.segments + 7) / 8; ++s) h[b.partitionBits + s] = 0;
        EnablePartition(h, b, uint32_t(seed));
    }
    return g.bankCount;
}

void SPEECH_settimeoffset(int32_t ticks) {
    if (Ready()) g.timeOffset = ticks;
}

int32_t SPEECH_bytesper100ms(int32_t rate, int32_t bits, int32_t form) {
    // Computed in 64 bits so that rate times bits cannot overflow, then clamped. Form 1 at a rate
    // of 22050 and 16 bits gives 4410.
    const int64_t r = rate, b = bits;
    int64_t bytes;
    if (form == 1)
        bytes = r * b / 80;
    else if (form == 2)
        bytes = (r * b / 8 * 2) / 7;
    else
        bytes = r * b / 8;
    return bytes > INT32_MAX ? INT32_MAX : bytes < INT32_MIN ? INT32_MIN : int32_t(bytes);
}

int32_t SPEECHTEST_pick(int32_t n, int32_t key) { return Pick(n, key); }
