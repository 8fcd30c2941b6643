// VELTO's entry points: banks, tracks, posted columns and jumps, volume,
// fades and pause, and the queries.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Source/Audio/SoundEngine.h"
#include "Source/Audio/Velto/VeltoState.h"
#include "Source/Audio/Velto/VeltoTestSeam.h"
#include "nixa/timer.h"

namespace velto {

Engine gVelto;

namespace {

// When set, replaces the platform timer in Now.
int32_t (*gClock)() = nullptr;

// Forgets the tracks without freeing their items. The dominant track needs its own value, because
// 0 would name track 0.
void ClearSlot(Bank& b) {
    memset(static_cast<void*>(&b), 0, sizeof b);
    b.dominant = -1;
}

// A zero done word is what marks a queue place as free.
void ClearEvent(Event& e) { e = Event{0, 0, 0, 0, 0, 0, 0, 0}; }

// Selects tracks of banks by mask: both nibbles and the track bits.
template <class Fn>
void ForSelected(int32_t mask, Fn fn) {
    for (Bank& b : gVelto.slots) {
        if (!b.data || !MatchesBank(uint32_t(mask), uint32_t(b.key))) continue;
        for (int i = 0; i < kTracks; ++i)
            if ((uint32_t(mask) & (1u << i)) && b.tracks[i]) fn(b, *b.tracks[i]);
    }
}

// Only a look: it reserves nothing, so an entry that makes a bank current still has to win Claim
// afterwards.
bool StartedAndFree() { return gVelto.started && gVelto.currentKey.load() == 0; }

int TrackCount() {
    int n = 0;
    for (const Bank& b : gVelto.slots)
        for (const Track* t : b.tracks) n += t != nullptr;
    return n;
}

// Swaps whole Bank values, so a Bank pointer or slot position taken before the sort may name a
// different bank after it. The track records themselves do not move.
void SortSlots() {
    for (int i = 0; i < kSlots; ++i)
        for (int j = i + 1; j < kSlots; ++j)
            if (gVelto.slots[j].key < gVelto.slots[i].key) std::swap(gVelto.slots[i], gVelto.slots[j]);
}

// Builds a name of exactly eight characters plus the terminator, so out needs nine bytes. For key
// 0x11000000 and "music/Theme2.bnk" the digit 1 and the letters up to the first non-letter are
// kept and padded with spaces: "1Theme" and two blanks.
void MakeShortName(char* out, int32_t key, const char* file) {
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    char full[160];
    snprintf(full, sizeof full, "%x%s", unsigned(key >> 28), base);
    int i = 1;
    out[0] = full[0];
    while (i < 8 && isalpha(static_cast<unsigned char>(full[i]))) {
        out[i] = full[i];
        ++i;
    }
    for (; i < 8; ++i) out[i] = ' ';
    out[8] = 0;
}

}  // namespace

// Succeeds only when no key is current, and test and store are one atomic step, so of two callers
// only one gets in. It does not nest: claiming again with the same key fails too.
bool Claim(int32_t key) {
    int32_t expected = 0;
    return gVelto.currentKey.compare_exchange_strong(expected, key);
}

int32_t Now() {
    if (gClock) return gClock();
    const uint32_t frequency = TIMER_getfrequency();
    // The product is formed in 64 bits, since ticks times 1000 soon outgrows 32. At 32000 ticks a
    // second, 48000 ticks are 1500 ms.
    return frequency ? int32_t(uint64_t(TIMER_gettick()) * 1000 / frequency) : 0;
}

void SetTrackVolume(Track& t, int32_t percent) {
    t.percent = int8_t(std::clamp(percent, 0, 100));
    ItemSetVolume(t.item, TrackVolume(t));
}

// Takes a level of 0..127, not a percent, and keeps the matching percent in the record.
void FadeTrack(Track& t, int32_t volume, int32_t milliseconds) {
    volume = std::clamp(volume, 0, 127);
    ItemFade(t.item, volume, milliseconds);
    t.fadeTarget = int8_t(volume);
    // Adding 63 before the division keeps level 1 at 1 percent instead of 0; 127 gives 100, and 64
    // gives (6400 + 63) / 127 = 50.
    t.percent = int8_t((volume * 100 + 63) / 127);
    // Refused while the fade is under way; it settles when the fade arrives.
    ItemSetVolume(t.item, TrackVolume(t));
}

// A paused track is also passed over when RecomputeDominant picks the dominant track.
void PauseTrack(Track& t, bool on) {
    ItemPause(t.item, on);
    t.paused = on;
}

// Node -1 takes the track out of the choice of dominant track and section. The item and the record
// stay, so the track can be started again.
void StopTrack(Track& t) {
    ItemStop(t.item);
    t.current.node = -1;
}

}  // namespace velto

