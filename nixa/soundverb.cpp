// The software reverb: the send bus of the software voices run through a
// delay network (up to three stages of damped all-pass lines) or a node
// graph read from a description, added back into the mix buses. It stops
// computing once nothing has been sent to it for a while.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"

namespace snd {

namespace {

// Slices still computed after the last send, so the tail can ring out. reverbSent() sets the
// counter back to 0, and reaching this value stops the work.
constexpr int32_t kIdleSlices = 3000;
constexpr int kMaxNodes = 256;

// The built-in description: a delay network of four lines in stage 0.
const uint8_t kBuiltIn[] = {'F', 'X', 0, 0, 4, 0, 0, 250,
                            0, 100, 64, 0, 0, 70, 64, 95, 0, 49, 76, 0, 0, 34, 76, 95};

// Trial division up to the square root is enough here: it runs during setup, not while mixing.
bool isPrime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}
// Prime line lengths share no common factor, so the echoes of different lines rarely fall on the
// same sample.
uint32_t primeAtLeast(uint32_t n) {
    while (!isPrime(n)) ++n;
    return n;
}

// Built byte by byte, so the big-endian fields read the same on any host and need no alignment.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One damped all-pass line. buf is a ring of length samples owned by the line; length 0 marks a
// line whose buffer could not be allocated, and runLine() must catch that before buf is touched. g
// is the all-pass coefficient, a and b are the damping filter's feedback and input weights, and s
// is its last output.
struct Line {
    float* buf;
    uint32_t length, pos;
    float g, a, b, s;
};

// All-pass with a one-pole low-pass in front of the delay write. With g 0.5, a 0, b 1 and an empty
// ring, an input of 1 gives y = -0.5 at once and stores 0.75, which comes out length samples
// later. in and out may be the same buffer, because x is read before out[i] is written.
void lineProcess(Line& l, const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const float z = l.buf[l.pos];
        const float y = z - l.g * x;
        // The tiny offset keeps the recirculating state from decaying into denormal floats, which
        // are very slow on many processors.
        const float w = x + l.g * y + 1e-30f;
        l.s = l.a * l.s + l.b * w;
        l.buf[l.pos] = l.s;
        if (++l.pos >= l.length) l.pos = 0;
        out[i] = y;
    }
}

// These values are the type bytes of the description's node records, and recordSize() tests them
// as plain numbers, so the order must not change.
enum NodeType { N_INPUT, N_ONEPOLE, N_FIRLOW, N_FIRHIGH, N_FIRBAND, N_RESONATOR, N_GAIN, N_ALLPASS, N_MIXER, N_SPLIT };

struct GraphNode {
    uint8_t type, tap;
    int16_t in[2];      // upstream node indexes, -1 none
    bool outTaken[2];   // downstream slots
    bool busy;          // being pulled: a loop in the graph reads silence
    float p[4];         // per-type constants
    float y1, y2;
    // FIR coefficients from designFir(); hist below is the filter's memory between samples and
    // slices.
    float taps[5];
    float hist[8];
    float* buf;         // all-pass delay, or the splitter's copy
    uint32_t length, pos;
    uint32_t slice;     // the splitter's copy belongs to this slice
    bool copied;
};

// The whole state of the one reverb. The defaults mean "no reverb", which is why freeAll() can
// reset by assigning a fresh object.
struct Reverb {
    int kind = 0;  // 0 none, 1 node graph, 2 delay network
    int32_t idle = kIdleSlices;
    // Delay network.
    Line* lines = nullptr;
    // Lines per stage. lines holds the stages back to back, so the sum of the three is its length.
    int stageCount[3] = {};
    // Outputs of stages 1 and 2, kSlice samples each. Stage 0 needs none, since it works inside
    // the send buffer.
    float* stageBuf[2] = {};
    // Node graph.
    GraphNode* nodes = nullptr;
    int nodeCount = 0;
    int input = -1;
    const float* inputData = nullptr;
    int tapNode[6] = {-1, -1, -1, -1, -1, -1};  // by tap number
    int slotOfTap[6] = {};                       // tap -> output slot (0 none)
    int copies[4][4] = {};                       // copies[src][n]: also add bus src to these (-1 end)
    uint32_t slice = 0;
    float* work = nullptr;  // kMaxNodes-deep pull buffers are taken from here
    int workDepth = 0;
};
Reverb gVerb;

