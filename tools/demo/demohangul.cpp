/*
 * Builds the Korean demo faces by composing each syllable from small letter pictures. A
 * three-character key such as "han" picks letters from the two tables; their indices give the
 * character code, and their pictures are stamped into boxes on a 7 x 7 grid. MakeFace adds these
 * glyphs to the ASCII face, and HangulCodes derives its list from the same tables, so the two stay
 * in step.
 */
#include "tools/demo/demohangul.h"

#include <algorithm>
#include <filesystem>

#include "tools/demo/demofonts.h"

namespace demohangul {

namespace {

// Syllable codes are computed from lead and tail. A letter whose tail is -1, such as 'h', must not
// end an entry of kSyllables.
struct Letter {
    char key;
    int lead;   // index as a first consonant, -1 when none
    int tail;   // index as a final consonant, -1 when none
    char16_t compat;
    const char* rows[5];
};

// Consonants, 5 x 5.
const Letter kConsonants[] = {
    {'g', 0, 1, 0x3131, {"#####", "....#", "....#", "....#", "....#"}},
    {'n', 2, 4, 0x3134, {"#....", "#....", "#....", "#....", "#####"}},
    {'r', 5, 8, 0x3139, {"#####", "....#", "#####", "#....", "#####"}},
    {'m', 6, 16, 0x3141, {"#####", "#...#", "#...#", "#...#", "#####"}},
    {'o', 11, 21, 0x3147, {".###.", "#...#", "#...#", "#...#", ".###."}},
    {'h', 18, -1, 0x314E, {"..#..", "#####", ".###.", "#...#", ".###."}},
};

// Rows past height are null, so stamp must be given the vowel's own width and height.
struct Vowel {
    char key;
    int index;
    bool vertical;
    int width, height;
    const char* rows[5];
};

const Vowel kVowels[] = {
    {'a', 0, true, 3, 5, {"#..", "#..", "##.", "#..", "#.."}},
    {'i', 20, true, 3, 5, {"#..", "#..", "#..", "#..", "#.."}},
    {'u', 18, false, 5, 3, {".....", "#####", "....."}},
    {'x', 8, false, 5, 3, {"..#..", "..#..", "#####"}},
    {'w', 13, false, 5, 3, {"#####", "..#..", "..#.."}},
};

// First consonant, vowel, final consonant ('-' for none).
const char* const kSyllables[] = {"ha-", "han", "har", "gu-", "gur", "oi-", "rum", "ga-", "na-", "gx-", "gw-"};

const Letter* consonant(char key) {
    for (const Letter& l : kConsonants)
        if (l.key == key) return &l;
    return nullptr;
}

const Vowel* vowel(char key) {
    for (const Vowel& v : kVowels)
        if (v.key == key) return &v;
    return nullptr;
}

// Unicode orders syllables by first consonant, then 21 vowels, then 28 finals, where 0 means none.
// "han" has indices 18, 0 and 4, so (18 * 21 + 0) * 28 + 4 = 10588 is added to 0xAC00, giving
// 0xD55C. The first two letters must be in the tables, as their pointers are used directly.
char16_t syllableCode(const char* s) {
    const Letter* lead = consonant(s[0]);
    const Vowel* v = vowel(s[1]);
    const Letter* tail = s[2] == '-' ? nullptr : consonant(s[2]);
    return char16_t(0xAC00 + (lead->lead * 21 + v->index) * 28 + (tail ? tail->tail : 0));
}

// Box in units of a 7 x 7 grid.
struct Box {
    int x, y, w, h;
};

// Pixel i of n onto cell of count: the first and last cells always kept,
// so a squeezed letter keeps its outer strokes.
int cellOf(int i, int n, int count) { return n > 1 ? (i * (count - 1) + (n - 1) / 2) / (n - 1) : 0; }

// The pattern (w x h cells) stretched or squeezed over the box.
void stamp(FntfGlyph& g, int scale, const Box& box, const char* const* rows, int w, int h) {
    // The box must lie inside the glyph, as pixels are written without clipping. At scale 2 a box
    // two units high has 4 pixel rows for 5 pattern rows: rows 0, 1, 3 and 4 are drawn and the
    // middle one drops out.
    const int bx = box.x * scale, by = box.y * scale, bw = box.w * scale, bh = box.h * scale;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            if (rows[cellOf(y, bh, h)][cellOf(x, bw, w)] != '#') continue;
            g.pixels[size_t(by + y) * size_t(g.width) + size_t(bx + x)] = 15;
        }
}

FntfGlyph blank(char16_t code, int scale) {
    FntfGlyph g;
    g.code = code;
    g.width = 7 * scale;
    g.height = 7 * scale;
    g.advance = 8 * scale;
    g.xOffset = 0;
    g.yOffset = scale;
    g.pixels.assign(size_t(g.width) * size_t(g.height), 0);
    return g;
}

FntfGlyph syllableGlyph(const char* s, int scale) {
    const Letter* lead = consonant(s[0]);
    const Vowel* v = vowel(s[1]);
    const Letter* tail = s[2] == '-' ? nullptr : consonant(s[2]);
    FntfGlyph g = blank(syllableCode(s), scale);
    Box leadBox, vowelBox, tailBox{1, 5, 5, 2};
    // The boxes never overlap: beside a vertical vowel column 4 stays free, and a horizontal vowel
    // with a final consonant splits the height 2 + 2 + 3.
    if (v->vertical) {
        leadBox = tail ? Box{0, 0, 4, 4} : Box{0, 1, 4, 5};
        vowelBox = tail ? Box{5, 0, 2, 5} : Box{5, 0, 2, 7};
    } else {
        leadBox = tail ? Box{1, 0, 5, 2} : Box{1, 0, 5, 4};
        vowelBox = tail ? Box{0, 2, 7, 2} : Box{0, 4, 7, 3};
        tailBox = Box{1, 4, 5, 3};
    }
    stamp(g, scale, leadBox, lead->rows, 5, 5);
    stamp(g, scale, vowelBox, v->rows, v->width, v->height);
    if (tail) stamp(g, scale, tailBox, tail->rows, 5, 5);
    return g;
}

// Reads from a copy, because a pixel added in place would count as ink for the next one and smear
// to the row's end.
void embolden(FntfGlyph& g) {
    // One pixel wider strokes, as the demo's bold face.
    const Bytes plain = g.pixels;
    for (int y = 0; y < g.height; ++y)
        for (int x = 1; x < g.width; ++x)
            if (plain[size_t(y) * size_t(g.width) + size_t(x - 1)]) g.pixels[size_t(y) * size_t(g.width) + size_t(x)] = 15;
}

}  // namespace