using namespace velto;

// Drops every bank and track record without freeing the items, so tracks still in use should be
// removed first.
int32_t VELTO_init() {
    if (gVelto.currentKey.load() != 0) return VELTOERR_BUSY;
    for (Bank& b : gVelto.slots) ClearSlot(b);
    gVelto.currentBank = nullptr;
    gVelto.paused = 0;
    gVelto.started = 1;
    return 0;
}

int32_t VELTO_addbank(const void* data, int32_t size) {
    // The first bank starts the engine by itself, so a call to VELTO_init beforehand is optional.
    if (!gVelto.started) {
        for (Bank& b : gVelto.slots) ClearSlot(b);
        gVelto.started = 1;
        gVelto.paused = 0;
    } else if (gVelto.currentKey.load() != 0) {
        return VELTOERR_BUSY;
    }
    Bank* slot = nullptr;
    for (Bank& b : gVelto.slots)
        if (!b.data) {
            slot = &b;
            break;
        }
    if (!slot) return VELTOERR_BANK;
    // Parsed into a local bank, so refused data leaves the free slot untouched.
    Bank parsed;
    ClearSlot(parsed);
    if (!ParseBank(parsed, static_cast<const uint8_t*>(data), size)) return VELTOERR_BANK;
    const int32_t number = parsed.data[12];
    int instance = 0;
    // Counts the registered banks with the same number to get the instance. A second bank with
    // number 2 becomes instance 1 and gets key 0x20000000 | 0x04000000 = 0x24000000.
    for (const Bank& b : gVelto.slots)
        if (b.data && ((uint32_t(b.key) >> 24) & 0xF) == (1u << number)) ++instance;
    if (instance > 3) return VELTOERR_BANK;
    parsed.key = int32_t((0x10000000u << instance) | (0x1000000u << number));
    parsed.longAhead = 50;
    parsed.shortAhead = 10;
    parsed.crossFade = 1000;
    parsed.defaultControl = 0;
    *slot = parsed;
    return number;
}

int32_t VELTO_tracksize(int32_t depth, int32_t streamSize) {
    int32_t size = 0;
    if (streamSize > 0) size = Snd().StreamMemSize(depth, streamSize) + 0x20000;
    size += int32_t(sizeof(Track)) + 12 * depth;
    // Always adds 1 to 16 bytes: 1000 becomes 1008, and 1008 becomes 1024. This matches the layout
    // in VELTO_addtrackmem for memory aligned to 16 bytes; an unaligned block needs up to 15 bytes
    // more.
    return (size & ~15) + 16;
}

int32_t VELTO_addtrack(int32_t key, int32_t index, const char* file, int32_t length, const SNDPARAMS* params,
                       int32_t depth, int32_t streamSize, void* memory, int32_t memorySize) {
    return VELTO_addtrackmem(key, index, file, length, params, depth, streamSize, memory, memorySize, nullptr);
}

