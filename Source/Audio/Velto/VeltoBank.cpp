// Bank data: the checks made at registration, and the walks through the node
// graph (remaps, branches, navigation) that the entries and ticks share.
#include <cstring>

#include "Source/Audio/Velto/VeltoState.h"
#include "platform/littleendian.h"

namespace velto {

namespace {


// Node offsets are stored as signed 16-bit counts of four-byte words, so a stored 10 means byte 40
// of the bank data. There is no range check here: n has to be below the node count, and the offset
// counts as good only once ParseBank has passed it.
int32_t NodeOffset(const Bank& b, int32_t n) { return le::I16(b.data + kHeadSize + 2 * n) * 4; }

Track* TrackOf(Bank& b, const uint8_t* node) { return b.tracks[NodeTrack(node)]; }

}  // namespace

// Fills b step by step, so after a false return its fields may be half set and must not be used.
bool ParseBank(Bank& b, const uint8_t* d, int32_t size) {
    if (!d || size < kHeadSize) return false;
    if (memcmp(d, "xKRB", 4) != 0 || d[4] != 3 || d[5] != 2) return false;
    // The bank number becomes one bit of the key's four-bit number field, which leaves 0..3.
    if (d[12] > 3) return false;
    const int32_t count = le::U16(d + 18);
    if (count == 0 || kHeadSize + 2 * count > size) return false;
    b.data = d;
    b.size = size;
    b.nodeCount = count;
    b.rows = d[13];
    b.sections = d[14];
    b.columns = d[15];
    b.transitionCount = d[16];
    b.groups = d[17];
    // Every node record must lie inside the data, branches included, and be
    // played by one of the 24 tracks.
    for (int32_t n = 0; n < count; ++n) {
        const int32_t off = NodeOffset(b, n);
        // The fixed part of the record has to fit before its branch count may be read on the next
        // lines. The lower bound also turns away negative offsets.
        if (off < kHeadSize + 2 * count || off + kNodeHead > size) return false;
        const uint8_t* node = d + off;
        if (off + kNodeHead + 4 * NodeBranches(node) > size || NodeTrack(node) >= kTracks) return false;
    }
    const uint8_t* last = d + NodeOffset(b, count - 1);
    // The matrix has no offset of its own: it begins right behind the branches of the
    // highest-numbered node.
    b.matrix = NodeOffset(b, count - 1) + kNodeHead + 4 * NodeBranches(last);
    const int32_t cells = b.rows * b.sections * b.columns;
    // Matrix cells are single bytes, and the transitions start at the next multiple of four: 10
    // cells take up 12 bytes.
    b.transitions = b.matrix + ((cells + 3) & ~3);
    b.groupTable = b.transitions + 4 * b.transitionCount;
    // A table of groups + 1 offsets, so that each group ends where the next begins. The matrix and
    // transitions lie before it, so this one test bounds them too.
    if (b.groupTable + 4 * (b.groups + 1) > size) return false;
    int32_t previous = 0;
    for (int32_t g = 0; g <= b.groups; ++g) {
        const int32_t off = le::I32(d + b.groupTable + 4 * g);
        // Offsets may not run backwards, and the product is 64 bits wide so that a huge offset
        // cannot wrap past the size test.
        if (off < previous || int64_t(off) * 4 > size) return false;
        previous = off;
    }
    b.wordTable = previous * 4;
    b.soundTable = b.wordTable + 4 * b.rows;
    if (b.soundTable > size) return false;
    // The sounds fill the rest of the data at eight bytes each; a shorter tail is ignored.
    b.soundCount = (size - b.soundTable) / 8;
    return true;
}

const uint8_t* Node(const Bank& b, int32_t n) {
    if (!b.data || n < 0 || n >= b.nodeCount) return nullptr;
    return b.data + NodeOffset(b, n);
}

int32_t NodeBeatCount(const uint8_t* n) {
    const int32_t beats = NodeBars(n) * NodeBeats(n);
    return beats > 0 ? beats : 1;
}

// A positive kind is a sound number counted from 1, so kind 1 reads entry 0. On false the outputs
// are left untouched.
bool NodeSound(const Bank& b, const uint8_t* n, int32_t* start, int32_t* length) {
    const int32_t kind = NodeKind(n);
    if (kind <= 0 || kind > b.soundCount) return false;
    const uint8_t* e = b.data + b.soundTable + 8 * (kind - 1);
    if (start) *start = le::I32(e);
    if (length) *length = le::I32(e + 4);
    return true;
}

int32_t NodeLength(const Bank& b, const uint8_t* n) {
    int32_t length = 0;
    return n && NodeSound(b, n, nullptr, &length) ? length : 0;
}

int32_t NodeBeatLength(const Bank& b, const uint8_t* n) {
    if (!n) return 0;
    const int32_t length = NodeLength(b, n);
    // A node with no beats (or, in damaged data, no bars) is one long beat.
    if (NodeBeats(n) == 0 || NodeBars(n) == 0) return length;
    // Whole milliseconds, rounded down: 8010 ms over 2 bars of 4 beats gives 1001.
    return length / (NodeBars(n) * NodeBeats(n));
}

VELTOTRANSITION Transition(const Bank& b, int32_t row, int32_t column, int32_t section) {
    VELTOTRANSITION none{-1, 0, -1};
    if (!b.data || row < 0 || row >= b.rows || column < 0 || column >= b.columns || section < 0 ||
        section >= b.sections)
        return none;
    // Cells run by row (the track), then column, then section. With 3 columns and 2 sections, row
    // 1, column 2, section 1 is cell (1 * 3 + 2) * 2 + 1 = 11. The cell holds the number of a
    // shared transition entry.
    const int32_t entry = b.data[b.matrix + (row * b.columns + column) * b.sections + section];
    if (entry >= b.transitionCount) return none;
    const uint8_t* e = b.data + b.transitions + 4 * entry;
    return VELTOTRANSITION{int8_t(e[0]), e[1], le::I16(e + 2)};
}

// A track without a node borrows the section of the lowest-numbered track that has one, and 0 if
// there is none.
int32_t SectionFor(const Bank& b, const Track& t) {
    if (const uint8_t* n = Node(b, t.current.node)) return NodeSection(n);
    for (const Track* other : b.tracks)
        if (other)
            if (const uint8_t* n = Node(b, other->current.node)) return NodeSection(n);
    return 0;
}

// The group of the node being left decides the remap. Its pairs hold the replacement first and the
// node to match second; without a match the target stays as it was.
int32_t Remap(const Bank& b, int32_t from, int32_t to) {
    const uint8_t* n = Node(b, from);
    if (!n || NodeGroup(n) == 0 || NodeGroup(n) > b.groups) return to;
    const int32_t g = NodeGroup(n);
    const int32_t begin = le::I32(b.data + b.groupTable + 4 * (g - 1)) * 4;
    const int32_t end = le::I32(b.data + b.groupTable + 4 * g) * 4;
    int32_t result = to;
    // The scan runs to the end of the group, so the last matching pair wins.
    for (int32_t at = begin; at + 4 <= end; at += 4)
        if (le::I16(b.data + at + 2) == to) result = le::U16(b.data + at);
    return result;
}

// Not a pure lookup: while the track repeats node n, the counter replaces the control value and
// each call steps it. A counter of 3 gives 3, 2, 1, 0 on four calls, and the call that sees 0 ends
// the repeat.
int32_t Branch(Bank& b, int32_t n, int32_t control) {
    const uint8_t* node = Node(b, n);
    if (!node) return -1;
    int32_t value = control;
    Track* t = TrackOf(b, node);
    if (t && t->repeatNode == n) {
        value = t->repeatCounter & 0x7F;
        if (NodeRepeats(node)) {
            if (t->repeatCounter == 0)
                t->repeatNode = -1;
            else
                --t->repeatCounter;
        }
    }
    const uint8_t* br = node + kNodeHead;
    for (int i = 0; i < NodeBranches(node); ++i, br += 4)
        if (int8_t(br[0]) <= value && value <= int8_t(br[1])) return le::I16(br + 2);
    return -1;
}

int32_t Navigate(Bank& b, int32_t from, int32_t to, int32_t control) {
    int32_t n = Remap(b, from, to);
    // Marker and repeat nodes lead on through their branches; a graph whose
    // branches circle through such nodes for good must not hang the tick.
    int32_t steps = 256 * (b.nodeCount + 1);
    const uint8_t* node;
    while ((node = Node(b, n)) && NodeKind(node) <= 0) {
        if (--steps < 0) return -1;
        Track* t = TrackOf(b, node);
        if (NodeKind(node) == 0) {
            if (t) t->marker = node;
            // Runs in the middle of the walk, once for each marker passed, with the key current at
            // that moment.
            if (gVelto.eventCallback) gVelto.eventCallback(gVelto.currentKey.load(), n);
        } else if (NodeKind(node) == -1 && NodeRepeats(node) && t && t->repeatNode != n) {
            // Armed only when the track is not already repeating this node; otherwise each lap
            // would refill the counter and the loop would not run out.
            t->repeatCounter = uint8_t(NodeRepeats(node));
            t->repeatNode = int16_t(n);
        }
        n = Remap(b, from, Branch(b, n, control));
    }
    if (!node) return -1;
    return Remap(b, from, n);
}

void RecomputeDominant(Bank& b) {
    b.dominant = -1;
    b.dominantLength = 0;
    for (int i = 0; i < kTracks; ++i) {
        const Track* t = b.tracks[i];
        if (!t || t->paused || t->current.node < 0 || !t->marker) continue;
        // The strict comparison leaves a tie with the lower track index.
        if (b.dominant < 0 || t->length > b.dominantLength) {
            b.dominant = i;
            b.dominantLength = t->length;
        }
    }
}

// The key must match exactly, so a track's key, with its index bit set, finds no bank.
Bank* BankWithKey(int32_t key) {
    for (Bank& b : gVelto.slots)
        if (b.data && b.key == key) return &b;
    return nullptr;
}

// Only the first bank that matches is considered. The bank output can be set even when the result
// is null.
Track* SelectedTrack(int32_t mask, Bank** bank) {
    for (Bank& b : gVelto.slots) {
        if (!b.data || !MatchesBank(uint32_t(mask), uint32_t(b.key))) continue;
        for (int i = 0; i < kTracks; ++i) {
            if (!(uint32_t(mask) & (1u << i))) continue;
            if (bank) *bank = &b;
            return b.tracks[i];  // the lowest bit decides, even when it holds no track
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace velto