// Frees by the counts, so stageCount and nodeCount may cover only entries whose buf is already a
// valid pointer or null. Assigning a fresh Reverb then clears every pointer, so calling this twice
// is harmless.
void freeAll() {
    if (gVerb.lines) {
        const int total = gVerb.stageCount[0] + gVerb.stageCount[1] + gVerb.stageCount[2];
        for (int i = 0; i < total; ++i) wsFree(gVerb.lines[i].buf);
        wsFree(gVerb.lines);
    }
    for (float* b : gVerb.stageBuf) wsFree(b);
    if (gVerb.nodes) {
        for (int i = 0; i < gVerb.nodeCount; ++i) wsFree(gVerb.nodes[i].buf);
        wsFree(gVerb.nodes);
    }
    wsFree(gVerb.work);
    gVerb = Reverb();
}

// ---- Delay network ---------------------------------------------------------------

void setupNetwork(const uint8_t* d, int32_t size) {
    const int total = d[4] + d[5] + d[6];
    if (size < 8 + 4 * total) {
        PRINT_warning("sound: reverb description holds %d bytes, its %d lines need %d\n", size, total, 8 + 4 * total);
        return;
    }
    // A byte of 250 gives exactly 1.0 and a byte of 0 about 0.29. The scale multiplies both
    // damping weights, so lower values make each pass round a line decay faster.
    const float scale = (float(d[7]) + 100.0f) / 350.0f;
    gVerb.lines = static_cast<Line*>(wsAlloc(uint32_t(sizeof(Line) * std::max(total, 1))));
    if (!gVerb.lines) return;
    // Every buf must be null before the counts are set, because freeAll() walks all lines even if
    // some were never given a buffer.
    memset(gVerb.lines, 0, sizeof(Line) * std::max(total, 1));
    for (int s = 0; s < 3; ++s) gVerb.stageCount[s] = d[4 + s];
    const uint32_t rate = uint32_t(mixRate());
    for (int i = 0; i < total; ++i) {
        const uint8_t* r = d + 8 + 4 * i;
        Line& l = gVerb.lines[i];
        // At 48000 Hz a delay of 10 ms is 480 samples, raised to the prime 487. The floor of 3
        // keeps a delay of 0 usable.
        l.length = primeAtLeast(std::max<uint32_t>(3, rate * be16(r) / 1000));
        l.buf = static_cast<float*>(wsAlloc(l.length * sizeof(float)));
        if (l.buf) memset(l.buf, 0, l.length * sizeof(float));
        else l.length = 0;  // a missing line passes nothing
        // Signed bytes: 64 gives about 0.5, and values from 128 up turn negative.
        l.g = float(int8_t(r[2])) / 127.0f;
        const float x = float(int8_t(r[3])) / 127.0f;
        l.a = scale * x;
        l.b = scale * (1.0f - x);
    }
    for (int s = 0; s < 2; ++s)
        if (gVerb.stageCount[s + 1]) {
            gVerb.stageBuf[s] = static_cast<float*>(wsAlloc(kSlice * sizeof(float)));
            if (gVerb.stageBuf[s]) memset(gVerb.stageBuf[s], 0, kSlice * sizeof(float));
        }
    gVerb.kind = 2;
}

// In place, a line without a buffer leaves the samples as they are and the chain carries on. With
// separate buffers, out is zeroed, since it still holds the previous slice.
void runLine(Line& l, const float* in, float* out, int n) {
    if (l.length == 0) {
        if (out != in) memset(out, 0, sizeof(float) * size_t(n));
        return;
    }
    lineProcess(l, in, out, n);
}

// Stage 0 runs its lines in series inside send. Stages 1 and 2 both start from that result, side
// by side, and each runs its own lines in series in its own buffer. n must not exceed kSlice, the
// size of those buffers.
void processNetwork(float* const* buses, int busCount, float* send, int n) {
    Line* l = gVerb.lines;
    for (int i = 0; i < gVerb.stageCount[0]; ++i) runLine(*l++, send, send, n);
    for (int s = 0; s < 2; ++s) {
        float* out = gVerb.stageBuf[s];
        for (int i = 0; i < gVerb.stageCount[s + 1]; ++i, ++l) {
            // Without a buffer the stage is skipped, but l must still step past its lines so the
            // next stage finds its own.
            if (!out) continue;
            runLine(*l, i == 0 ? send : out, out, n);
        }
    }
    // With both later stages present, even buses take stage 1 and odd buses stage 2. With neither,
    // every bus gets stage 0's output straight from send.
    const bool both = gVerb.stageBuf[0] && gVerb.stageBuf[1];
    for (int b = 0; b < busCount; ++b) {
        // With only one later stage, every bus hears that stage.
        const float* src = both ? gVerb.stageBuf[b & 1]
                                : gVerb.stageBuf[0] ? gVerb.stageBuf[0] : gVerb.stageBuf[1] ? gVerb.stageBuf[1] : send;
        float* dst = buses[b];
        for (int i = 0; i < n; ++i) dst[i] += src[i];
    }
}