// The track lives inside the caller's memory, which must stay in place until VELTO_removetrack. On
// an error the track is not registered and the memory is still the caller's.
int32_t VELTO_addtrackmem(int32_t key, int32_t index, const char* file, int32_t length, const SNDPARAMS* params,
                          int32_t depth, int32_t streamSize, void* memory, int32_t memorySize, void* bankMemory) {
    if (!StartedAndFree()) return VELTOERR_BUSY;
    Bank* b = BankWithKey(key);
    if (!b || index < 0 || index >= kTracks || !file || depth < 0 || depth > 255) return VELTOERR_NOTRACK;
    if (b->tracks[index]) return VELTOERR_TAKEN;
    // The record, its history, then the item's memory from the next 16 bytes.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15);
    const int64_t recordEnd = int64_t(sizeof(Track)) + 12 * depth;
    // The item's memory starts 1 to 16 bytes behind the history: a record end of 200 gives 208,
    // and 208 gives 224.
    const int64_t itemStart = (recordEnd + 16) & ~int64_t(15);
    // Bytes skipped to align the base are taken off, so the item is not promised memory beyond the
    // block.
    const int64_t usable = int64_t(memorySize) - int64_t(base - reinterpret_cast<uintptr_t>(memory));
    if (!memory || usable < itemStart) return VELTOERR_TAKEN;
    Track* t = reinterpret_cast<Track*>(base);
    memset(static_cast<void*>(t), 0, sizeof *t);
    t->index = uint8_t(index);
    t->control = b->defaultControl;
    t->percent = int8_t(gVelto.defaultPercent);
    t->current = StateWord{127, 0, -1};
    // A volume of -1 and a node of -1 mean no change and no target.
    t->pending = t->spare = StateWord{-1, 0, -1};
    t->fadeTarget = -1;
    t->repeatNode = t->waitingColumn = -1;
    t->depth = uint8_t(depth);
    t->length = uint16_t(std::clamp(length, 0, 0xFFFF));
    t->lastRequest = -1;
    t->item = -1;
    snprintf(t->file, sizeof t->file, "%s", file);
    MakeShortName(t->shortName, key, file);
    t->history = reinterpret_cast<HistoryEntry*>(base + sizeof(Track));
    // Request -1 marks an unused entry. VELTO_getposition returns early on negative requests, so
    // such an entry is not matched.
    for (int i = 0; i < depth; ++i) t->history[i] = HistoryEntry{0, 0, -1};
    b->tracks[index] = t;
    // The track is already in the table, so a count of 1 means it is the first one in the engine.
    // If the item cannot be made, both steps are undone below.
    if (TrackCount() == 1) StartScheduler();
    const int32_t item = ItemCreate(file, t->shortName, params, depth, streamSize,
                                    reinterpret_cast<void*>(base + itemStart), int32_t(usable - itemStart), bankMemory);
    if (item < 0) {
        b->tracks[index] = nullptr;
        if (TrackCount() == 0) StopScheduler();
        return item;
    }
    t->item = item;
    // Index 3 in the bank with key 0x11000000 gives 0x11000008.
    return int32_t(uint32_t(key) | (1u << index));
}

// Returns the track record, which is the block given to VELTO_addtrack rounded up to 16 bytes. A
// caller that passed unaligned memory must keep its own pointer to release it.
void* VELTO_removetrack(int32_t mask) {
    if (!StartedAndFree()) return nullptr;
    Bank* b = nullptr;
    Track* t = SelectedTrack(mask, &b);
    if (!t) return nullptr;
    // Taken out of the table before the item is freed, so that no walk over the tracks meets a
    // record with a dead item.
    b->tracks[t->index] = nullptr;
    ItemFree(t->item);
    bool empty = true;
    for (const Track* other : b->tracks) empty &= other == nullptr;
    // A bank goes with its last track and its key stops working; the data has to be added again.
    // After the sort, b may refer to another bank, so nothing below uses it.
    if (empty) {
        b->data = nullptr;
        b->key = 0;
        SortSlots();
    }
    if (TrackCount() == 0) StopScheduler();
    return t;
}

// The low byte of code is the column and bits 8..11 are the bank number, so 0x0205 posts column 5
// to number 2. The result is 0 even when no bank matched or the queue had no room.
int32_t VELTO_post(int32_t mask, int32_t code, int32_t flags) {
    if (!StartedAndFree()) return VELTOERR_BUSY;
    const int32_t column = code & 0xFF;
    const uint32_t numberBit = 0x1000000u << ((code >> 8) & 0xF);
    for (Bank& b : gVelto.slots) {
        if (!b.data || !(uint32_t(b.key) & numberBit) || !MatchesBank(uint32_t(mask), uint32_t(b.key))) continue;
        // A column out of range ends the whole post, not just the turn of this bank.
        if (column >= b.columns) break;
        if (!Claim(b.key)) return VELTOERR_BUSY;
        MakeCurrent(b);
        Event ev{int16_t(column), int8_t(flags & 0xFF), 0, 0, 0, 0, 0, kAllDone};
        RecomputeDominant(b);
        for (int t = 0; t < kTracks; ++t) {
            if (!(uint32_t(mask) & (1u << t)) || !b.tracks[t]) continue;
            // A clear bit is a track that still has to act on the event: posting to tracks 0 and 2
            // clears bits 0 and 2.
            ev.done &= ~(1u << t);
            // Only the flags are used here, read from section 0; the target node plays no part
            // yet. One track's flag is enough to set start-at-once or cross-fade for the whole
            // event.
            const VELTOTRANSITION e = Transition(b, t, column, 0);
            if ((flags & 0x40) || (e.flags & 0x80)) ev.startAtOnce = 1;
            if ((flags & 0x08) || (e.flags & 0x40)) ev.crossFade = 1;
        }
        // Without a dominant track the event is not held back. This relies on RecomputeDominant
        // having run above.
        if (b.dominant < 0) ev.startAtOnce = 1;
        // Negative flags queue nothing: the pending work for the column is carried out now, and
        // only in the first bank that matches.
        if (flags < 0) {
            CarryOutPending(b, column);
            Release();
            break;
        }
        if ((flags & 0xFF) == 2) {
            ev.startAtOnce = 1;
            ev.priority = 1;
        }
        // The new event goes behind those of equal or higher priority. With priorities 1, 0, 0
        // waiting, a new 1 takes place 1 and a new 0 takes place 3. If every place ranks at least
        // as high, the post is dropped; otherwise a full queue loses its last event.
        int at = 0;
        while (at < kEvents && b.events[at].done != 0 && b.events[at].priority >= ev.priority) ++at;
        if (at < kEvents) {
            for (int i = kEvents - 1; i > at; --i) b.events[i] = b.events[i - 1];
            b.events[at] = ev;
            // Flags of 2 that reach the front silence every track of every bank, whatever the
            // mask, and lift the global pause. The paused flags of single tracks stay as they are.
            if ((flags & 0xFF) == 2 && at == 0) {
                for (Bank& other : gVelto.slots)
                    for (Track* t : other.tracks)
                        if (t) StopTrack(*t);
                gVelto.paused = 0;
            }
        }
        Release();
    }
    return 0;
}