const std::vector<char16_t>& HangulCodes() {
    static const std::vector<char16_t> codes = [] {
        std::vector<char16_t> out;
        for (const Letter& l : kConsonants) out.push_back(l.compat);
        for (const char* s : kSyllables) out.push_back(syllableCode(s));
        // kSyllables is not in code order ("ha-" stands before "ga-"), so the list needs sorting.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return codes;
}

FntfFont MakeFace(int scale, bool bold) {
    FntfFont font = demofonts::MakeFace(scale, bold);
    font.glyph16 = true;
    for (const Letter& l : kConsonants) {
        FntfGlyph g = blank(l.compat, scale);
        stamp(g, scale, Box{1, 1, 5, 5}, l.rows, 5, 5);
        if (bold) embolden(g);
        font.glyphs.push_back(g);
    }
    for (const char* s : kSyllables) {
        FntfGlyph g = syllableGlyph(s, scale);
        if (bold) embolden(g);
        font.glyphs.push_back(g);
    }
    // Packed after the last glyph is added, so the sheet takes in the Hangul too.
    PackFntfSheet(&font, 256);
    return font;
}

bool WriteKoreanFonts(const std::string& outDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(outDir + "/FRONTEND/Korean", ec);
    return WriteFntfFile(outDir + "/FRONTEND/Korean/Editor.ffn", MakeFace(2, false), error) &&
           WriteFntfFile(outDir + "/FRONTEND/Korean/Title24.ffn", MakeFace(3, true), error);
}

}  // namespace demohangul
