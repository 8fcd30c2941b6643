// The moving part of VELTO: the task tick serves long tracks a node at a
// time, the sound engine's tick hook serves short tracks beat by beat. Both
// apply the banks' pending events, keep tracks on the dominant track's beat,
// and settle fades.
#include <algorithm>
#include <cstdint>

#include "Source/Audio/SoundEngine.h"
#include "Source/Audio/Velto/VeltoState.h"
#include "Source/Audio/Velto/VeltoTestSeam.h"
#include "nixa/timer.h"

namespace velto {

namespace {

// The done mask has one bit per track index, and 0 marks an empty slot, so a queued event needs
// some bit set from the start. With done 0b0001 track 2 still has the event to apply; with 0b0101
// it does not.
bool PendingFor(const Event& e, const Track& t) { return e.done != 0 && !(e.done & (1u << t.index)); }

bool Active(const Bank& b, const Track& t) { return Node(b, t.current.node) && t.marker; }

int64_t DueDistance(const Event& e, int64_t w) { return e.due ? int64_t(e.due) - w : 0; }

// Keeps the result between 0 and m - 1 where % alone would go negative: Mod(-3, 8) is 5. m must be
// above 0.
int64_t Mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int8_t Phase(int64_t p) { return int8_t(std::clamp<int64_t>(p, 0, 127)); }

void RemoveHead(Bank& b) {
    for (int i = 0; i + 1 < kEvents; ++i) b.events[i] = b.events[i + 1];
    b.events[kEvents - 1] = Event{0, 0, 0, 0, 0, 0, 0, 0};
}

// A time `after` ms from now. A bank's lengths may put it past the clock's
// range: it is held at the range's end rather than wrapping into the past.
int32_t TimeAfter(int32_t now, int64_t after) {
    return int32_t(std::clamp<int64_t>(int64_t(now) + after, INT32_MIN, INT32_MAX));
}

// Where a track joins the dominant track's music: its phase, and the delay
// before it starts.
int32_t Align(Bank& b, const Track& t, int32_t target, int32_t* delay) {
    *delay = 0;
    const uint8_t* m = t.marker;
    if (b.dominant < 0 || !m || NodeSync(m) == 0) return 0;
    const Track* d = b.tracks[b.dominant];
    const uint8_t* dr = d ? Node(b, d->current.node) : nullptr;
    const uint8_t* r = Node(b, target);
    if (!d || !d->marker || !dr || !r) return 0;
    const int64_t dl = NodeLength(b, dr);
    const int64_t db = NodeBeatLength(b, dr);
    const int64_t bar = NodeBars(dr) ? dl / NodeBars(dr) : dl;
    const int64_t rl = NodeLength(b, r);
    const int64_t rb = NodeBeatLength(b, r);
    int32_t elapsed = 0, remaining = 0;
    if (ItemPosition(d->item, &elapsed, &remaining) < 0 || elapsed < 0 || remaining < 0) return 0;
    int64_t x = elapsed, y = remaining;
    if (d->beatLength) {
        // On a track played by beats, the item knows just the beat now sounding, and phase is the
        // next beat to start. With 4 beats of 500 ms, phase 3 and 200 ms left, y is 200 + 2 * 500
        // = 1200, so x is 2000 - 1200 = 800.
        if (d->phase) y += int64_t(NodeBeatCount(dr) - d->phase + 1) * d->beatLength;
        x = dl - y;
    }
    const Track* player = b.tracks[NodeTrack(r)];
    const int64_t playerLength = player ? player->length : 0;
    x += playerLength;
    const int sync = NodeSync(m);
    int64_t wait = 0;
    int32_t phase = 1;
    if (sync == 127) {
        wait = y - rl;
        // The target is to end together with the dominant node. If that start comes too soon,
        // whole dominant nodes are added: y 300, rl 500, playerLength 100 and dl 2000 turn -200
        // into 1800.
        if (wait < playerLength && dl > 0) wait += (playerLength - wait + dl - 1) / dl * dl;
    } else if (sync == 255) {
        if (rl > 0 && rb > 0) {
            const int64_t rem = Mod(x, rl);
            const int64_t q = rem / rb;
            // Waits for the next beat of the target node and enters there. With rl 2000, rb 500
            // and x 800, q is 1, the wait is 200 and the phase is 3.
            wait = (q + 1) * rb - rem;
            phase = int32_t(std::min<int64_t>(q + 2, 127));
        }
    } else if (NodeBeats(dr) && NodeGridOffset(m) && NodeGridStep(m)) {
        // The division cannot be by 0, because a marker with sync 0 has already returned.
        const int64_t g = int64_t(NodeSync(dr)) * db / sync;
        if (g > 0 && bar > 0) {
            const int64_t mm = Mod(x, bar);
            const int64_t lead = int64_t(NodeGridOffset(m) - 1) * g;
            wait = lead > 0 ? lead - mm : -mm;
            const int64_t step = int64_t(NodeGridStep(m)) * g;
            // Adds whole steps, rounded up, until the wait is no longer negative: -700 with a step
            // of 500 gains 1000 and becomes 300.
            if (wait < 0) wait += (-wait + step - 1) / step * step;
            wait += x - mm;
        }
    }
    *delay = int32_t(std::clamp<int64_t>(wait, INT32_MIN, INT32_MAX));
    return phase;
}

// Takes the head event's track out of the music. False when it must wait
// for the event's latest due time instead (it is then restored).
bool EndTrack(Bank& b, Track& t, const Track& copy) {
    Event& ev = b.events[0];
    if (copy.current.node < 0 || ev.startAtOnce || !(ev.due < ev.latest)) {
        // Without startAtOnce the sound already playing is left to run out.
        if (ev.startAtOnce) ItemStop(t.item);
        t.current.node = -1;
        t.marker = nullptr;
        t.lastRequest = -1;
        return true;
    }
    t = copy;
    // With due equal to latest the test above no longer holds back, so the next try takes the
    // track out unless latest has been raised since.
    ev.due = ev.latest;
    return false;
}

// Applies the head event to one track. Returns the track's node, at least 0, when the change took
// hold, and -1 when the caller should do no more with the track this tick. The track's done bit is
// set except when EndTrack asks to wait, so the event is then tried again.
int32_t ApplyEvent(Bank& b, Track& t) {
    Event& ev = b.events[0];
    const Track copy = t;
    const uint32_t bit = 1u << t.index;
    const int32_t now = Now();
    int32_t result = 0;
    int32_t effectiveVolume = t.current.volume;
    if (ev.column < 0) {
        // A negative column names a node directly: -1 is node 0 and -5 is node 4.
        const int32_t node = -1 - ev.column;
        t.current.node = int16_t(Navigate(b, t.current.node, node, t.control));
        result = StartSound(b, t, ev.startAtOnce);
        if (const uint8_t* n = Node(b, node))
            if (NodeKind(n) == 0) t.marker = n;
    } else {
        VELTOTRANSITION e = Transition(b, t.index, ev.column, SectionFor(b, t));
        if (const uint8_t* n = Node(b, e.node))
            if (n[3] & 0x80) e.flags |= 0x04;
        // An entry that neither moves the node nor sets a volume only marks
        // the track done.
        if (!(e.flags & 3) && e.volume < 0) {
            ev.done |= bit;
            return -1;
        }
        const uint8_t flags = uint8_t(e.flags | (ev.crossFade ? 0x40 : 0));
        effectiveVolume = e.volume;
        if (e.volume >= 0) {
            if (flags & 0x04) {
                t.pending.flags = 0;
                t.pending.node = -1;
                t.waitingColumn = -1;
            } else {
                t.current.volume = e.volume;
                t.waitingColumn = ev.column;
                // The state from before the event is kept with its column, so CarryOutPending can
                // bring the old volume back when a track waiting on that column runs out of nodes.
                t.pending = copy.current;
            }
        }
        if (flags & 0x40) {
            t.current.flags |= 0x40;
            if (t.current.node >= 0)
                result = -1;
            else
                t.current.volume = 0;
        }
        if (result == 0 && !(flags & 3)) result = -1;
        if (result == 0) {
            t.due = 0;
            int32_t n = -1;
            if (e.node >= 0) {
                if (flags & 0x04) {
                    t.pending.flags = 0;
                    t.pending.node = -1;
                    t.waitingColumn = -1;
                } else {
                    // Flag 1 makes CarryOutPending start the pending node; flag 2 makes it take
                    // the track out of the music.
                    t.pending.flags = t.marker ? 1 : 2;
                    t.pending.node = e.node;
                    t.waitingColumn = ev.column;
                }
                n = Navigate(b, t.current.node, e.node, t.control);
            }
            if (n < 0) {
                if (EndTrack(b, t, copy)) ev.done |= bit;
                return -1;
            }
            int32_t phase = 1;
            if (b.dominant != t.index) {
                int32_t delay = 0;
                phase = Align(b, t, n, &delay);
                if (delay > 0) {
                    t.due = TimeAfter(now, delay);
                    // Tick drops a finished event once latest has passed, so a delayed start must
                    // push latest back to keep the event at the head until then.
                    ev.latest = std::max(ev.latest, uint32_t(t.due));
                }
            }
            t.current.node = int16_t(n);
            t.phase = Phase(phase);
            result = t.due ? 0 : StartSound(b, t, ev.startAtOnce);
        }
    }
    ev.done |= bit;
    if (result < 0) {
        // The track is put back just when no volume was set; a volume change stays even if no
        // sound was started.
        if (effectiveVolume < 0) t = copy;
        return -1;
    }
    return std::max<int32_t>(t.current.node, 0);
}

// Phase is the next beat to start, and 0 once the last one has begun. In a node of 4 beats, phases
// 1 to 4 stay on the node, while 0 branches to the next node at beat 1.
void Advance(Bank& b, Track& t) {
    const Track copy = t;
    const uint8_t* node = Node(b, t.current.node);
    if (node && t.phase > 0 && t.phase <= NodeBeatCount(node)) {
        t.current.node = int16_t(Navigate(b, t.current.node, t.current.node, t.control));
    } else {
        const int32_t next = Branch(b, t.current.node, t.control);
        t.current.node = int16_t(next < 0 ? -1 : Navigate(b, t.current.node, next, t.control));
        t.phase = 1;
    }
    t.due = 0;
    // A refused sound restores the track, so a later tick can try the same step again.
    if (StartSound(b, t, 0) < 0) t = copy;
}

void CrossFade(Bank& b, Track& t) {
    // Looks for the partner bank's key: the top four bits are inverted and the next four kept, so
    // 0x12345678 gives 0xE2000000.
    const uint32_t others = (uint32_t(b.key) & 0x0F000000u) | (~uint32_t(b.key) & 0xF0000000u);
    Bank* ob = nullptr;
    for (Bank& candidate : gVelto.slots)
        if (candidate.data && MatchesBank(others, uint32_t(candidate.key))) {
            ob = &candidate;
            break;
        }
    Track* o = ob ? ob->tracks[t.index] : nullptr;
    if (!o) return;
    // The partner's volume and percent are taken over before the steps below send the partner to
    // 0.
    t.current.volume = o->current.volume;
    t.percent = o->percent;
    FadeTrack(t, o->current.volume, b.crossFade);
    FadeTrack(*o, 0, b.crossFade);
    SetTrackVolume(*o, 0);
    MakeCurrent(b);
}

// Serves one long track: applies a head event that is near enough, ends an opening loop in time,
// sets the due time of a waiting event, then queues the next node if the item has room. Each early
// return leaves the rest to a later tick.
void ServeLong(Bank& b, Track& t, int32_t now) {
    Event& h = b.events[0];
    const int64_t w = int64_t(now) + t.length;
    bool applied = false;
    if (PendingFor(h, t) && (h.startAtOnce || h.due) && DueDistance(h, w) <= b.longAhead) {
        if (ApplyEvent(b, t) < 0) return;
        applied = true;
    }
    if (!applied && !Active(b, t)) return;
    if (t.endTime) {
        // StartSound sets endTime when it starts from silence. Nothing more is queued until half
        // of longAhead before it: with endTime 10000 and longAhead 400, the loop is released from
        // 9800 on.
        if (int64_t(t.endTime) > int64_t(now) + b.longAhead / 2) return;
        if (t.current.flags & 0x40) CrossFade(b, t);
        if (const Item* it = ItemAt(t.item)) ItemReleaseLoop(t.item, it->request, 0);
        t.endTime = 0;
        return;
    }
    if (!ItemHasRoom(t.item)) return;
    const int32_t left = ItemTimeLeft(t.item);
    if (PendingFor(h, t) && !h.startAtOnce) {
        int64_t end = int64_t(now) + left;
        const uint8_t* node = Node(b, t.current.node);
        if (node && t.beatLength && t.phase) end += int64_t(NodeBeatCount(node) - t.phase + 1) * t.beatLength;
        const int32_t bit = int32_t(1u << t.index);
        // The event falls due where a track's queued sound ends. The dominant track may set the
        // first time, a track that ends earlier takes the claim over, and the holder keeps the
        // time up to date on later ticks.
        if (h.claim == bit || (h.due && int64_t(h.due) > end) || (!h.due && b.dominant == t.index)) {
            h.claim = bit;
            h.due = uint32_t(end);
            if (h.crossFade)
                for (Bank& other : gVelto.slots)
                    for (Event& e : other.events)
                        if (e.done && e.column == h.column) e.due = uint32_t(end);
        }
    }
    if (t.due ? int64_t(t.due) > w + b.longAhead : left > t.length) return;
    // Without beats in progress this is a node boundary, so the event is applied in place of the
    // next node.
    if (PendingFor(h, t) && (!t.phase || !t.beatLength) && ApplyEvent(b, t) >= 0) return;
    if (t.fadeTarget == 0 && ItemVolume(t.item) == 0) {
        ItemStop(t.item);
        t.current.node = -1;
        t.fadeTarget = -1;
    } else {
        Advance(b, t);
    }
}

// Does for beats what ServeLong does for nodes, but sets no due time: a head event with neither
// startAtOnce nor a due time is passed over here.
void ServeShort(Bank& b, Track& t, int32_t now) {
    Event& h = b.events[0];
    const int64_t w = int64_t(now) + t.length;
    bool applied = false;
    if (PendingFor(h, t) && (h.startAtOnce || h.due) && DueDistance(h, w) <= b.shortAhead) {
        if (ApplyEvent(b, t) < 0) return;
        applied = true;
    }
    if (!applied && !Active(b, t)) return;
    const int32_t left = ItemTimeLeft(t.item);
    if (t.due ? int64_t(t.due) > w : left > t.length) return;
    Advance(b, t);
}

// IsLong divides the tracks between the two ticks, so neither serves the other's. The dominant
// track is worked out before serving because Align and StartSound read it.
template <class Serve>
void Tick(bool longTracks, Serve serve) {
    if (!gVelto.started || gVelto.paused) return;
    for (Bank& b : gVelto.slots) {
        if (!b.data || !b.key) continue;
        // A failed claim ends the whole tick; the remaining banks wait for the next one.
        if (!Claim(b.key)) return;
        MakeCurrent(b);
        RecomputeDominant(b);
        const int32_t now = Now();
        for (Track* t : b.tracks)
            if (t && !t->paused && IsLong(*t) == longTracks) serve(b, *t, now);
        if (longTracks) {
            const Event& h = b.events[0];
            // The task tick alone removes events, and just when each track bit is set and latest
            // has passed, so a delayed start is not cut off.
            if (h.done == kAllDone && int64_t(h.latest) < now) {
                SettleFades(b);
                RemoveHead(b);
            }
        }
        Release();
    }
}

void SoundTickHook() { SoundTick(); }

}  // namespace

uint32_t TaskTick(int32_t, int32_t) {
    Tick(true, ServeLong);
    return 0;
}

void SoundTick() { Tick(false, ServeShort); }

// Plays the track's current node and returns the item's voice or request, negative on failure.
// With no node left the track ends, pending changes for its column are carried out, and the result
// is 0.
int32_t StartSound(Bank& b, Track& t, int32_t startAtOnce) {
    const uint8_t* node = Node(b, t.current.node);
    if (!node) {
        t.current.node = -1;
        t.lastRequest = -1;
        if (t.marker) CarryOutPending(b, t.waitingColumn);
        return 0;
    }
    const int32_t now = Now();
    const int32_t left = ItemTimeLeft(t.item);
    int32_t loops = 100;
    if (IsLong(t)) {
        // Nothing is sounding, so the first stretch gets loops -1 and an endTime; ServeLong later
        // sets its loops to 0 to let it end.
        if (left <= 0) {
            t.endTime = t.due ? t.due : TimeAfter(now, t.length);
            loops = -1;
        }
        t.phase = 0;
    } else if (t.phase == 0) {
        t.phase = 1;
    }
    // While an event is queued and sound remains, -1 tells ItemPlay to leave the level alone.
    const int32_t volume = b.events[0].done != 0 && left != 0 ? -1 : TrackVolume(t);
    int32_t start = 0;
    NodeSound(b, node, &start, nullptr);
    const int32_t phaseUsed = t.phase;
    const int32_t request = ItemPlay(t.item, loops, t.file, start, volume, t.phase, startAtOnce);
    t.lastRequest = request;
    if (!IsLong(t)) {
        t.beatLength = NodeBeatLength(b, node);
        t.due = 0;
        const Track* d = b.dominant >= 0 ? b.tracks[b.dominant] : nullptr;
        if (d && d != &t && t.marker && NodeSync(t.marker) == 255) {
            const int32_t db = NodeBeatLength(b, Node(b, d->current.node));
            int32_t elapsed = 0, remaining = 0;
            if (db > 0 && ItemPosition(d->item, &elapsed, &remaining) >= 0) {
                int32_t o = int32_t(Mod(remaining, db));
                // A beat of the dominant track less than half a beat away is too near, so the one
                // after is taken. With both beats at 500, 1100 remaining gives 100 and becomes
                // 600; 1300 gives 300 and stays.
                if (o < t.beatLength / 2) o += db;
                t.due = TimeAfter(now, o);
            }
        }
        t.endTime = 0;
        const int32_t next = t.phase + 1;
        // After beat 4 of 4, next is 5 and phase becomes 0, which sends Advance to the next node.
        // The 127 limit keeps the value inside int8_t.
        t.phase = next > NodeBeatCount(node) || next > 127 ? 0 : int8_t(next);
    } else {
        t.beatLength = 0;
    }
    if (request >= 0 && t.depth) {
        // A ring of depth entries: with depth 4 the position runs 0 to 3 and back to 0. Depth 0
        // keeps no history and must not reach the modulo.
        t.history[t.historyPos] = HistoryEntry{t.current.node, phaseUsed, request};
        t.historyPos = uint8_t((t.historyPos + 1) % t.depth);
    }
    return request;
}

void CarryOutPending(Bank& b, int32_t column) {
    if (column < 0) return;
    for (Track* t : b.tracks) {
        if (!t || !t->marker || t->waitingColumn != column) continue;
        // Cleared first: a track that stops here carries out nothing again.
        t->waitingColumn = -1;
        // The mask holds the volume between 0 and 127 before it goes back to int8_t.
        t->current.volume = int8_t(t->pending.volume & 0x7F);
        ItemSetVolume(t->item, TrackVolume(*t));
        if (t->pending.flags & 2) {
            t->lastRequest = -1;
            t->current.node = -1;
            t->due = 0;
            t->marker = nullptr;
        } else if (t->pending.flags & 1) {
            t->current.node = int16_t(Navigate(b, 0, t->pending.node, t->control));
            t->current.flags = t->pending.flags;
            t->phase = 1;
            t->due = 0;
            StartSound(b, *t, 0);
        }
    }
}

void SettleFades(Bank& b) {
    for (Track* t : b.tracks) {
        if (!t || t->current.node < 0) continue;
        if (t->fadeTarget < 0) {
            ItemSetVolume(t->item, TrackVolume(*t));
            continue;
        }
        // The target is scaled before comparing: 100 at 50 percent is reached at 50. Until then
        // the fade is left running.
        if (ItemVolume(t->item) != t->fadeTarget * t->percent / 100) continue;
        if (t->fadeTarget == 0) {
            ItemStop(t->item);
            t->current.node = -1;
        } else {
            ItemSetVolume(t->item, TrackVolume(*t));
        }
        t->fadeTarget = -1;
    }
}

void StartScheduler() {
    // Old items go before the ticks are hooked up, so no tick of this run meets them.
    for (int i = 0; i < kItems; ++i) ItemFree(i);
    Snd().AddTickHook(SoundTickHook);
    SYNCTASK_add(TaskTick, 5, 100);
}

void StopScheduler() {
    // Both ticks walk the tracks, so they are unhooked before the items are freed and the track
    // pointers cleared.
    Snd().RemoveTickHook(SoundTickHook);
    SYNCTASK_remove(TaskTick);
    for (Bank& b : gVelto.slots)
        for (Track*& t : b.tracks)
            if (t) {
                ItemFree(t->item);
                t = nullptr;
            }
    gVelto.started = 0;
    Release();
}

}  // namespace velto

void VELTOTEST_tasktick() { velto::TaskTick(0, 0); }
void VELTOTEST_soundtick() { velto::SoundTick(); }