// ---- Node graph --------------------------------------------------------------------

int recordSize(int type) { return (type == 1 || type == 4 || type == 5 || type == 7) ? 8 : 4; }

// Tap -> slot for wiring c heard on b buses (0 not heard), and the copies.
int tapSlot(int c, int b, int t) {
    if (t < 1 || t > 5 || b < 1 || b > 4) return 0;
    if (c == 1) return t == 1 ? 1 : 0;
    if (c == 2) {
        if (b == 2) return t <= 2 ? t : 0;
        if (b >= 3) return t == 1 ? 1 : t == 2 ? 3 : 0;
        return 0;
    }
    if (c == 3) {
        if (b == 3) return t <= 3 ? t : 0;
        if (b == 4) return (t == 1 || t == 3) ? t : 0;
        return 0;
    }
    if (c == 4 && b == 4) return t <= 4 ? t : 0;
    return 0;
}

// Rows are filled from the left and end at the first -1. The longest case, one channel on four
// buses, uses three of the four entries.
void setCopies(int c, int b) {
    for (auto& row : gVerb.copies)
        for (int& x : row) x = -1;
    auto add = [](int src, int dst) {
        for (int& x : gVerb.copies[src])
            if (x < 0) {
                x = dst;
                return;
            }
    };
    if (c == 1) {
        for (int d = 1; d < b; ++d) add(0, d);
    } else if (c == 2 && b == 3) {
        add(0, 1);
    } else if ((c == 2 || c == 3) && b == 4) {
        add(0, 1);
        add(2, 3);
    }
}

// Turns a record into filter constants for the given rate. The memset must come first, so that buf
// is null on each path that allocates nothing. False tells setupGraph() to replace the node with a
// silent gain.
bool makeNode(GraphNode& g, const uint8_t* r, float rate) {
    memset(&g, 0, sizeof g);
    g.type = r[0];
    g.tap = r[1];
    g.in[0] = g.in[1] = -1;
    const float p1 = be16(r + 2);
    // A 4-byte record ends here; reading on would take the next record's bytes as parameters.
    const float p2 = recordSize(g.type) == 8 ? be16(r + 4) : 0.0f;
    const float p3 = recordSize(g.type) == 8 ? be16(r + 6) : 0.0f;
    switch (g.type) {
    case N_ONEPOLE:
        g.p[0] = 2.0f * p2 / rate;
        g.p[1] = p3 / 256.0f;
        break;
    // Frequencies go to designFir() as a fraction of half the sample rate: 6000 Hz at 48000 gives
    // 0.25.
    case N_FIRLOW: designFir(0, 2.0f * p1 / rate, 0.0f, g.taps); break;
    case N_FIRHIGH: designFir(1, std::min(2.0f * p1 / rate, 0.8f), 0.0f, g.taps); break;
    case N_FIRBAND: designFir(2, std::min(2.0f * p2 / rate, 0.8f), std::min(2.0f * p3 / rate, 0.8f), g.taps); break;
    case N_RESONATOR: {
        // The limit on p2 keeps R above -1, so the poles cannot leave the unit circle.
        if (p1 == 0.0f || p1 >= rate / 2.0f || p2 >= rate * 2.0f / 3.14159265f) {
            g.p[3] = 1.0f;  // passes its input
            break;
        }
        const double R = 1.0 - p2 * 3.14159265358979 / rate;
        double angle = 2.0 * 3.14159265358979 * p1 / rate;
        while (angle >= 2.0 * 3.14159265358979) angle -= 2.0 * 3.14159265358979;
        // Cosine of the pole angle, shifted slightly from p1's own angle so that the response
        // peaks at p1. G then scales that peak to p3 / 256.
        const double cospsi = 2.0 * R * taylorCos(angle) / (1.0 + R * R);
        const double G = std::sqrt(std::max(0.0, 1.0 - cospsi * cospsi)) * (1.0 - R * R) * p3 / 256.0;
        g.p[0] = float(G);
        g.p[1] = float(2.0 * R * cospsi);
        g.p[2] = float(R * R);
        break;
    }
    case N_GAIN: g.p[0] = p1 / 256.0f; break;
    case N_ALLPASS: {
        g.p[0] = (p1 / 2.0f) / 127.0f;
        // p2 is in milliseconds. At 48000 Hz, 100 ms gives 300, the next prime is 307, and the
        // length is 16 * 307 = 4912 samples.
        g.length = 16 * primeAtLeast(std::max<uint32_t>(3, uint32_t(rate * (p2 / 16.0f) / 1000.0f)));
        g.buf = static_cast<float*>(wsAlloc(g.length * sizeof(float)));
        if (g.buf) memset(g.buf, 0, g.length * sizeof(float));
        else g.length = 0;
        break;
    }
    case N_INPUT:
    case N_MIXER:
        break;
    case N_SPLIT:
        g.buf = static_cast<float*>(wsAlloc(kSlice * sizeof(float)));
        if (!g.buf) return false;
        break;
    default:
        return false;
    }
    return true;
}