// The mask should name just the track that plays the node. If a lower selected bit comes first
// nothing is queued, and a further bit ends the search through later banks. The result is 0 in
// these cases too.
int32_t VELTO_jump(int32_t mask, int32_t node, int32_t flag) {
    if (!StartedAndFree()) return VELTOERR_BUSY;
    for (Bank& b : gVelto.slots) {
        if (!b.data || !MatchesBank(uint32_t(mask), uint32_t(b.key))) continue;
        if (!Claim(b.key)) return VELTOERR_BUSY;
        MakeCurrent(b);
        RecomputeDominant(b);
        // With no dominant track the caller's flag is overridden by 1.
        const int32_t f = b.dominant < 0 ? 1 : flag;
        const uint8_t* n = Node(b, node);
        bool stop = !n;
        for (int t = 0; t < kTracks && !stop; ++t) {
            if (!(uint32_t(mask) & (1u << t))) continue;
            if (NodeTrack(n) != t) {
                stop = true;
                break;
            }
            // Overwrites the front of the queue instead of lining up. The node is stored as -1 -
            // node, so node 5 becomes -6 and cannot be mistaken for a column, which is 0 or more.
            b.events[0] = Event{int16_t(-1 - node), 1, uint8_t(f != 0), 0, int32_t(1u << t), 0, 0, ~(1u << t)};
            // Freeing the second place means the next post goes in there at the latest.
            b.events[1].done = 0;
        }
        Release();
        if (stop) break;
    }
    return 0;
}

// Does not test whether the engine is busy, so it also acts while a bank is current.
void VELTO_clearevents(int32_t mask) {
    for (Bank& b : gVelto.slots)
        if (b.data && MatchesBank(uint32_t(mask), uint32_t(b.key)))
            for (Event& e : b.events) ClearEvent(e);
}

void VELTO_setdue(int32_t mask, int32_t column, uint32_t time) {
    for (int s = 0; s < kSlots; ++s) {
        Bank& b = gVelto.slots[s];
        // Bit 24 + s picks the slot position here, not the bank number in the key: 0x02000000
        // means the second slot.
        if (!b.data || !(uint32_t(mask) & (0x1000000u << s))) continue;
        for (Event& e : b.events)
            if (e.done && e.column == column) e.due = time;
    }
}

int32_t VELTO_setcontrol(int32_t mask, int32_t value) {
    if (!StartedAndFree()) return VELTOERR_BUSY;
    // Branch ranges are signed bytes, hence the limit of 127. A value outside is ignored and still
    // returns 0. Track bits of the mask are not looked at: all tracks of a selected bank get the
    // value.
    if (value < 0 || value > 127) return 0;
    for (Bank& b : gVelto.slots)
        if (b.data && MatchesBank(uint32_t(mask), uint32_t(b.key)))
            for (Track* t : b.tracks)
                if (t) t->control = uint8_t(value);
    return 0;
}

