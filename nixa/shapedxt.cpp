// Layout operations on whole shapes: expanding packed and DXT shapes,
// DXT1/3/5 compression, mip levels, half size and (un)swizzling.
#include <cstdlib>
#include <cstring>

#include "nixa/shape.h"
#include "nixa/shape_private.h"
#include "nixa/unpack.h"
#include "platform/littleendian.h"

using namespace shapeimpl;

namespace {

// Turns packed and DXT shapes into plain pixels, compresses pixels into DXT blocks, and halves,
// mips or reorders images; the whole-shape calls take a const shape and hand back a new one, or
// null on failure. The encoder reduces a block to its distinct 5:6:5 colours and tries pairs of
// them as ends, and the decoder rebuilds a palette from the ends and looks pixels up in it.
// Encoding and filtering need linear rows, so swizzled input goes through SHAPE_unswizzle first.
// The levels of a shape lie back to back, largest first, and the loops walk them with running
// pointers or offsets.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// ---- DXT decoding ---------------------------------------------------------------------------
// The block palette of a colour half: c0 and c1 widened by shifting (low bits
// 0) with half a step added for entries 0 and 1; weights 5/8 and 3/8. In
// DXT1 ends that are not in descending order (equal ones too) make a
// three-colour block, so that c0 = c1 = 0 with index 3 is transparent black;
// the colour half of DXT3 and DXT5 is always the four-colour form, its
// alpha coming from its own half.
void ColourPalette(const uint8_t* block, bool fourColours, uint32_t* entries) {
    const uint32_t c0 = le::U16(block), c1 = le::U16(block + 2);
    const uint32_t r0 = (c0 >> 11) << 3, g0 = ((c0 >> 5) & 63) << 2, b0 = (c0 & 31) << 3;
    const uint32_t r1 = (c1 >> 11) << 3, g1 = ((c1 >> 5) & 63) << 2, b1 = (c1 & 31) << 3;
    // The half step goes to the two ends alone, after the shift. Pure red, 0xF800, has r0 = 31 <<
    // 3 = 248 and becomes (252, 2, 4), so a decoded end never reaches 255 or 0. The mixed entries
    // below use the bare r0 and r1: with a black second end, entry 2 has red 5 * 248 / 8 = 155.
    entries[0] = Argb(255, r0 + 4, g0 + 2, b0 + 4);
    entries[1] = Argb(255, r1 + 4, g1 + 2, b1 + 4);
    if (fourColours || c0 > c1) {
        entries[2] = Argb(255, (5 * r0 + 3 * r1) >> 3, (5 * g0 + 3 * g1) >> 3, (5 * b0 + 3 * b1) >> 3);
        entries[3] = Argb(255, (3 * r0 + 5 * r1) >> 3, (3 * g0 + 5 * g1) >> 3, (3 * b0 + 5 * b1) >> 3);
    } else {
        entries[2] = Argb(255, (r0 + r1) >> 1, (g0 + g1) >> 1, (b0 + b1) >> 1);
        entries[3] = 0;
    }
}

// The colour half of a block of a mode (1, 3 or 5).
void DecodeColour(int mode, const uint8_t* block, uint32_t* out) {
    uint32_t entries[4];
    ColourPalette(block, mode != 1, entries);
    for (int r = 0; r < 4; ++r) {
        // One byte holds a row, with the leftmost pixel in the lowest two bits: 0xE4 gives indices
        // 0, 1, 2, 3 from left to right.
        const uint8_t bits = block[4 + r];
        for (int k = 0; k < 4; ++k) out[4 * r + k] = entries[(bits >> (2 * k)) & 3];
    }
}

// Puts the 4-bit alphas of a DXT3 block into pixels whose colour is already there: only the top
// byte is replaced, so DecodeColour has to run first. Multiplying by 17 repeats the nibble, which
// maps 0 to 0, 8 to 136 and 15 to 255.
void DecodeAlpha3(const uint8_t* block, uint32_t* out) {
    for (int r = 0; r < 4; ++r) {
        const uint32_t row = le::U16(block + 2 * r);
        for (int k = 0; k < 4; ++k) {
            const uint32_t a = ((row >> (4 * k)) & 15) * 17;
            out[4 * r + k] = (out[4 * r + k] & 0x00FFFFFFu) | (a << 24);
        }
    }
}

// Like DecodeAlpha3 it overwrites the top byte alone and must follow DecodeColour. The order of
// the two end bytes selects the form. With a0 > a1 there are six steps between them: 255 and 0
// give 219 for index 2, from (6 * 255 + 3) / 7. Otherwise there are four steps, and indices 6 and
// 7 are fixed at 0 and 255: 100 and 200 give 120, 140, 160, 180. The added 3 and 2 round to the
// nearest value.
void DecodeAlpha5(const uint8_t* block, uint32_t* out) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t values[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (uint32_t i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The 48 index bits are read as two groups of three bytes, eight pixels of three bits in each,
    // so a group fits a 32-bit word. Pixel 9 is item 1 of group 1 and sits in bits 3 to 5 of that
    // group.
    for (int group = 0; group < 2; ++group) {
        const uint8_t* g = block + 2 + 3 * group;
        const uint32_t bits = g[0] | (g[1] << 8) | (g[2] << 16);
        for (int i = 0; i < 8; ++i) {
            const int pixel = 8 * group + i;
            out[pixel] = (out[pixel] & 0x00FFFFFFu) | (values[(bits >> (3 * i)) & 7] << 24);
        }
    }
}

// Lets SHAPE_unpack skip the alpha half. DXT3 needs all 64 alpha bits set, that is sixteen nibbles
// of 15; the other mode is judged by its two end bytes alone.
bool AlphaOpaque(int mode, const uint8_t* block) {
    if (mode == 3) return le::U32(block) == 0xFFFFFFFFu && le::U32(block + 4) == 0xFFFFFFFFu;
    return block[0] == 255 && block[1] == 255;
}

// ---- DXT encoding ---------------------------------------------------------------------------
struct Entry {
    int r, g, b;   // quantised 5:6:5 channels
    uint32_t value;  // 16-bit 5:6:5
    // Number of pixels of the block with this colour. Err multiplies by it, so a common colour
    // pulls the choice of ends harder than a rare one.
    int count;
    // At most one entry has this set: it collects all transparent pixels of the block whatever
    // their colour, and is never used as an end.
    bool transparent;
};

// Distance in quantised steps, where a step of green counts as much as one of red or blue. It
// picks the index of an entry within a pair; the pairs themselves are compared by Err.
inline int Dist(const Entry& e, int r, int g, int b) { return std::abs(e.r - r) + std::abs(e.g - g) + std::abs(e.b - b); }

// Squared error on the 8-bit scale, hence 8 for the 5-bit channels and 4 for green, times the
// pixel count. The largest sum for a block is 16 * (248 * 248 * 2 + 252 * 252) = 2984192, far
// inside 32 bits.
inline uint32_t Err(const Entry& e, int r, int g, int b) {
    const int dr = 8 * (e.r - r), dg = 4 * (e.g - g), db = 8 * (e.b - b);
    return static_cast<uint32_t>(e.count) * static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// Limits for ending the search over pairs early. EncodeColour stops only when all three hold at
// once: activity and entry count above theirs, and the best error below its own.
struct Bounds {
    int64_t activity;
    int entries;
    int64_t error;
};

Bounds QualityBounds(int quality) {
    // The cast cuts towards zero. Quality 50 gives -4 and so 12 entries with an error limit of
    // 10000. Quality 100 gives 16 entries and an error limit of 0; a block has at most 16 entries
    // and no error is below 0, so the search then always runs to its end.
    const float scaled = static_cast<float>(quality) * -0.08f;
    return {int64_t(104857) * quality, 8 - static_cast<int>(scaled), int64_t(20000) - 200 * int64_t(quality)};
}

// The inverse of the bit order in DecodeColour. The index array is four wide whatever w is, and
// pixels outside w by h get index 0, so a cut-off block at an edge is still fully defined.
void WriteColour(uint8_t* out, uint32_t c0, uint32_t c1, const uint8_t* index, int w, int h) {
    Wr16(out, c0);
    Wr16(out + 2, c1);
    for (int r = 0; r < 4; ++r) {
        uint8_t bits = 0;
        if (r < h)
            for (int k = 0; k < w; ++k) bits = static_cast<uint8_t>(bits | (index[4 * r + k] << (2 * k)));
        out[4 + r] = bits;
    }
}

// The colour half of a block (mode 1 with transparency, or opaque modes).
void EncodeColour(int mode, int quality, const uint32_t* px, int w, int h, uint8_t* out) {
    // One slot for each pixel is enough, as an entry is made only for a pixel that matches none
    // before it. This holds for w and h up to 4, which SHAPE_dxtencodeblock ensures. From here on
    // the work is done per entry, and pixelEntry leads back to the pixels at the end.
    Entry entries[16];
    int n = 0;
    uint8_t pixelEntry[16] = {};
    bool anyTransparent = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[4 * y + x];
            // DXT1 has one transparent index and no partial alpha, so alpha is cut at 0x60: 95
            // becomes transparent, 96 opaque. In the other modes alpha has its own half and is
            // ignored here.
            const bool transparent = mode == 1 && (p >> 24) < 0x60;
            // The low bits are dropped without rounding. 0x00FF8000 gives r = 31, g = 32, b = 0
            // and the value 0xFC00.
            const int r = static_cast<int>((p >> 19) & 31), g = static_cast<int>((p >> 10) & 63),
                      b = static_cast<int>((p >> 3) & 31);
            const uint32_t value = static_cast<uint32_t>((r << 11) | (g << 5) | b);
            int found = -1;
            // A transparent pixel matches the transparent entry without a look at its colour, so
            // hidden colours do not use up entries or affect the ends.
            for (int i = 0; i < n; ++i)
                if (transparent ? entries[i].transparent : (!entries[i].transparent && entries[i].value == value)) {
                    found = i;
                    break;
                }
            if (found < 0) {
                found = n++;
                entries[found] = {r, g, b, value, 0, transparent};
            }
            ++entries[found].count;
            pixelEntry[4 * y + x] = static_cast<uint8_t>(found);
            anyTransparent |= transparent;
        }

    uint8_t entryIndex[16] = {};
    uint32_t c0 = 0, c1 = 0;
    if (n == 1) {
        if (entries[0].transparent) {
            // c0 must not be above c1 here, or the decoder would take the four-colour form, in
            // which index 3 is an opaque mix.
            c0 = 0;
            c1 = 0x0821;
            entryIndex[0] = 3;
        } else {
            // Index 0 reads c0 in either form, so even black, where both ends are 0, decodes as
            // opaque.
            c0 = entries[0].value;
            c1 = 0;
            entryIndex[0] = 0;
        }
    } else if (n == 2 && anyTransparent) {
        // Transparent pixels share one entry, so exactly one of the two is opaque. With c0 = 0 the
        // ends can never be in descending order, which keeps index 3 transparent; the opaque
        // colour is read through index 1.
        const int o = entries[0].transparent ? 1 : 0;
        c0 = 0;
        c1 = entries[o].value;
        entryIndex[o] = 1;
        entryIndex[1 - o] = 3;
    } else if (n == 2) {
        // The two values differ, since equal ones would have been merged, so the higher one first
        // gives a strict c0 > c1 and the four-colour form.
        const bool firstHigher = entries[0].value > entries[1].value;
        c0 = firstHigher ? entries[0].value : entries[1].value;
        c1 = firstHigher ? entries[1].value : entries[0].value;
        entryIndex[0] = firstHigher ? 0 : 1;
        entryIndex[1] = firstHigher ? 1 : 0;
    } else {
        const Bounds bounds = QualityBounds(quality);
        int64_t activity = 0;
        // The running sum goes into its own next term, so it depends on the order of the entries
        // and about doubles when it is above 8 * r. Pure red followed by black gives 248, then 248
        // + 248 = 496.
        for (int i = 0; i < n; ++i) activity = activity + std::llabs(8 * entries[i].r - activity) + 4 * entries[i].g + 8 * entries[i].b;
        // Entries sorted by count, largest first, so that a pair's running
        // error passes the best one early (the total does not depend on the
        // order; a pair only wins with a strictly smaller total).
        int order[16];
        int opaque = 0;
        for (int i = 0; i < n; ++i)
            if (!entries[i].transparent) order[opaque++] = i;
        // An insertion sort; it moves an entry only past a strictly smaller count, so equal counts
        // keep their pixel order.
        for (int i = 1; i < opaque; ++i)
            for (int j = i; j > 0 && entries[order[j]].count > entries[order[j - 1]].count; --j) {
                const int t = order[j];
                order[j] = order[j - 1];
                order[j - 1] = t;
            }
        // Higher than any possible error, so the first pair tried is always taken. At least one
        // pair exists: three or more entries with at most one transparent leave two opaque ones,
        // and c0 and c1 are therefore always set.
        uint32_t best = 0xFFFFFFFFu;
        uint8_t chosen[16] = {};
        for (int i = 0; i < n; ++i) {
            if (entries[i].transparent) continue;
            for (int j = i + 1; j < n; ++j) {
                if (entries[j].transparent) continue;
                const Entry& hi = entries[i].value > entries[j].value ? entries[i] : entries[j];
                const Entry& lo = entries[i].value > entries[j].value ? entries[j] : entries[i];
                uint8_t index[16] = {};
                uint32_t error = 0;
                bool beaten = false;
                if (anyTransparent) {
                    // The three-colour form has just the midpoint between the ends. It is taken
                    // from quantised channels and rounds down: reds 10 and 21 give 15.
                    const int mr = (lo.r + hi.r) >> 1, mg = (lo.g + hi.g) >> 1, mb = (lo.b + hi.b) >> 1;
                    for (int k = 0; k < opaque && !beaten; ++k) {
                        const Entry& e = entries[order[k]];
                        const int d0 = Dist(e, lo.r, lo.g, lo.b), d1 = Dist(e, hi.r, hi.g, hi.b);
                        int idx = 0, best01 = d0;
                        if (d1 < d0) {
                            idx = 1;
                            best01 = d1;
                        }
                        // A strict comparison: on a tie the entry stays on an end and not on the
                        // midpoint.
                        if (Dist(e, mr, mg, mb) < best01) idx = 2;
                        index[order[k]] = static_cast<uint8_t>(idx);
                        // In this form lo is written as c0, so index 0 stands for lo and index 1
                        // for hi, the reverse of the four-colour branch.
                        const Entry& c = idx == 0 ? lo : hi;
                        error += idx == 2 ? Err(e, mr, mg, mb) : Err(e, c.r, c.g, c.b);
                        beaten = error >= best;
                    }
                    // The list in order holds opaque entries only, so the transparent one needs
                    // its index set apart from the loop above.
                    for (int k = 0; k < n; ++k)
                        if (entries[k].transparent) index[k] = 3;
                } else {
                    // A division by 3 that rounds down, done by a multiply and a shift. 43690 /
                    // 131072 is a little under one third, and the 21845 added keeps exact
                    // multiples from falling one short: 3 gives 152915 >> 17 = 1. For ends of 31
                    // and 0 the two mixes are 62 / 3 = 20 and 31 / 3 = 10.
                    const int p2r = (43690 * (2 * hi.r + lo.r) + 21845) >> 17;
                    const int p2g = (43690 * (2 * hi.g + lo.g) + 21845) >> 17;
                    const int p2b = (43690 * (2 * hi.b + lo.b) + 21845) >> 17;
                    const int p3r = (43690 * (hi.r + 2 * lo.r) + 21845) >> 17;
                    const int p3g = (43690 * (hi.g + 2 * lo.g) + 21845) >> 17;
                    const int p3b = (43690 * (hi.b + 2 * lo.b) + 21845) >> 17;
                    for (int k = 0; k < opaque && !beaten; ++k) {
                        const Entry& e = entries[order[k]];
                        const int d0 = Dist(e, hi.r, hi.g, hi.b), d1 = Dist(e, lo.r, lo.g, lo.b);
                        const int d2 = Dist(e, p2r, p2g, p2b), d3 = Dist(e, p3r, p3g, p3b);
                        int idx;
                        uint32_t err;
                        // Walks the line from hi to lo and stops at the first step that brings no
                        // gain, so not all four distances are compared with each other. With reds
                        // 31, 20, 10, 0 and an entry of 12, the distances are 19, 8, 2, 12: the
                        // walk passes hi and p2 and ends at index 3. The order of these tests also
                        // settles ties, so changing it changes the blocks written.
                        if (d2 >= d0) {
                            idx = 0;
                            err = Err(e, hi.r, hi.g, hi.b);
                        } else if (d3 > d2) {
                            idx = 2;
                            err = Err(e, p2r, p2g, p2b);
                        } else if (d1 <= d3) {
                            idx = 1;
                            err = Err(e, lo.r, lo.g, lo.b);
                        } else {
                            idx = 3;
                            err = Err(e, p3r, p3g, p3b);
                        }
                        index[order[k]] = static_cast<uint8_t>(idx);
                        error += err;
                        beaten = error >= best;
                    }
                }
                if (!beaten && error < best) {
                    best = error;
                    std::memcpy(chosen, index, sizeof chosen);
                    // The order of the ends tells the decoder which form the block has: lower
                    // first for three colours with transparency, higher first for four colours.
                    // The values differ, so neither order is ambiguous.
                    if (anyTransparent) {
                        c0 = lo.value;
                        c1 = hi.value;
                    } else {
                        c0 = hi.value;
                        c1 = lo.value;
                    }
                }
                // Checked after each pair, so a lower quality can settle for the first pair that
                // is good enough. The result then depends on the order in which entries were
                // found.
                if (activity > bounds.activity && n > bounds.entries && int64_t(best) < bounds.error) goto done;
            }
        }
    done:
        std::memcpy(entryIndex, chosen, sizeof entryIndex);
    }
    // Widens the choice per entry to an index per pixel, for the pixels inside w by h only.
    uint8_t index[16] = {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) index[4 * y + x] = entryIndex[pixelEntry[4 * y + x]];
    WriteColour(out, c0, c1, index, w, h);
}

// Keeps the top four bits without rounding: alpha 0x7F is stored as 7, which DecodeAlpha3 turns
// into 119. Pixels outside w by h are stored with alpha 0.
void EncodeAlpha3(const uint32_t* px, int w, int h, uint8_t* out) {
    for (int r = 0; r < 4; ++r) {
        uint32_t row = 0;
        if (r < h)
            for (int k = 0; k < w; ++k) row |= (px[4 * r + k] >> 28) << (4 * k);
        Wr16(out + 2 * r, row);
    }
}

// DXT5 alpha: both interpolation modes are tried, the smaller squared error kept.
void EncodeAlpha5(const uint32_t* px, int w, int h, uint8_t* out) {
    // Two ranges are gathered: one over all alphas, and one leaving out 0 and 255, because the
    // six-value form has those two built in and can spend its ends on what lies between.
    int lo = 255, hi = 0, lo6 = 255, hi6 = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = static_cast<int>(px[4 * y + x] >> 24);
            lo = a < lo ? a : lo;
            hi = a > hi ? a : hi;
            if (a != 0 && a != 255) {
                lo6 = a < lo6 ? a : lo6;
                hi6 = a > hi6 ? a : hi6;
            }
        }
    // True when no pixel lies strictly between 0 and 255. The ends then collapse to lo, and the
    // fixed values 0 and 255 cover the block exactly.
    if (lo6 > hi6) lo6 = hi6 = lo;
    struct Candidate {
        uint32_t a0, a1;
    };
    // The order inside each pair selects the form, as in DecodeAlpha5: high first for eight
    // values, low first for six. For alphas 0, 100 and 255 the first candidate offers 109 as the
    // nearest to 100, an error of 81, while the second has both ends at 100 and matches all three.
    // If hi equals lo, the first one falls into the six-value form as well.
    const Candidate candidates[2] = {{uint32_t(hi), uint32_t(lo)}, {uint32_t(lo6), uint32_t(hi6)}};
    uint64_t bestError = ~uint64_t(0);
    uint8_t best[8] = {};
    for (const Candidate& c : candidates) {
        uint8_t block[8] = {static_cast<uint8_t>(c.a0), static_cast<uint8_t>(c.a1)};
        uint32_t values[8] = {c.a0, c.a1};
        // These values must be worked out just as in DecodeAlpha5, or the indices chosen here
        // would decode to other alphas.
        if (c.a0 > c.a1) {
            for (uint32_t i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * c.a0 + i * c.a1 + 3) / 7;
        } else {
            for (uint32_t i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * c.a0 + i * c.a1 + 2) / 5;
            values[6] = 0;
            values[7] = 255;
        }
        uint64_t error = 0;
        uint32_t bits[2] = {0, 0};
        for (int p = 0; p < 16; ++p) {
            const int y = p / 4, x = p % 4;
            // Pixels outside the image add no error and keep index 0.
            if (x >= w || y >= h) continue;
            const int a = static_cast<int>(px[p] >> 24);
            int bestIndex = 0, bestDiff = 1 << 30;
            for (int i = 0; i < 8; ++i) {
                const int d = std::abs(a - static_cast<int>(values[i]));
                // A strict test, so the lowest index wins among equal values.
                if (d < bestDiff) {
                    bestDiff = d;
                    bestIndex = i;
                }
            }
            error += uint64_t(bestDiff) * uint64_t(bestDiff);
            bits[p / 8] |= static_cast<uint32_t>(bestIndex) << (3 * (p % 8));
        }
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 3; ++i) block[2 + 3 * g + i] = static_cast<uint8_t>(bits[g] >> (8 * i));
        // On equal error the first candidate stays. The first one is always accepted, as bestError
        // starts at the largest value.
        if (error < bestError) {
            bestError = error;
            std::memcpy(best, block, 8);
        }
    }
    std::memcpy(out, best, 8);
}