// Takes the next kSlice block of a stack, which the caller gives back by lowering workDepth. A
// node cannot be entered twice at once, so at most one block per node plus the one of
// processGraph() is in use, below the limit.
float* pullBuffer() {
    if (gVerb.workDepth >= kMaxNodes + 2) return nullptr;
    return gVerb.work + size_t(gVerb.workDepth++) * kSlice;
}

// Produces n samples of node i into out.
void pull(int i, float* out, int n) {
    if (i < 0 || i >= gVerb.nodeCount || gVerb.nodes[i].busy) {
        memset(out, 0, sizeof(float) * size_t(n));
        return;
    }
    GraphNode& g = gVerb.nodes[i];
    if (g.type == N_INPUT) {
        if (gVerb.inputData) memcpy(out, gVerb.inputData, sizeof(float) * size_t(n));
        else memset(out, 0, sizeof(float) * size_t(n));
        return;
    }
    // The second reader takes the stored copy and uses it up. The slice number rejects a copy left
    // from an earlier slice whose second reader never came.
    if (g.type == N_SPLIT && g.copied && g.slice == gVerb.slice) {
        memcpy(out, g.buf, sizeof(float) * size_t(n));
        g.copied = false;
        return;
    }
    g.busy = true;
    pull(g.in[0], out, n);
    switch (g.type) {
    case N_ONEPOLE:
        // The gain p[1] sits inside the feedback, so it shortens the decay as well as lowering the
        // level.
        for (int k = 0; k < n; ++k) out[k] = g.y1 = g.p[1] * ((1.0f - g.p[0]) * g.y1 + g.p[0] * out[k]);
        break;
    case N_FIRLOW:
    case N_FIRHIGH:
    case N_FIRBAND:
        for (int k = 0; k < n; ++k) out[k] = firProcess(g.taps, g.hist, out[k]);
        break;
    case N_RESONATOR:
        if (g.p[3] != 0.0f) break;
        for (int k = 0; k < n; ++k) {
            const float y = g.p[0] * (out[k] + 1e-20f) + g.p[1] * g.y1 - g.p[2] * g.y2;
            g.y2 = g.y1;
            g.y1 = y;
            out[k] = y;
        }
        break;
    case N_GAIN:
        for (int k = 0; k < n; ++k) out[k] *= g.p[0];
        break;
    case N_ALLPASS:
        // With no delay buffer the input passes through unchanged.
        if (!g.length) break;
        for (int k = 0; k < n; ++k) {
            const float z = g.buf[g.pos];
            const float t = g.p[0] * z + out[k] + 1e-20f;
            out[k] = z - g.p[0] * t;
            g.buf[g.pos] = t;
            if (++g.pos >= g.length) g.pos = 0;
        }
        break;
    case N_MIXER: {
        // The second input needs its own block, because out already holds the first.
        float* other = pullBuffer();
        if (other) {
            pull(g.in[1], other, n);
            for (int k = 0; k < n; ++k) out[k] += other[k];
            --gVerb.workDepth;
        }
        break;
    }
    case N_SPLIT:
        memcpy(g.buf, out, sizeof(float) * size_t(n));
        g.copied = true;
        g.slice = gVerb.slice;
        break;
    default:
        break;
    }
    g.busy = false;
}