int32_t VELTO_setlength(int32_t mask, int32_t milliseconds) {
    Track* t = SelectedTrack(mask);
    if (!t) return VELTOERR_NOTRACK;
    // The length decides which track is dominant, and takes effect the next time RecomputeDominant
    // runs.
    t->length = uint16_t(std::clamp(milliseconds, 0, 0xFFFF));
    return 0;
}

void VELTO_setdepth(int32_t value, int32_t mask) {
    // The history holds the depth the track was made with; it cannot grow.
    if (Track* t = SelectedTrack(mask)) {
        // The upper limit is the present depth, so a cut is final: after going from 8 to 4, asking
        // for 8 leaves 4.
        t->depth = uint8_t(std::clamp<int32_t>(value, 0, t->depth));
        if (t->depth && t->historyPos >= t->depth) t->historyPos = 0;
    }
}

void VELTO_setparams(int32_t mask, int32_t longAhead, int32_t shortAhead) {
    if (!StartedAndFree()) return;
    for (Bank& b : gVelto.slots)
        if (b.data && MatchesNumber(uint32_t(mask), uint32_t(b.key))) {
            b.longAhead = longAhead;
            b.shortAhead = shortAhead;
        }
}

void VELTO_setcrossfade(int32_t mask, int32_t milliseconds) {
    for (Bank& b : gVelto.slots)
        if (b.data && MatchesNumber(uint32_t(mask), uint32_t(b.key))) b.crossFade = milliseconds;
}

void VELTO_seteventcallback(void (*callback)(int32_t key, int32_t node)) { gVelto.eventCallback = callback; }

int32_t VELTO_pause(int32_t mask, int32_t on) {
    // A busy or stopped engine also returns 0, so the result does not tell whether anything was
    // paused. Stopping, volume and fades below behave the same way.
    if (!StartedAndFree()) return 0;
    if (mask == -1) gVelto.paused = uint8_t(on != 0);
    ForSelected(mask, [on](Bank&, Track& t) { PauseTrack(t, on != 0); });
    return 0;
}

// Stops whole banks; the track bits of the mask are not used.
int32_t VELTO_stopall(int32_t mask) {
    if (!StartedAndFree()) return 0;
    for (Bank& b : gVelto.slots)
        if (b.data && MatchesBank(uint32_t(mask), uint32_t(b.key)))
            for (Track* t : b.tracks)
                if (t) StopTrack(*t);
    return 0;
}

int32_t VELTO_setvolume(int32_t mask, int32_t percent) {
    if (!StartedAndFree()) return 0;
    percent = std::clamp(percent, 0, 100);
    if (mask == -1) gVelto.defaultPercent = percent;
    ForSelected(mask, [percent](Bank&, Track& t) { SetTrackVolume(t, percent); });
    return 0;
}

// The volume is a level of 0..127 here, while VELTO_setvolume takes a percent.
int32_t VELTO_fade(int32_t mask, int32_t volume, int32_t milliseconds) {
    if (!StartedAndFree()) return 0;
    ForSelected(mask, [volume, milliseconds](Bank&, Track& t) { FadeTrack(t, volume, milliseconds); });
    return 0;
}

void* VELTO_gettrack(int32_t mask) { return SelectedTrack(mask); }

int32_t VELTO_getitem(int32_t mask) {
    const Track* t = SelectedTrack(mask);
    return t ? t->item : VELTOERR_NOTRACK;
}

int32_t VELTO_getposition(int32_t mask, VELTOPOSITION* record) {
    const Track* t = SelectedTrack(mask);
    if (!t || !record) return VELTOERR_NOTRACK;
    *record = VELTOPOSITION{-1, 0, 0, t->phase, t->current.node};
    int32_t elapsed = 0, remaining = 0;
    // The record already holds its defaults, so it can be read even when this fails and the error
    // is returned.
    const int32_t request = ItemPosition(t->item, &elapsed, &remaining);
    if (request < 0) return request;
    record->total = elapsed + remaining;
    record->remaining = remaining;
    // The request number ties the sound now playing to the node that queued it, which may lie
    // behind the track's current node. If the history no longer has it, node stays -1 and phase is
    // the track's own.
    for (int i = 0; i < t->depth; ++i)
        if (t->history[i].request == request) {
            record->node = t->history[i].node;
            record->phase = t->history[i].phase;
        }
    return request;
}

int32_t VELTO_counttracks(int32_t mask) {
    int32_t n = 0;
    // Banks are chosen by slot position, as in VELTO_setdue, and all their tracks count whatever
    // the track bits.
    for (int s = 0; s < kSlots; ++s)
        if (gVelto.slots[s].data && (uint32_t(mask) & (0x1000000u << s)))
            for (const Track* t : gVelto.slots[s].tracks) n += t != nullptr;
    return n;
}