// ---- Helpers ------------------------------------------------------------------------------------
int Log2(int v) {
    // Rounds down: 8 gives 3 and 15 gives 3. Values of 1 and below give 0.
    int l = 0;
    while ((2 << l) <= v) ++l;
    return l;
}

// The test for v > 0 is needed because 0 passes the bit test too.
bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Bytes of all the levels before the given one; level 0 starts at 0.
int64_t LevelOffset(int type, int width, int height, int level) {
    int64_t offset = 0;
    for (int k = 0; k < level; ++k) offset += LevelBytes(type, width, height, k);
    return offset;
}

// (Un)swizzles one level of 8-, 16- or 32-bit pixels.
void ReorderLevel(const uint8_t* src, uint8_t* dst, int w, int h, int bytes, bool toSwizzled) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One walk serves both directions: the same pair of positions is used, with source and
            // target roles exchanged. The two buffers must not overlap, as pixels are not moved in
            // cycle order.
            const int64_t linear = int64_t(y) * w + x;
            const int64_t morton = SHAPE_morton(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
            if (toSwizzled) std::memcpy(dst + morton * bytes, src + linear * bytes, size_t(bytes));
            else std::memcpy(dst + linear * bytes, src + morton * bytes, size_t(bytes));
        }
}

SHAPEHEADER* Reorder(const SHAPEHEADER* shape, bool toSwizzled) {
    const bool swizzled = (SHAPE_flags(shape) & SHAPEF_SWIZZLED) != 0;
    const int type = SHAPE_type(shape);
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);
    // 0x20 and 0x21 size a swizzled block by its entry count: no pixels to move.
    if (swizzled == toSwizzled || (type & 0x80) || IsDxt(type) || SHAPE_typebits(type) == 0 || type == 0x20 ||
        type == 0x21 || width <= 0 || height <= 0)
        return SHAPE_copy(shape);
    if (toSwizzled && (!IsPow2(width) || !IsPow2(height))) return SHAPE_copy(shape);
    const int mips = SHAPE_mips(shape);
    uint32_t flags = SHAPE_flags(shape);
    flags = toSwizzled ? (flags | SHAPEF_SWIZZLED) : (flags & ~SHAPEF_SWIZZLED);
    SHAPEHEADER* out = NewImage(toSwizzled ? "swizzled" : "unswizzled", true, shape, type, width, height, mips, flags,
                                Attachments(shape));
    if (!out) return nullptr;
    const int bits = StorageBits(type);
    const uint8_t* src = SHAPE_data(shape);
    uint8_t* dst = SHAPE_data(out);
    const int64_t total = SHAPE_imagesize(type, width, height, mips, false) - 16;
    // The flag in the new shape has changed even though the bytes are copied in their old order.
    if (bits != 8 && bits != 16 && bits != 32) {
        std::memcpy(dst, src, size_t(total));  // 4- and 24-bit levels keep their order
        return out;
    }
    int64_t offset = 0;
    // The count of mips leaves out the top level, so the loop includes k = mips. Each level is
    // reordered within its own bytes, by its own width and height.
    for (int k = 0; k <= mips; ++k) {
        const int w = LevelSide(width, k), h = LevelSide(height, k);
        ReorderLevel(src + offset, dst + offset, w, h, bits / 8, toSwizzled);
        offset += LevelBytes(type, width, height, k);
    }
    return out;
}