// After 8 bytes the header has six node counts and six link counts, one pair per channel wiring.
// The records follow, wiring by wiring, nodes before links. size must not be negative, which
// reverbSetup() checks.
void setupGraph(const uint8_t* d, int32_t size) {
    const uint64_t limit = uint64_t(size);
    if (limit < 56) {
        PRINT_warning("sound: reverb graph description of %d bytes has no header\n", size);
        return;
    }
    uint32_t nodes[6], links[6];
    for (int c = 0; c < 6; ++c) {
        nodes[c] = be32(d + 8 + 4 * c);
        links[c] = be32(d + 32 + 4 * c);
    }
    const int channels = std::clamp<int>(gSnd.config.outchannels, 1, 6);
    int wiring = -1;
    // Takes the largest wiring that fits: with 4 channels and nodes only for wirings 1 and 2, it
    // picks 2.
    for (int c = channels; c >= 1; --c)
        if (nodes[c - 1] > 0) {
            wiring = c;
            break;
        }
    if (wiring < 0) {
        PRINT_warning("sound: reverb graph has no wiring for %d channels or fewer\n", channels);
        return;
    }
    // Walk to the chosen wiring's records, checking each against the size.
    uint64_t at = 56;
    for (int c = 1; c <= wiring; ++c) {
        if (nodes[c - 1] > kMaxNodes || links[c - 1] > 4096) {
            PRINT_warning("sound: reverb graph wiring %d has %u nodes and %u links\n", c, nodes[c - 1], links[c - 1]);
            return;
        }
        const uint64_t start = at;
        for (uint32_t i = 0; i < nodes[c - 1]; ++i) {
            // The first test must stay first: it ensures that the type byte exists before
            // recordSize() looks at it.
            if (at + 4 > limit || (at + 8 > limit && recordSize(d[at]) == 8)) {
                PRINT_warning("sound: reverb graph node record runs past the description\n");
                return;
            }
            at += uint64_t(recordSize(d[at]));
        }
        at += 12ull * links[c - 1];
        if (at > limit) {
            PRINT_warning("sound: reverb graph link records run past the description\n");
            return;
        }
        // The chosen wiring has now been checked to its end, so the loops below read from here
        // without further bounds tests.
        if (c == wiring) at = start;
    }
    const int count = int(nodes[wiring - 1]);
    gVerb.nodes = static_cast<GraphNode*>(wsAlloc(uint32_t(sizeof(GraphNode) * count)));
    gVerb.work = static_cast<float*>(wsAlloc(uint32_t(sizeof(float) * kSlice * (kMaxNodes + 2))));
    if (!gVerb.nodes || !gVerb.work) {
        // nodeCount is still 0, so freeAll() does not look into the uninitialised nodes.
        freeAll();
        return;
    }
    const float rate = float(mixRate());
    const int buses = mixBuses();
    gVerb.nodeCount = 0;
    for (int i = 0; i < count; ++i) {
        GraphNode& g = gVerb.nodes[i];
        const uint8_t* r = d + at;
        at += uint64_t(recordSize(r[0]));
        gVerb.nodeCount = i + 1;
        if (!makeNode(g, r, rate)) {
            PRINT_warning("sound: reverb graph node %d has unknown type %u\n", i, r[0]);
            g.type = N_GAIN;  // silent
            g.p[0] = 0.0f;
        }
        if (g.type == N_INPUT && gVerb.input < 0) gVerb.input = i;
        const int slot = tapSlot(wiring, buses, g.tap);
        // tapSlot() gives 0 for taps outside 1 to 5, so a positive slot also proves that the tap
        // byte is a valid index. The first node with a tap keeps it.
        if (slot > 0 && gVerb.tapNode[g.tap] < 0) gVerb.tapNode[g.tap] = i;
    }
    for (int t = 1; t <= 5; ++t) gVerb.slotOfTap[t] = tapSlot(wiring, buses, t);
    setCopies(wiring, buses);
    for (uint32_t k = 0; k < links[wiring - 1]; ++k, at += 12) {
        const uint32_t src = be32(d + at), dst = be32(d + at + 4);
        const uint8_t outSlot = d[at + 8], inSlot = d[at + 9];
        if (src >= uint32_t(count) || dst >= uint32_t(count) || outSlot < 1 || outSlot > 2 || inSlot < 1 ||
            inSlot > 2) {
            PRINT_warning("sound: reverb graph link %u names node %u -> %u (of %d), slots %u/%u\n", k, src, dst, count,
                       outSlot, inSlot);
            continue;
        }
        GraphNode& s = gVerb.nodes[src];
        GraphNode& t = gVerb.nodes[dst];
        // Each output and input slot takes one link; later claims are ignored. Inputs left at -1
        // read silence.
        if (s.outTaken[outSlot - 1] || t.in[inSlot - 1] >= 0) continue;
        s.outTaken[outSlot - 1] = true;
        t.in[inSlot - 1] = int16_t(src);
    }
    gVerb.kind = 1;
}

