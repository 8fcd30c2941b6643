// Building a request into segments (alternative, banks, candidates, choice)
// and playing the build through the host's stream callback.
#include "Source/Audio/Phrase/PhraseState.h"

namespace phrase {
namespace {

// Turns a queued request into a list of chosen segments and then hands those segments to the
// stream callback. BuildRow tries the row's request, then whatever the alternate hook offers;
// BuildRequest filters and orders the event's alternatives, gathers candidates for each item and
// picks one segment apiece. Append stores the outcome in the shared build in g, which collects a
// primary row and its continuations until PlayBuild walks it. Playing updates the history in the
// bank headers and the channel's repeat count, and later builds read both.
struct Bank {
    int32_t handle = -1;
    uint8_t* h = nullptr;
    BankLayout b{};
};

// The segment table entry's parameter byte j, or -1 when the bank has none.
int32_t Parameter(const Bank& k, int32_t segment, int32_t j) {
    if (j >= k.b.used) return -1;
    return k.h[k.b.table + (2 + k.b.params) * segment + 2 + j];
}

inline bool Bit(const uint8_t* bits, int32_t n) { return (bits[n >> 3] >> (n & 7)) & 1; }

// The bank's 13-bit value for a group number, -1 when it has no such group.
int32_t GroupValue(const Bank& k, int32_t group) {
    for (int32_t i = 0; i < k.b.groups; ++i) {
        const uint8_t* e = k.h + k.b.groupTable + 2 * i;
        // The top three bits of the first byte hold the group number, the other 13 bits the value:
        // 0x45 0x10 is group 2, value 0x510.
        if ((e[0] >> 5) == group) return (e[0] & 31) << 8 | e[1];
    }
    return -1;
}

uint32_t ParameterBit(const Bank& k, int32_t segment, int32_t j) {
    const int32_t p = Parameter(k, segment, j);
    return p >= 0 && p < 32 ? 1u << p : 0;
}

// Finds the first registered bank whose first key equals the item's. Kind 0 needs nothing more,
// kind 1 also compares the second key with the low 16 bits of the value, and kind 2 takes the
// value as the variant to play.
bool FindBank(const uint8_t* item, const SPEECHREQUEST& request, Bank* out, int32_t* variant) {
    const int32_t kind = item[3];
    if (kind > 2 || !g.banks) return false;
    const int16_t key = int16_t(le::U16(item));
    const int32_t value = item[2] ? request.value[item[2] - 1] : request.id;
    *variant = -1;
    for (int32_t i = 0; i < g.bankCount; ++i) {
        uint8_t* h = g.banks[i].header;
        if (!h || int16_t(le::U16(h)) != key) continue;
        const BankLayout b = LayOutBank(h);
        if (kind == 1 && b.key2 != (value & 0xFFFF)) continue;
        if (kind == 2) {
            if (b.variants < 0 || uint32_t(value) >= uint32_t(b.variants)) return false;
            *variant = value;
        }
        *out = Bank{i, h, b};
        return true;
    }
    return false;
}

int32_t RequestValue(const SPEECHREQUEST& r, int32_t index) { return index == 0 ? r.id : r.value[index - 1]; }

// A segment qualifies when, for each condition, the bit its parameter selects is set in the item's
// mask and, where the condition names a value word, in that word too. Parameter 3 thus needs bit 3
// (8) in both. A negative condition count leaves the loop unentered and so sets no condition.
bool IsCandidate(const Bank& k, const uint8_t* item, const SPEECHREQUEST& request, int32_t segment, int32_t variant) {
    int32_t conditions = int8_t(item[4]);
    for (int32_t j = 0; j < conditions; ++j) {
        const int32_t p = Parameter(k, segment, j);
        if (p < 0 || p >= 32) return false;
        if (!((le::U32(item + 16 + 4 * j) >> p) & 1)) return false;
        const int32_t index = item[8 + j];
        if (index >= 1 && index <= 253 && !((uint32_t(RequestValue(request, index)) >> p) & 1)) return false;
    }
    // The variant bits form one unpadded run, a row of segments per variant: with 10 segments,
    // variant 2 and segment 3 use bit 23.
    if (variant >= 0 && !Bit(k.h + k.b.variantBits, segment + variant * k.b.segments)) return false;
    if (k.b.partition && !Bit(k.h + k.b.partitionBits, segment)) return false;
    return true;
}

// The position of a segment in the bank's history, oldest first; -1 when absent.
int32_t HistoryRank(const Bank& k, int32_t segment) {
    const int32_t n = k.b.history;
    if (n <= 0) return -1;
    const uint8_t* ring = k.h + k.b.historyPos + 1;
    // The position byte names the slot to be overwritten next, which is the oldest. In a ring of 3
    // at position 1, slots 1, 2, 0 have ranks 0, 1, 2.
    const int32_t pos = k.h[k.b.historyPos] % n;
    for (int32_t i = 0; i < n; ++i)
        if (ring[(pos + i) % n] == segment) return i;
    return -1;
}

struct Item {
    const uint8_t* item;
    Bank bank;
    int32_t variant;
    int32_t first, count;  // its candidates
    int32_t chosen;        // segment
};

struct Work {
    Item items[kMaxItems];
    int32_t count;
    int16_t candidates[kCandidates];
    int32_t used;
};

// Gives each item the matching segments that are absent from its bank's history or, when all of
// them are in it, just the one with the oldest entry. Success means that no list is empty, which
// both choosers rely on when they index into it.
bool CollectCandidates(Work& w, const SPEECHREQUEST& request) {
    w.used = 0;
    for (int32_t i = 0; i < w.count; ++i) {
        Item& it = w.items[i];
        it.first = w.used;
        it.count = 0;
        int32_t oldest = -1, oldestRank = 0;
        for (int32_t s = 0; s < it.bank.b.segments; ++s) {
            if (!IsCandidate(it.bank, it.item, request, s, it.variant)) continue;
            const int32_t rank = HistoryRank(it.bank, s);
            if (rank < 0) {
                if (w.used < kCandidates) {
                    w.candidates[w.used++] = int16_t(s);
                    ++it.count;
                }
            } else if (oldest < 0 || rank < oldestRank) {
                oldest = s;
                oldestRank = rank;
            }
        }
        if (it.count == 0) {
            if (oldest < 0 || w.used >= kCandidates) return false;
            w.candidates[w.used++] = int16_t(oldest);
            it.count = 1;
        }
    }
    return true;
}

int32_t SegmentBytes(const Bank& k, int32_t segment, int32_t variant) {
    int32_t offset, length;
    SegmentSpan(k.h, k.b, segment, variant, &offset, &length);
    return length;
}

void Shuffle(int16_t* list, int32_t count, int32_t key) {
    for (int32_t i = 0; i < count / 2; ++i) {
        const int32_t j = Pick(count, key);
        const int16_t t = list[i];
        list[i] = list[j];
        list[j] = t;
    }
}

int64_t Milliseconds(int64_t bytes) { return g.bytesPer100ms > 0 ? bytes * 100 / g.bytesPer100ms : 0; }

// Length-limited choice: the first combination, counting like an odometer
// (last item fastest), whose length is under the limit. Found item by item:
// the first candidate that still leaves room for the shortest of the rest.
bool ChooseLimited(Work& w, int32_t limit) {
    int64_t shortest[kMaxItems + 1] = {};
    for (int32_t i = 0; i < w.count; ++i) Shuffle(w.candidates + w.items[i].first, w.items[i].count, w.items[i].bank.handle);
    for (int32_t i = w.count - 1; i >= 0; --i) {
        const Item& it = w.items[i];
        int64_t least = INT64_MAX;
        for (int32_t c = 0; c < it.count; ++c) {
            const int64_t bytes = SegmentBytes(it.bank, w.candidates[it.first + c], it.variant);
            if (bytes < least) least = bytes;
        }
        // The fewest bytes that item i and those after it can take; the extra last entry stays 0.
        // Shortest lengths of 300, 200 and 500 give 1000, 700, 500, 0.
        shortest[i] = shortest[i + 1] + least;
    }
    int64_t total = 0;
    for (int32_t i = 0; i < w.count; ++i) {
        Item& it = w.items[i];
        it.chosen = -1;
        for (int32_t c = 0; c < it.count && it.chosen < 0; ++c) {
            const int32_t s = w.candidates[it.first + c];
            const int64_t bytes = SegmentBytes(it.bank, s, it.variant);
            // Room for the rest is reserved, so once the first item fits, each later one has at
            // least its shortest candidate left. The sum must stay strictly below the limit;
            // reaching it is too long.
            if (Milliseconds(total + bytes + shortest[i + 1]) < limit) {
                it.chosen = s;
                total += bytes;
            }
        }
        if (it.chosen < 0) return false;
    }
    return true;
}

// Picks freely per item, except where marks link items: 254 remembers the pick's group value and
// parameter bit, and 255 looks for a segment that agrees with them. Item order matters, as a 255
// mark finds nothing to agree with until a 254 mark has come before it.
bool ChooseFree(Work& w) {
    // Cleared for each alternative, so a link left by an earlier attempt cannot steer this one.
    g.memoGroup = -1;
    g.memoMask = 0;
    for (int32_t i = 0; i < w.count; ++i) {
        Item& it = w.items[i];
        int16_t* list = w.candidates + it.first;
        const int32_t handle = it.bank.handle;
        it.chosen = -1;
        bool special = false;
        const int32_t conditions = int8_t(it.item[4]);
        for (int32_t j = 0; j < conditions && it.chosen < 0; ++j) {
            const uint8_t mark = it.item[8 + j];
            if (mark == 254) {
                special = true;
                it.chosen = list[Pick(it.count, handle)];
                g.memoGroup = GroupValue(it.bank, j);
                g.memoMask = ParameterBit(it.bank, it.chosen, j);
                break;
            }
            if (mark == 255) {
                special = true;
                Shuffle(list, it.count, it.count);
                const uint32_t mask = g.memoGroup == GroupValue(it.bank, j) ? g.memoMask : 0;
                for (int32_t c = it.count - 1; c >= 0; --c) {
                    if (ParameterBit(it.bank, list[c], j) & mask) {
                        it.chosen = list[c];
                        break;
                    }
                }
            }
        }
        if (special && it.chosen < 0) return false;
        if (!special) it.chosen = list[Pick(it.count, handle)];
    }
    return true;
}

// Adds the choice to the build. All limits are tested before anything is written, so a refusal
// leaves earlier items of the chain intact. The build belongs to one channel at a time.
bool Append(int32_t channel, const Registered* entry, const uint8_t* record, const uint8_t* alt, int32_t altIndex,
            const SPEECHREQUEST& request, const Work& w) {
    if (g.buildChannel != -1 && g.buildChannel != channel) return false;
    if (g.buildItems >= SPEECH_BUILDITEMS) return false;
    // The segment list is a fixed table: a build that would overflow it is refused.
    if (g.buildSegments + w.count > SPEECH_BUILDSEGMENTS) return false;
    g.buildChannel = channel;
    BuildItem& b = g.items[g.buildItems++];
    b.event = record;
    b.file = entry->file;
    b.alt = alt;
    b.altIndex = uint8_t(altIndex);
    b.used = 1;
    b.request = request;
    b.first = g.buildSegments;
    b.count = w.count;
    for (int32_t i = 0; i < w.count; ++i)
        g.segments[g.buildSegments++] =
            BuildSegment{w.items[i].bank.handle, w.items[i].variant, w.items[i].chosen, w.items[i].item};
    return true;
}

// The low five bits are scaled by a power of four taken from the top three: 0x43 gives 3 << 4 =
// 48.
int32_t Weight(uint8_t b) { return int32_t(b & 31) << (2 * (b >> 5)); }

// Tries the event's alternatives in a drawn order and appends the first that passes each test.
// Nothing is added to the build when it returns false.
bool BuildRequest(int32_t channel, const SPEECHREQUEST& request) {
    const Registered* entry;
    const uint8_t* record;
    if (!FindEvent(request.id, &entry, &record)) return false;
    const int32_t ch = entry->channel;
    Channel& c = g.channels[ch];
    const uint32_t number = EventNumber(record);
    const int32_t limit = EventRepeatLimit(record);
    // The channel has played this event number in a row as often as its limit permits. PlayBuild
    // keeps the count; a limit of 0 never refuses.
    if (c.repeatId != -1 && (uint32_t(c.repeatId) & 0xFFFF) == number && limit > 0 && c.repeatCount >= limit)
        return false;
    const EventLayout e = LayOutEvent(record);
    int32_t mode = c.mode + (g.brief ? 1 : 0);
    if (mode > 2) mode = 2;
    if (mode == 1 && !(e.flags & EF_LIMITED)) mode = 0;
    const int32_t lengthLimit = mode == 1 || mode == 2 ? int32_t(le::U16(entry->file + 20)) : 0;
    const int32_t group = entry->file[9];

    // Conditions: entry e owns mask bit 7 - e.
    uint32_t trueSet = 0, undetermined = 0;
    for (int32_t pass = 1; pass <= SPEECH_VALUES + 1; ++pass) {
        const int32_t index = pass <= SPEECH_VALUES ? pass : 0;
        for (int32_t k = 0; k < e.k1 && k < 8; ++k) {
            const uint8_t* ce = record + e.conditions + 3 * k;
            if (ce[1] != index) continue;
            const uint32_t bit = 0x80u >> k;
            if (!g.condition) {
                undetermined |= bit;
                continue;
            }
            const int32_t r = g.condition(request.id, ce[0], index ? request.value[index - 1] : 0, group);
            // A zero answer leaves the condition false; a negative one, like a missing hook,
            // leaves it undetermined.
            if (r > 0) trueSet |= bit;
            if (r < 0) undetermined |= bit;
        }
    }

    // The order to try the alternatives in: weighted draws, then the weightless ones.
    int32_t order[256], ordered = 0;
    bool taken[256] = {};
    int64_t remaining = 0;
    for (int32_t a = 0; a < e.n; ++a) remaining += Weight(record[le::U16(record + 12 + 2 * a) * 4]);
    // Draws without replacement: remaining is the weight of those not yet taken, so each round
    // takes exactly one. With weights 3 and 1, draws 0 to 2 take the first and 3 the second.
    while (remaining > 0) {
        const int64_t d = Pick(int32_t(remaining > INT32_MAX ? INT32_MAX : remaining), -1);
        int64_t sum = 0;
        for (int32_t a = 0; a < e.n; ++a) {
            const int32_t wgt = Weight(record[le::U16(record + 12 + 2 * a) * 4]);
            if (taken[a] || wgt == 0) continue;
            sum += wgt;
            if (sum > d) {
                taken[a] = true;
                order[ordered++] = a;
                remaining -= wgt;
                break;
            }
        }
    }
    for (int32_t a = 0; a < e.n; ++a)
        if (!taken[a]) order[ordered++] = a;

    uint32_t presence = 0;
    if (e.presence >= 0) {
        const uint32_t code = le::U32(record + e.presence);
        for (int32_t i = 1; i <= 16; ++i) {
            // Two bits per value word: 1 asks for nonzero, 2 for anything but -1. Code 9 with
            // words 5 and -1 sets bit 0 only, giving 1.
            const uint32_t c2 = (code >> (2 * (i - 1))) & 3;
            const int32_t v = request.value[i - 1];
            if ((c2 == 1 && v != 0) || (c2 == 2 && v != -1)) presence |= 1u << (i - 1);
        }
    }

    // Shared scratch that each alternative overwrites. The service guard held by the callers of
    // BuildChain keeps a hook from starting a second build on it.
    static Work w;
    for (int32_t o = 0; o < ordered; ++o) {
        const int32_t a = order[o];
        const uint8_t* alt = record + le::U16(record + 12 + 2 * a) * 4;
        if (int32_t(Pick(100, -1)) >= int32_t(alt[1])) continue;
        const AltLayout l = LayOutAlt(alt, e.k2);
        if (e.k2 < 0) continue;
        if (e.k2 > 0) {
            bool pass = false;
            for (int32_t k = 0; k < e.k2 && !pass; ++k) {
                const uint32_t mask = le::U32(alt + l.masks + 4 * k);
                const int32_t index = record[e.masks + 3 * k + 1];
                pass = mask == 0 || (mask & uint32_t(RequestValue(request, index))) != 0;
            }
            if (!pass) continue;
        }
        if (e.presence >= 0 && le::U16(record + e.presence + 4 + 2 * a) != presence) continue;
        // Registration does not check the item count against kMaxItems, so this test keeps the
        // writes to w.items in range.
        if (l.items > kMaxItems) continue;
        const int32_t rule = alt[4] & 3;
        // Rule 0 fits any mode, 1 only mode 2, 2 any but mode 2, and 3 none.
        if (rule == 3 || (rule == 1 && mode != 2) || (rule == 2 && mode == 2)) continue;
        // An undetermined condition is dropped from the comparison. With care bits 0xC0 and wanted
        // bits 0x80, condition 0 must be true and condition 1 false; if condition 1 is
        // undetermined, only condition 0 counts.
        const uint32_t care = alt[2] & ~undetermined & 0xFF;
        if ((trueSet & care) != (alt[3] & care)) continue;

        w.count = l.items;
        bool ok = true;
        for (int32_t i = 0; i < l.items && ok; ++i) {
            Item& it = w.items[i];
            it.item = alt + alt[8 + i] * 4;
            ok = FindBank(it.item, request, &it.bank, &it.variant);
        }
        if (!ok || !CollectCandidates(w, request)) continue;
        if (!(mode == 1 ? ChooseLimited(w, lengthLimit) : ChooseFree(w))) continue;
        return Append(channel, entry, record, alt, a, request, w);
    }
    return false;
}

}  // namespace

bool BuildRow(int32_t channel, const Row& row) {
    // A copy, as the hook may rewrite it from one attempt to the next and the queued row must keep
    // its own.
    SPEECHREQUEST request = row.request;
    if (BuildRequest(channel, request)) return true;
    if (!g.alternate) return false;
    // The hook asks for other events until one builds; bounded, so a hook
    // that never gives up cannot hang the game.
    for (int32_t attempt = 0; attempt < 256; ++attempt) {
        const int32_t r = g.alternate(attempt, &request);
        // A positive answer means ask again if this build fails, 0 makes this the last try, and a
        // negative one stops without building.
        if (r >= 0 && BuildRequest(channel, request)) return true;
        if (r <= 0) return false;
    }
    return false;
}

int32_t PlayBuild(int32_t channel) {
    if (g.buildChannel != channel || g.buildItems == 0) return 0;
    int32_t played = 0;
    for (int32_t t = 0; t < g.buildItems; ++t) {
        const BuildItem& b = g.items[t];
        const int32_t id = b.request.id, group = b.file[9];
        const EventLayout e = LayOutEvent(b.event);
        if (g.notify) {
            const AltLayout l = LayOutAlt(b.alt, e.k2);
            for (int32_t k = 0; k < e.k1; ++k) {
                const uint8_t* ce = b.event + e.conditions + 3 * k;
                if (ce[2] != 0 && ce[2] != 3) continue;
                bool named = false;
                for (int32_t i = 0; i < l.items && !named; ++i) named = (b.alt + b.alt[8 + i] * 4)[2] == ce[1];
                if (named) g.notify(id, ce[0], RequestValue(b.request, ce[1]), group);
            }
        }
        for (int32_t s = b.first; s < b.first + b.count; ++s) {
            const BuildSegment& seg = g.segments[s];
            uint8_t* h = g.banks && seg.bank < g.bankCount ? g.banks[seg.bank].header : nullptr;
            if (!h) continue;  // released while the build waited
            const Bank k{seg.bank, h, LayOutBank(h)};
            if (g.notify) {
                const int32_t conditions = int8_t(seg.item[4]);
                for (int32_t j = 0; j < 4 && j < conditions; ++j) {
                    const uint8_t report = seg.item[12 + j];
                    if (report == 255 || report >= e.k1) continue;
                    g.notify(id, b.event[e.conditions + 3 * report], int32_t(ParameterBit(k, seg.segment, j)), group);
                }
            }
            // When kConsumePartition is on, clearing the bit keeps a played segment from being a
            // candidate until EnablePartition sets it again.
            if (kConsumePartition && k.b.partition)
                h[k.b.partitionBits + seg.segment / 8] &= uint8_t(~(1u << (seg.segment & 7)));
            SPEECHSEGMENT out{};
            SegmentSpan(h, k.b, seg.segment, seg.variant, &out.offset, &out.length);
            out.bank = seg.bank;
            out.event = id;
            out.channel = channel;
            out.key2 = k.b.key2;
            out.group = group;
            if (g.stream) g.stream(&out);
            if (k.b.history > 0) {
                uint8_t& pos = h[k.b.historyPos];
                // Overwrites the oldest slot and then moves on, which is the order HistoryRank
                // reads by: with 4 slots at position 3, slot 3 is written and the position becomes
                // 0.
                h[k.b.historyPos + 1 + pos % k.b.history] = uint8_t(seg.segment);
                pos = uint8_t((pos % k.b.history + 1) % k.b.history);
            }
            ++played;
        }
        // Only the first item, the primary row's, counts toward the repeat limit; continuations do
        // not break the run.
        if (t == 0) {
            Channel& c = g.channels[channel];
            if (c.repeatId != -1 && (uint32_t(c.repeatId) & 0xFFFF) == (uint32_t(id) & 0xFFFF)) {
                ++c.repeatCount;
            } else {
                c.repeatId = id;
                c.repeatCount = 1;
            }
        }
    }
    ClearBuild();
    return played;
}

}  // namespace phrase