int32_t VELTO_countevents(int32_t mask) {
    const Bank& b = gVelto.slots[0];
    if (!b.data || !MatchesNumber(uint32_t(mask), uint32_t(b.key))) return 0;
    int32_t n = 0;
    for (const Event& e : b.events) n += e.done != 0;
    return n;
}

int32_t VELTO_getpending(int32_t mask, uint32_t* due) {
    for (const Bank& b : gVelto.slots) {
        if (!b.data || !MatchesNumber(uint32_t(mask), uint32_t(b.key)) || b.events[0].done == 0) continue;
        if (due) *due = b.events[0].due;
        // For a queued jump this is -1 - node, so a jump to node 5 reports -6.
        return b.events[0].column;
    }
    return -1;
}

int32_t VELTO_nodestart(int32_t node) {
    const Bank* b = gVelto.currentBank;
    int32_t start = 0;
    if (!b || !b->data) return 0;
    const uint8_t* n = Node(*b, node);
    return n && NodeSound(*b, n, &start, nullptr) ? start : 0;
}

int32_t VELTO_gettransition(int32_t column, int32_t track, VELTOTRANSITION* entry) {
    const Bank* b = gVelto.currentBank;
    if (!b || !b->data || track < 0 || track >= kTracks) return -1;
    const Track* t = b->tracks[track];
    const int32_t section = t ? SectionFor(*b, *t) : 0;
    VELTOTRANSITION e = Transition(*b, track, column, section);
    if (const uint8_t* target = Node(*b, e.node))
        if (target[3] & 0x80) e.flags |= 0x04;
    // An entry that neither moves the node nor sets a volume is not written, so the caller should
    // fill in its own record beforehand. The node is returned either way.
    if (entry && ((e.flags & 3) || e.volume >= 0)) *entry = e;
    return e.node;
}

int32_t VELTO_beatposition(int32_t track, int32_t* beatLength) {
    const Bank* b = gVelto.currentBank;
    if (!b || !b->data || track < 0 || track >= kTracks || !b->tracks[track]) return VELTOERR_NOTRACK;
    const Track& t = *b->tracks[track];
    const int32_t beat = NodeBeatLength(*b, Node(*b, t.current.node));
    // Written before the position is asked for, so the beat length is there even when the item
    // reports none.
    if (beatLength) *beatLength = beat;
    int32_t elapsed = 0, remaining = 0;
    if (beat <= 0 || ItemPosition(t.item, &elapsed, &remaining) < 0) return 0;
    // Counted back from the end of the sound: with 2300 ms left and beats of 500 ms, 300 ms remain
    // of this beat, so the position is 200. The outer modulo turns a full 500 into 0 exactly on
    // the beat.
    return (beat - remaining % beat) % beat;
}

// Key 0 or an unknown key releases the engine. There is no Claim here, so a caller can move from
// one bank to another without releasing in between.
int32_t VELTO_selectbank(int32_t key) {
    Bank* b = key ? BankWithKey(key) : nullptr;
    if (!b) {
        Release();
        return 0;
    }
    MakeCurrent(*b);
    return b->key;
}

// Takes a slot position, not a bank number; positions can change when a bank loses its last track.
int32_t VELTO_selectbanknumber(int32_t position) {
    if (position < 0 || position >= kSlots || !gVelto.slots[position].data) {
        Release();
        return 0;
    }
    MakeCurrent(gVelto.slots[position]);
    return gVelto.slots[position].key;
}

void VELTO_lock() {
    gVelto.currentBank = nullptr;
    // Any key other than 0 makes Claim and StartedAndFree fail, and -1 does so without naming a
    // bank. With no current bank, the queries on it return their fallback values.
    gVelto.currentKey.store(-1);
}

void VELTOTEST_setclock(int32_t (*clock)()) { gClock = clock; }

void VELTOTEST_reset() {
    // The tables are emptied first, so no track refers to an item while the items are freed. A
    // clock set for testing stays in place.
    for (Bank& b : gVelto.slots) ClearSlot(b);
    for (int i = 0; i < kItems; ++i) ItemFree(i);
    StopScheduler();
    Release();
    gVelto.started = 0;
    gVelto.paused = 0;
    gVelto.defaultPercent = 100;
    gVelto.eventCallback = nullptr;
}