// A new slice number makes the splitters' old copies stale. tmp stays at the bottom of the work
// stack for the whole call, with the mixers' blocks above it.
void processGraph(float* const* buses, int busCount, float* send, int n) {
    ++gVerb.slice;
    gVerb.inputData = send;
    gVerb.workDepth = 0;
    bool served[4] = {};
    float* tmp = pullBuffer();
    for (int t = 1; t <= 5; ++t) {
        const int slot = gVerb.slotOfTap[t];
        // A bus already filled by a tap or a copy is not given a second one.
        if (slot < 1 || slot > busCount || gVerb.tapNode[t] < 0 || served[slot - 1]) continue;
        pull(gVerb.tapNode[t], tmp, n);
        const int b = slot - 1;
        for (int k = 0; k < n; ++k) buses[b][k] += tmp[k];
        served[b] = true;
        for (int d : gVerb.copies[b]) {
            if (d < 0 || d >= busCount) continue;
            for (int k = 0; k < n; ++k) buses[d][k] += tmp[k];
            served[d] = true;
        }
    }
    gVerb.inputData = nullptr;
}

}  // namespace

void reverbRemove() { freeAll(); }

// The old reverb is gone even if the new description is refused. The kind argument only chooses
// between the caller's description and the built-in one; byte 2 of the description decides between
// graph and network, so reverbKind() may differ from it.
void reverbSetup(int kind, intptr_t description, int32_t size) {
    freeAll();
    if (kind == 0 || mixRate() <= 0) return;
    const uint8_t* d = kind == 1 ? reinterpret_cast<const uint8_t*>(description) : kBuiltIn;
    if (kind != 1) size = int32_t(sizeof kBuiltIn);
    // A description comes from a file: without its size nothing it says can be checked.
    if (!d || size < 0) {
        PRINT_warning("sound: a reverb description needs its address and size (%d bytes given)\n", size);
        return;
    }
    if (size < 8) {
        PRINT_warning("sound: reverb description of %d bytes has no header\n", size);
        return;
    }
    if (d[2] == 10)
        setupGraph(d, size);
    else
        setupNetwork(d, size);
    // Starts asleep: nothing is computed until the first reverbSent().
    gVerb.idle = kIdleSlices;
}

// Call once per slice, after the voices have mixed into send. send is emptied on each path except
// when there is no reverb, since it collects sums and stage 0 overwrites it.
void reverbProcess(float* const* buses, int busCount, float* send, int frames) {
    if (gVerb.kind == 0) return;
    // The delay buffers keep their contents while asleep, so any remaining tail continues at the
    // next send.
    if (gVerb.idle >= kIdleSlices) {
        memset(send, 0, sizeof(float) * size_t(frames));
        return;
    }
    ++gVerb.idle;
    if (gVerb.kind == 2)
        processNetwork(buses, busCount, send, frames);
    else
        processGraph(buses, busCount, send, frames);
    memset(send, 0, sizeof(float) * size_t(frames));
}

bool reverbActive() { return gVerb.kind != 0; }
int reverbKind() { return gVerb.kind; }
// Must be called when something is mixed into the send bus, or a sleeping reverb discards it.
void reverbSent() { gVerb.idle = 0; }

}  // namespace snd

using namespace snd;

int32_t SNDTEST_reverbidle() { return gVerb.idle; }
// Returns -1 without a delay network or for an index out of range, and 0 for a line whose buffer
// could not be allocated.
int32_t SNDTEST_reverblinelength(int line) {
    const int total = gVerb.stageCount[0] + gVerb.stageCount[1] + gVerb.stageCount[2];
    return gVerb.lines && line >= 0 && line < total ? int32_t(gVerb.lines[line].length) : -1;
}
int32_t SNDTEST_reverbkind() { return gVerb.kind; }