// Half size of one level of pixels; false for types without a filter.
bool HalveLevel(int type, const uint8_t* src, int w, int h, uint8_t* dst) {
    // An odd last column or row is dropped: a width of 5 gives 2 and uses source columns 0 to 3.
    // The second source row below therefore always exists.
    const int nw = w / 2, nh = h / 2;
    const int64_t srcRow = RowBytes(type, w), dstRow = RowBytes(type, nw);
    for (int j = 0; j < nh; ++j) {
        const uint8_t* r0 = src + srcRow * (2 * j);
        const uint8_t* r1 = r0 + srcRow;
        uint8_t* d = dst + dstRow * j;
        switch (type) {
        case 0x79:
            // Two pixels share a byte, and the low nibbles of two neighbouring source bytes are
            // joined: 0x21 and 0x43 give 0x31. The bounds test covers a source row that ends on
            // the first byte of a pair.
            for (int64_t i = 0; i < dstRow; ++i) {
                const uint8_t hi = 2 * i + 1 < srcRow ? (r0[2 * i + 1] & 15) : 0;
                d[i] = static_cast<uint8_t>((r0[2 * i] & 15) | (hi << 4));
            }
            break;
        case 0x7B:
            // Takes the first pixel of each 2 by 2 square with no averaging; the three-byte types
            // below do the same.
            for (int i = 0; i < nw; ++i) d[i] = r0[2 * i];
            break;
        case 0x7F: case 0x66:
            for (int i = 0; i < nw; ++i) std::memcpy(d + 3 * i, r0 + 6 * i, 3);
            break;
        case 0x7D: case 0x65: {
            const int bytes = type == 0x7D ? 4 : 2;
            for (int i = 0; i < nw; ++i)
                for (int c = 0; c < bytes; ++c) {
                    // Each byte is averaged by itself and rounds down: 255, 255, 255, 254 sum to
                    // 1019 and give 254.
                    const int sum = r0[bytes * 2 * i + c] + r0[bytes * (2 * i + 1) + c] + r1[bytes * 2 * i + c] +
                                    r1[bytes * (2 * i + 1) + c];
                    d[bytes * i + c] = static_cast<uint8_t>(sum >> 2);
                }
            break;
        }
        case 0x78: case 0x6D: case 0x7E:
            for (int i = 0; i < nw; ++i) {
                const uint32_t p[4] = {le::U16(r0 + 4 * i), le::U16(r0 + 4 * i + 2), le::U16(r1 + 4 * i), le::U16(r1 + 4 * i + 2)};
                // Averages one bit field of the four pixels. The field is cut out before adding,
                // so a carry cannot run into its neighbour.
                auto mean = [&p](int shift, uint32_t mask) {
                    return (((p[0] >> shift) & mask) + ((p[1] >> shift) & mask) + ((p[2] >> shift) & mask) +
                            ((p[3] >> shift) & mask)) >> 2;
                };
                uint32_t v;
                if (type == 0x78) {
                    v = (mean(11, 31) << 11) | (mean(5, 63) << 5) | mean(0, 31);
                } else if (type == 0x6D) {
                    v = (mean(12, 15) << 12) | (mean(8, 15) << 8) | (mean(4, 15) << 4) | mean(0, 15);
                } else {
                    // The top bit is not averaged: it survives only if all four pixels have it.
                    const uint32_t a = (p[0] & p[1] & p[2] & p[3]) & 0x8000u;
                    v = a | (mean(10, 31) << 10) | (mean(5, 31) << 5) | mean(0, 31);
                }
                Wr16(d + 2 * i, v);
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

// Must list the same types as the switch in HalveLevel. Callers ask here before they allocate, and
// SHAPE_halfsize relies on the answer and does not look at the result of HalveLevel.
bool CanHalve(int type) {
    switch (type) {
    case 0x79: case 0x7B: case 0x7F: case 0x66: case 0x7D: case 0x65: case 0x78: case 0x6D: case 0x7E: return true;
    default: return false;
    }
}

}  // namespace

// ---- Block codecs ---------------------------------------------------------------------------------
void SHAPE_dxtdecodeblock(int mode, const uint8_t* block, uint32_t* argb) {
    if (mode == 1) {
        DecodeColour(1, block, argb);
        return;
    }
    // In the 16-byte blocks the alpha half comes first and the colour half starts at byte 8.
    // Colour is decoded first because it writes whole pixels, and the alpha step then replaces
    // their top byte.
    DecodeColour(mode, block + 8, argb);
    if (mode == 3) DecodeAlpha3(block, argb);
    else DecodeAlpha5(block, argb);
}

// The rows of argb are four pixels apart even when w is smaller. Sizes are clamped to 1 to 4,
// which keeps the encoders inside their arrays of 16. The block takes 8 bytes in mode 1 and 16 in
// the others.
void SHAPE_dxtencodeblock(int mode, int quality, const uint32_t* argb, int w, int h, uint8_t* block) {
    if (w < 1) w = 1;
    if (w > 4) w = 4;
    if (h < 1) h = 1;
    if (h > 4) h = 4;
    if (mode == 1) {
        EncodeColour(1, quality, argb, w, h, block);
        return;
    }
    if (mode == 5) EncodeAlpha5(argb, w, h, block);
    else EncodeAlpha3(argb, w, h, block);
    EncodeColour(mode, quality, argb, w, h, block + 8);
}

// ---- Whole shapes -----------------------------------------------------------------------------------
SHAPEHEADER* SHAPE_unpack(const SHAPEHEADER* shape) {
    if (!shape) return nullptr;
    const int type = SHAPE_type(shape);
    const int width = SHAPE_width(shape), height = SHAPE_height(shape), mips = SHAPE_mips(shape);
    // Bit 0x80 of the type marks packed data and the low seven bits give the type it unpacks to.
    if ((type & 0x80) && SHAPE_typebits(type) > 0) {
        const int t = type & 0x7F;
        SHAPEHEADER* out = NewImage("unShp", false, shape, t, width, height, mips, SHAPE_flags(shape), Attachments(shape));
        if (!out) return nullptr;
        const int32_t room = SHAPE_imagesize(t, width, height, mips, (SHAPE_flags(shape) & SHAPEF_SWIZZLED) != 0) - 16;
        int32_t length = 0;
        const uint8_t* stream = SHAPE_data(shape);
        UNPACK_packedsize(stream, 0x7FFFFFFF, &length);
        // The unpacked data must fill the image exactly; any other length counts as failure, and
        // the half-built shape is freed.
        if (room <= 0 || length == 0 || UNPACK_unpackto(stream, length, SHAPE_data(out), room) != room) {
            SHAPE_free(out);
            return nullptr;
        }
        return out;
    }
    if (IsDxt(type)) {
        const int mode = type == 0x60 ? 1 : type == 0x61 ? 3 : 5;
        // The result has sides rounded up to whole blocks, so a 5 by 13 shape comes out as 8 by
        // 16.
        const int rw = (width + 3) & ~3, rh = (height + 3) & ~3;
        if (width <= 0 || height <= 0) return SHAPE_copy(shape);
        SHAPEHEADER* out = NewImage("undxt", false, shape, 0x7D, rw, rh, mips, SHAPE_flags(shape), Attachments(shape));
        if (!out) return nullptr;
        const uint8_t* src = SHAPE_data(shape);
        uint8_t* dst = SHAPE_data(out);
        const int blockBytes = mode == 1 ? 8 : 16;
        for (int k = 0; k <= mips; ++k) {
            const int w = LevelSide(rw, k), h = LevelSide(rh, k);
            // Block counts are taken separately from the true size and from the rounded one, since
            // at a given level the rounded size can need more blocks. Those extra blocks have no
            // source and are written as zero pixels.
            const int srcBlocksX = (LevelSide(width, k) + 3) / 4, srcBlocksY = (LevelSide(height, k) + 3) / 4;
            const int blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
            // Decided level by level: one block that is not opaque makes the whole level decode
            // with alpha. An opaque level uses the colour half alone, whose entries all carry
            // alpha 255 in these modes.
            bool opaque = mode != 1;
            if (opaque)
                for (int i = 0; i < srcBlocksX * srcBlocksY && opaque; ++i)
                    opaque = AlphaOpaque(mode, src + int64_t(i) * blockBytes);
            for (int by = 0; by < blocksY; ++by)
                for (int bx = 0; bx < blocksX; ++bx) {
                    uint32_t px[16] = {};
                    if (bx < srcBlocksX && by < srcBlocksY) {
                        const uint8_t* block = src + (int64_t(by) * srcBlocksX + bx) * blockBytes;
                        if (mode == 1 || opaque) DecodeColour(mode, mode == 1 ? block : block + 8, px);
                        else SHAPE_dxtdecodeblock(mode, block, px);
                    }
                    // Small levels can be narrower or lower than a block, so the pixels that fall
                    // outside are skipped.
                    for (int y = 0; y < 4 && 4 * by + y < h; ++y)
                        for (int x = 0; x < 4 && 4 * bx + x < w; ++x)
                            Wr32(dst + (int64_t(4 * by + y) * w + 4 * bx + x) * 4, px[4 * y + x]);
                }
            src += int64_t(srcBlocksX) * srcBlocksY * blockBytes;
            dst += int64_t(w) * h * 4;
        }
        return out;
    }
    return SHAPE_copy(shape);
}

SHAPEHEADER* SHAPE_dxtpack(const SHAPEHEADER* shape, int mode, int quality) {
    if (!shape) return nullptr;
    if (mode != 1 && mode != 3 && mode != 5) return nullptr;
    const SHAPEHEADER* src = shape;
    // Owns the temporary shape, if there is one, while src only points at the data in use. Each
    // step that makes a new temporary frees the one before it, and the caller's shape is never
    // freed.
    SHAPEHEADER* made = nullptr;
    if ((SHAPE_type(shape)) != 0x7D) {
        made = SHAPE_converttype(shape, 0x7D, 1, -1, -1);
        if (!made) return nullptr;
        src = made;
    }
    if (SHAPE_flags(src) & SHAPEF_SWIZZLED) {
        SHAPEHEADER* linear = SHAPE_unswizzle(src);
        if (made) SHAPE_free(made);
        if (!linear) return nullptr;
        made = linear;
        src = linear;
    }
    const int type = mode == 1 ? 0x60 : mode == 3 ? 0x61 : 0x62;
    const int width = SHAPE_width(src), height = SHAPE_height(src), mips = SHAPE_mips(src);
    SHAPEHEADER* out = NewImage("dxtpacked", true, src, type, width, height, mips, SHAPE_flags(src), Attachments(src));
    if (out && width > 0 && height > 0) {
        const uint8_t* pixels = SHAPE_data(src);
        uint8_t* dst = SHAPE_data(out);
        const int blockBytes = mode == 1 ? 8 : 16;
        for (int k = 0; k <= mips; ++k) {
            const int w = LevelSide(width, k), h = LevelSide(height, k);
            for (int by = 0; by < h; by += 4)
                for (int bx = 0; bx < w; bx += 4) {
                    // Blocks at the right and lower edge may be cut: a width of 6 gives one block
                    // of 4 and one of 2. The encoder gets the true size, so the padding zeros do
                    // not sway the choice of ends.
                    const int bw = w - bx < 4 ? w - bx : 4, bh = h - by < 4 ? h - by : 4;
                    uint32_t px[16] = {};
                    for (int y = 0; y < bh; ++y)
                        for (int x = 0; x < bw; ++x) px[4 * y + x] = le::U32(pixels + (int64_t(by + y) * w + bx + x) * 4);
                    SHAPE_dxtencodeblock(mode, quality, px, bw, bh, dst);
                    dst += blockBytes;
                }
            pixels += int64_t(w) * h * 4;
        }
    }
    // Not before this point: src may be this shape, and both its pixels and its attachments are
    // used above.
    if (made) SHAPE_free(made);
    return out;
}

SHAPEHEADER* SHAPE_compress(const SHAPEHEADER* shape) {
    if (!shape) return nullptr;
    // Below 26 bits the shape goes to DXT1, otherwise to DXT3 with its explicit alpha. Quality 100
    // means the full search over pairs.
    return SHAPE_dxtpack(shape, SHAPE_bits(shape) < 26 ? 1 : 3, 100);
}

SHAPEHEADER* SHAPE_halfsize(const SHAPEHEADER* shape) {
    if (!shape) return nullptr;
    const int type = SHAPE_type(shape) & 0x7F;
    const int width = SHAPE_width(shape), height = SHAPE_height(shape), mips = SHAPE_mips(shape);
    if ((SHAPE_type(shape) & 0x80) || SHAPE_typebits(type) == 0 || SHAPE_ispalette(type) || width <= 0 || height <= 0)
        return nullptr;
    // With mips present nothing is filtered: the top level is dropped and the rest is copied in
    // one piece. The order inside the levels does not matter here, so the flags, swizzled or not,
    // stay true.
    if (mips > 0) {
        // Levels 1 to n as they are.
        const int w = LevelSide(width, 1), h = LevelSide(height, 1);
        SHAPEHEADER* out = NewImage("halfsized", true, shape, type, w, h, mips - 1, SHAPE_flags(shape), Attachments(shape));
        if (!out) return nullptr;
        std::memcpy(SHAPE_data(out), SHAPE_data(shape) + LevelOffset(type, width, height, 1),
                    size_t(SHAPE_imagesize(type, w, h, mips - 1, false) - 16));
        return out;
    }
    if (!CanHalve(type) || width < 2 || height < 2) return nullptr;
    if (SHAPE_flags(shape) & SHAPEF_SWIZZLED) {
        SHAPEHEADER* linear = SHAPE_unswizzle(shape);
        // The unswizzle can return a copy that is still swizzled. Without this test the call below
        // would come back to the same branch without end.
        if (!linear || (SHAPE_flags(linear) & SHAPEF_SWIZZLED)) {  // nothing it could reorder
            SHAPE_free(linear);
            return nullptr;
        }
        SHAPEHEADER* half = SHAPE_halfsize(linear);
        SHAPE_free(linear);
        if (!half) return nullptr;
        // If a halved side is no longer a power of two, this returns the linear image as a copy
        // with its flag clear.
        SHAPEHEADER* swizzled = SHAPE_swizzle(half);
        SHAPE_free(half);
        return swizzled;
    }
    SHAPEHEADER* out = NewImage("halfsized", true, shape, type, width / 2, height / 2, 0, SHAPE_flags(shape), Attachments(shape));
    if (!out) return nullptr;
    HalveLevel(type, SHAPE_data(shape), width, height, SHAPE_data(out));
    return out;
}

SHAPEHEADER* SHAPE_makemips(const SHAPEHEADER* shape, int levels) {
    if (!shape) return nullptr;
    const int type = SHAPE_type(shape) & 0x7F;
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);
    if ((SHAPE_type(shape) & 0x80) || SHAPE_typebits(type) == 0 || SHAPE_ispalette(type) || width <= 0 || height <= 0)
        return nullptr;
    if (SHAPE_flags(shape) & SHAPEF_SWIZZLED) {
        SHAPEHEADER* linear = SHAPE_unswizzle(shape);
        if (!linear || (SHAPE_flags(linear) & SHAPEF_SWIZZLED)) {  // nothing it could reorder
            SHAPE_free(linear);
            return nullptr;
        }
        SHAPEHEADER* mipped = SHAPE_makemips(linear, levels);
        SHAPE_free(linear);
        if (!mipped) return nullptr;
        SHAPEHEADER* swizzled = SHAPE_swizzle(mipped);
        SHAPE_free(mipped);
        return swizzled;
    }
    // The smaller side sets the limit, as halving stops once it reaches 1: 64 by 16 allows four
    // levels, down to 4 by 1.
    const int most = Log2(width < height ? width : height);
    if (levels > most) levels = most;
    if (levels < 0) levels = 0;
    if (levels > 15) levels = 15;
    // With no levels asked for, a type without a filter is still accepted and the result is just
    // its top level.
    if (levels > 0 && !CanHalve(type)) return nullptr;
    SHAPEHEADER* out = NewImage("mipped", true, shape, type, width, height, levels, SHAPE_flags(shape), Attachments(shape));
    if (!out) return nullptr;
    uint8_t* dst = SHAPE_data(out);
    const int64_t top = LevelBytes(type, width, height, 0);
    // Only the top level is copied; mips that the source already has are not used but computed
    // anew.
    std::memcpy(dst, SHAPE_data(shape), size_t(top));
    // Each level from the one before, in place in the new chain.
    const uint8_t* previous = dst;
    int64_t offset = top;
    for (int k = 1; k <= levels; ++k) {
        const int w = LevelSide(width, k - 1), h = LevelSide(height, k - 1);
        if (w < 2 || h < 2 || !HalveLevel(type, previous, w, h, dst + offset)) {
            SHAPE_free(out);
            return nullptr;
        }
        previous = dst + offset;
        offset += LevelBytes(type, width, height, k);
    }
    return out;
}

SHAPEHEADER* SHAPE_fullmips(const SHAPEHEADER* shape) {
    if (!shape) return nullptr;
    const int w = SHAPE_width(shape), h = SHAPE_height(shape);
    // Asks for the same number that SHAPE_makemips would cut a larger request down to.
    return SHAPE_makemips(shape, Log2(w < h ? w : h));
}

// The result is a new shape even when nothing had to be moved, so the caller frees it in either
// case.
SHAPEHEADER* SHAPE_swizzle(const SHAPEHEADER* shape) { return shape ? Reorder(shape, true) : nullptr; }
SHAPEHEADER* SHAPE_unswizzle(const SHAPEHEADER* shape) { return shape ? Reorder(shape, false) : nullptr; }
