// A display driver for tests: it draws nothing and records what the toolkit
// asks of it. Fonts, shapes and animations are declared by the test; fonts
// are fixed-pitch (every character the font's width, one line its height).
// Shapes and animations are reference-counted like a real driver's, so
// tests can check that every reference is dropped.
//
// Header-only (every test file is its own program). Names and records live
// in standard containers, not on the toolkit heap; the GUIStr results the
// driver hands out are the caller's. Create the driver after GUI_Init.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gui/GColor.h"
#include "gui/GDisplayDriver.h"
#include "gui/GUIStr.h"
#include "gui/GToolkit.h"
#include "gui/GToolkit.h"

// Answers the display-driver calls from in-memory tables and writes a journal line for each one;
// the drawing calls also append a DrawCall to calls. A test first declares resources with AddFont,
// DefineShape and DefineAnim. LoadShape and LoadAnim then turn a definition into a live, counted
// entry under a new handle, and the release calls remove it when its count reaches zero. The
// selected font, palette and cursor are shared state, so measuring, metrics and recorded calls
// depend on the latest selection. Private lookups do not log, which keeps an override's inner work
// out of the journal.
class RecordingDriver : public GDisplayDriver {
public:
    // One drawing request. The clip and widget rectangles are the stacks'
    // tops when the request arrived.
    struct DrawCall {
        std::string op;    // "DrawText", "DrawShape", "DrawShapeQuad", "DrawShapeTiled",
                           // "DrawLine", "DrawRect", "DrawRect4"
        std::string text;  // the text, or the shape's name
        GRect rect;        // target rectangle; DrawText: (x, y, measured size)
        // DrawText and the shape calls fill only the first entry, DrawLine the first two,
        // DrawRect4 and DrawRect all four. A null colour pointer is recorded as 0, so it looks the
        // same as a colour whose value is 0.
        uint32_t colors[4] = {0, 0, 0, 0};
        GHandle handle = 0;  // shape
        GHandle font = 0;    // selected font when drawn
        int mode = 0;        // blend mode or filled flag
        GPoint points[4];    // quad corners; line ends in 0 and 1
        GTexCoord uvOrigin;
        GTexCoord uvExtent;
        GRect clip;
        GRect widget;
    };

    struct Font {
        // Stays empty for fonts made by CreateFont. Name lookups refuse an empty name, so such
        // fonts are reachable only by handle.
        std::string name;
        std::string face;
        int charWidth = 8;
        int lineHeight = 16;
        uint32_t style = 0;
        // Only GetCharMetrics hands these out; measured text stacks its lines by lineHeight alone.
        int lineSpacing[2] = {13, 3};
    };
    // Serves both as a definition in mShapeDefs, where refs stays 0, and as a live shape in
    // mShapes, where refs is at least 1.
    struct Shape {
        std::string name;
        int width = 0;
        int height = 0;
        GPoint hotSpot;
        int refs = 0;
        GHandle anim = 0;  // frame shapes: the animation they show
        // Stays -1 for a shape loaded by name until SetFrameShape gives it a number.
        int frame = -1;
    };
    struct AnimDef {
        std::vector<std::string> frames;  // four-character names
        int width = 0;
        int height = 0;
        float frameRate = 0.0f;
    };
    // Holds no frames or size of its own: DefOf finds them by name on every call, so a repeated
    // DefineAnim also changes animations that are already loaded.
    struct Anim {
        std::string name;
        int refs = 0;
    };
    struct Palette {
        std::string name;
        uint32_t colors[GUI_PALETTE_COLORS];
    };

    std::vector<DrawCall> calls;        // drawing requests, in order
    std::vector<std::string> journal;   // every slot called, as text
    int frames = 0;                     // RenderTree calls
    // ResetCaretBlink sets this back to 0, so a test that wants a hidden caret afterwards must set
    // it again.
    int caretHidden = 0;                // what IsCaretHidden answers
    int caretResets = 0;
    // Goes up by one for each ShowCursor with a nonzero argument and down by one otherwise; it may
    // become negative.
    int showCount = 0;
    int lineWidth = 1;
    // Names that are not known give GUI_ERR_NOTFOUND whatever this holds.
    int saveResult = 0;                 // what SaveFont / SavePalette give for known names

    RecordingDriver() {
        Palette def;
        for (int i = 0; i < GUI_PALETTE_COLORS; ++i) def.colors[i] = GUI_GetDefaultSlotColor(i);
        // The default palette sits under handle 0, the initial selection, so GetColor works before
        // any palette has been created.
        mPalettes[0] = def;
    }
    ~RecordingDriver() override = default;

    // ---- set-up by tests ----
    GHandle AddFont(const std::string& name, int charWidth = 8, int lineHeight = 16) {
        GHandle h = mNextFont;
        // Handles run 1, 5, 9 and so on. CreateFont draws from the same counter, so the two never
        // give out the same handle, and 0 stays free to mean no font.
        mNextFont += 4;
        Font f;
        f.name = name;
        f.face = name;
        f.charWidth = charWidth;
        f.lineHeight = lineHeight;
        mFonts[h] = f;
        return h;
    }
    // Defining a name again replaces the definition only. Live shapes keep their old size, because
    // LoadShape copied it.
    void DefineShape(const std::string& name, int width, int height, GPoint hotSpot = GPoint()) {
        Shape s;
        s.name = name;
        s.width = width;
        s.height = height;
        s.hotSpot = hotSpot;
        mShapeDefs[name] = s;
    }
    void DefineAnim(const std::string& name, const std::vector<std::string>& frames, int width,
                    int height, float frameRate = 0.0f) {
        AnimDef a;
        a.frames = frames;
        a.width = width;
        a.height = height;
        a.frameRate = frameRate;
        mAnimDefs[name] = a;
    }

    // ---- inspection ----
    void Clear() {
        // Only the two logs are emptied. Live resources, selections and counters such as frames,
        // showCount and the bad releases carry on.
        calls.clear();
        journal.clear();
    }
    // Matches the whole name, so counting "DrawRect" leaves out "DrawRect4".
    int Count(const std::string& op) const {
        int n = 0;
        for (const DrawCall& c : calls) n += c.op == op;
        return n;
    }
    // Matches by prefix, so "GetFont" also counts GetFontName and GetFontInfo lines. For a call
    // logged with arguments, a trailing space, as in "GetFont ", narrows it to that one.
    int JournalCount(const std::string& prefix) const {
        int n = 0;
        for (const std::string& line : journal) n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Gives the first match. The pointer leads into calls, so a later drawing request or Clear can
    // leave it dangling; use it before either happens.
    const DrawCall* FindText(const std::string& text) const {
        for (const DrawCall& c : calls)
            if (c.op == "DrawText" && c.text == text) return &c;
        return nullptr;
    }
    // Live shapes and animations (references not yet dropped).
    int LiveShapes() const { return int(mShapes.size()); }
    int LiveAnims() const { return int(mAnims.size()); }
    // Gives 0 for an unknown handle. A live shape never shows 0, since it is erased when its last
    // reference goes.
    int ShapeRefs(GHandle h) const {
        auto it = mShapes.find(h);
        return it == mShapes.end() ? 0 : it->second.refs;
    }
    int AnimRefs(GHandle h) const {
        auto it = mAnims.find(h);
        return it == mAnims.end() ? 0 : it->second.refs;
    }
    // The pointer stays good while other shapes come and go, because map entries do not move. It
    // ends with the shape's last release or with FlushResources.
    const Shape* GetShape(GHandle h) const {
        auto it = mShapes.find(h);
        return it == mShapes.end() ? nullptr : &it->second;
    }
    GHandle SelectedFont() const { return mFont; }
    GHandle SelectedPalette() const { return mPalette; }
    // Handle 0 reads the default palette. An unknown palette or a slot out of range gives 0, which
    // a real slot may hold as well.
    uint32_t PaletteColor(GHandle palette, int slot) const {
        auto it = mPalettes.find(palette);
        if (it == mPalettes.end() || slot < 0 || slot >= GUI_PALETTE_COLORS) return 0;
        return it->second.colors[slot];
    }

    static std::string Narrow(const GUIStr& s) {
        std::string out;
        // The conversion to char keeps the low eight bits: a code of 0x141 would come out as 0x41,
        // the letter A. Names differing only above those bits would therefore compare equal here.
        for (int i = 0; i < s.GetLength(); ++i) out += char(s.GetAt(i));
        return out;
    }

    // ---- enumeration ----
    int EnumPalettes(GEnumHandleProc callback, void* argument, uintptr_t user) override {
        Log("EnumPalettes");
        int n = 0;
        for (auto& p : mPalettes) {
            // The default palette is neither reported nor counted.
            if (p.first == 0) continue;
            // With a null callback the loop still counts, so a caller can ask for the number
            // alone.
            if (callback) callback(GUIStr(p.second.name.c_str()), p.first, argument, user);
            ++n;
        }
        return n;
    }
    int EnumFonts(GEnumHandleProc callback, void* argument, uintptr_t user) override {
        Log("EnumFonts");
        // Goes in ascending handle order. Fonts made by CreateFont are included and are passed
        // with an empty name.
        for (auto& f : mFonts)
            if (callback) callback(GUIStr(f.second.name.c_str()), f.first, argument, user);
        return int(mFonts.size());
    }
    int EnumShapes(GEnumNameProc callback, void* argument, uintptr_t user) override {
        Log("EnumShapes");
        // Lists the definitions in name order, whether loaded or not; animation frames, which
        // exist only as live shapes, do not appear.
        for (auto& s : mShapeDefs)
            if (callback) callback(GUIStr(s.first.c_str()), argument, user);
        return int(mShapeDefs.size());
    }
    void ReservedA(uint32_t, uint32_t, uint32_t, uint32_t) override { Log("ReservedA"); }
    void ReservedB(uint32_t, uint32_t, uint32_t) override { Log("ReservedB"); }
    void ReservedC(uint32_t, uint32_t, uint32_t) override { Log("ReservedC"); }

    // ---- fonts ----
    GHandle GetFont(const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("GetFont %s", n.c_str());
        // Scans in ascending handle order, so of two fonts with the same name the one added first
        // wins. The test for an empty name keeps the unnamed fonts of CreateFont from matching.
        for (auto& f : mFonts)
            if (!n.empty() && f.second.name == n) return f.first;
        return 0;
    }
    GUIStr GetFontName(GHandle font) override {
        Log("GetFontName %u", font);
        auto it = mFonts.find(font);
        return it == mFonts.end() ? GUIStr() : GUIStr(it->second.name.c_str());
    }
    GHandle CreateFont(int size, int bold, int italic, int underline, int dropShadow,
                       int strikeout, const GUIStr& face, int height, int height2) override {
        Log("CreateFont %d %s %d %d", size, Narrow(face).c_str(), height, height2);
        GHandle h = mNextFont;
        mNextFont += 4;
        Font f;
        f.face = Narrow(face);
        // A positive height wins; otherwise the line height is four thirds of the size, rounded
        // down. Size 12 gives 16 and a character width of 8; size 10 gives 13 and a width of 6.
        f.lineHeight = height > 0 ? height : size * 4 / 3;
        f.charWidth = f.lineHeight / 2;
        f.style = StyleBits(bold, italic, underline, dropShadow, strikeout);
        mFonts[h] = f;
        return h;
    }
    GUIStr GetFontText(uint32_t, uint32_t, uint32_t, uint32_t) override {
        Log("GetFontText");
        return GUIStr();
    }
    int GetFontInfo(GHandle font, int* size, int* bold, int* italic, int* underline,
                    int* dropShadow, int* strikeout, GUIStr* face, int* height,
                    int* height2) override {
        Log("GetFontInfo %u", font);
        auto it = mFonts.find(font);
        // For an unknown font the outputs are left untouched, so callers must check the result
        // before reading them.
        if (it == mFonts.end()) return 0;
        const Font& f = it->second;
        // Reverses the rule of CreateFont, but both divisions round down: size 12 becomes height
        // 16 and returns as 12, while size 10 becomes height 13 and returns as 9.
        if (size) *size = f.lineHeight * 3 / 4;
        if (bold) *bold = (f.style & FEF_BOLD) ? 1 : 0;
        if (italic) *italic = (f.style & FEF_ITALIC) ? 1 : 0;
        if (underline) *underline = (f.style & FEF_UNDERLINE) ? 1 : 0;
        if (dropShadow) *dropShadow = (f.style & FEF_DROPSHADOW) ? 1 : 0;
        if (strikeout) *strikeout = (f.style & FEF_STRIKEOUT) ? 1 : 0;
        if (face) *face = f.face.c_str();
        if (height) *height = f.lineHeight;
        // Both heights report the same value; the height2 given to CreateFont is only logged.
        if (height2) *height2 = f.lineHeight;
        return 1;
    }
    int SetFontInfo(GHandle font, int size, int bold, int italic, int underline, int dropShadow,
                    int strikeout, const GUIStr& face) override {
        Log("SetFontInfo %u %d", font, size);
        auto it = mFonts.find(font);
        if (it == mFonts.end()) return 0;
        // The character width is not recomputed, so after this call text measures taller or
        // shorter but just as wide as before.
        it->second.lineHeight = size * 4 / 3;
        it->second.style = StyleBits(bold, italic, underline, dropShadow, strikeout);
        it->second.face = Narrow(face);
        return 1;
    }
    int SaveFont(const GUIStr& name) override {
        Log("SaveFont %s", Narrow(name).c_str());
        return GetFontQuiet(Narrow(name)) ? saveResult : GUI_ERR_NOTFOUND;
    }
    GHandle SelectFont(GHandle font) override {
        Log("SelectFont %u", font);
        GHandle previous = mFont;
        // The handle is stored without a lookup. If it is unknown, measuring falls back to the
        // built-in font of CurrentFont, while DrawCall::font still shows the handle as given.
        mFont = font;
        return previous;
    }
    int MeasureText(const GUIStr& text, GRect* rect) override {
        Log("MeasureText %s", Narrow(text).c_str());
        return MeasureQuiet(text, rect);
    }
    int GetCharMetrics(int code, GCharMetrics* metrics) override {
        Log("GetCharMetrics %d", code);
        const Font& f = CurrentFont();
        if (!metrics) return 0;
        // Code 10, the line feed, has no extent: the three values that carry width and height for
        // other characters are zero, and only the line spacing is filled in.
        if (code == 10)
            *metrics = {10, 0, 0, 0, {f.lineSpacing[0], f.lineSpacing[1]}};
        else
            *metrics = {code, f.charWidth, f.lineHeight, f.charWidth,
                        {f.lineSpacing[0], f.lineSpacing[1]}};
        return 1;
    }
    int GetFontHeight() override {
        Log("GetFontHeight");
        return CurrentFont().lineHeight;
    }

    // ---- palettes ----
    GHandle CreatePalette(const GColor* colors, int count, const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("CreatePalette %s %d", n.c_str(), count);
        // A name already in use is refused with 0. An empty name is never found, so any number of
        // unnamed palettes can be created.
        if (FindPalette(n)) return 0;
        Palette p;
        p.name = n;
        // Slots beyond count, or all of them when colors is null, take the toolkit's defaults;
        // entries beyond GUI_PALETTE_COLORS are ignored.
        for (int i = 0; i < GUI_PALETTE_COLORS; ++i)
            p.colors[i] = (colors && i < count) ? colors[i].mColor : GUI_GetDefaultSlotColor(i);
        // The counter moves before it is used, so handles run 4, 8, 12 and so on, and 0 stays with
        // the default palette.
        mNextPalette += 4;
        mPalettes[mNextPalette] = p;
        return mNextPalette;
    }
    GHandle GetPalette(const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("GetPalette %s", n.c_str());
        return FindPalette(n);
    }
    GUIStr GetPaletteName(GHandle palette) override {
        Log("GetPaletteName %u", palette);
        auto it = mPalettes.find(palette);
        return (palette == 0 || it == mPalettes.end()) ? GUIStr()
                                                       : GUIStr(it->second.name.c_str());
    }
    GHandle SelectPalette(GHandle palette) override {
        Log("SelectPalette %u", palette);
        GHandle previous = mPalette;
        // Unlike SelectFont, an unknown handle is replaced by 0, so mPalette always names an
        // existing palette.
        mPalette = mPalettes.count(palette) ? palette : 0;
        return previous;
    }
    void SetPaletteColor(GHandle palette, int slot, const GColor* color) override {
        Log("SetPaletteColor %u %d", palette, slot);
        auto it = mPalettes.find(palette);
        // Bad arguments are dropped without a result, though the call is already in the journal.
        // Handle 0 is accepted and changes the default palette; palettes created later do not pick
        // that change up.
        if (it == mPalettes.end() || !color || slot < 0 || slot >= GUI_PALETTE_COLORS) return;
        it->second.colors[slot] = color->mColor;
    }
    GColor GetColor(int slot) override {
        Log("GetColor %d", slot);
        return GColor(PaletteColor(mPalette, slot));
    }
    int SavePalette(const GUIStr& name) override {
        Log("SavePalette %s", Narrow(name).c_str());
        return FindPalette(Narrow(name)) ? saveResult : GUI_ERR_NOTFOUND;
    }

    // ---- shapes and animations ----
    GHandle CreateShape(uint32_t a, uint32_t b) override {
        Log("CreateShape %u %u", a, b);
        return 0;
    }
    GHandle LoadShape(const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("LoadShape %s", n.c_str());
        // A name that is already live shares its handle and gains a reference. Frame shapes are
        // skipped: they have empty names, so loading an empty name would otherwise return one of
        // them.
        for (auto& s : mShapes)
            if (s.second.anim == 0 && s.second.name == n) {
                ++s.second.refs;
                return s.first;
            }
        auto def = mShapeDefs.find(n);
        if (def == mShapeDefs.end()) return 0;
        // The live shape is a copy, which keeps its count and frame number apart from the
        // definition.
        Shape s = def->second;
        s.refs = 1;
        // Numbers are not reused. After its last release a handle stays unknown, and loading the
        // same name again gives a new one, so stale handles show up as bad releases.
        GHandle h = mNextShape++;
        mShapes[h] = s;
        return h;
    }
    GHandle AddRefShape(GHandle shape) override {
        Log("AddRefShape %u", shape);
        auto it = mShapes.find(shape);
        if (it == mShapes.end()) return 0;
        ++it->second.refs;
        return shape;
    }
    GUIStr GetShapeName(GHandle shape) override {
        Log("GetShapeName %u", shape);
        auto it = mShapes.find(shape);
        return it == mShapes.end() ? GUIStr() : GUIStr(it->second.name.c_str());
    }
    int GetShapeInfo(GHandle shape, GRect* rect, GPoint* hotSpot) override {
        Log("GetShapeInfo %u", shape);
        auto it = mShapes.find(shape);
        if (it == mShapes.end()) return 0;
        if (rect) *rect = GRect(0, 0, it->second.width, it->second.height);
        if (hotSpot) *hotSpot = it->second.hotSpot;
        return 1;
    }
    void ReleaseShape(GHandle shape) override {
        Log("ReleaseShape %u", shape);
        auto it = mShapes.find(shape);
        if (it == mShapes.end()) {
            // An unknown handle is counted rather than treated as fatal, so a test can check
            // BadReleases at its end. Handle 0 counts too.
            ++mBadReleases;
            return;
        }
        // Two loads of one name need two releases: refs goes from 2 to 1 to 0 and the entry is
        // erased. A third release finds nothing and counts as bad.
        if (--it->second.refs <= 0) mShapes.erase(it);
    }
    GHandle LoadAnim(const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("LoadAnim %s", n.c_str());
        for (auto& a : mAnims)
            if (a.second.name == n) {
                // As with shapes, a second load of a live name returns the same handle with one
                // more reference.
                ++a.second.refs;
                return a.first;
            }
        if (!mAnimDefs.count(n)) return 0;
        GHandle h = mNextAnim++;
        mAnims[h] = Anim{n, 1};
        return h;
    }
    GHandle AddRefAnim(GHandle anim) override {
        Log("AddRefAnim %u", anim);
        auto it = mAnims.find(anim);
        if (it == mAnims.end()) return 0;
        ++it->second.refs;
        return anim;
    }
    GHandle CreateAnim(uint32_t a, uint32_t b, uint32_t c) override {
        Log("CreateAnim %u %u %u", a, b, c);
        return 0;
    }
    void ReleaseAnim(GHandle anim) override {
        Log("ReleaseAnim %u", anim);
        auto it = mAnims.find(anim);
        if (it == mAnims.end()) {
            ++mBadReleases;
            return;
        }
        // Frame shapes handed out earlier are not touched; they stay live until released
        // themselves.
        if (--it->second.refs <= 0) mAnims.erase(it);
    }
    int GetAnimFrameCount(GHandle anim, int* count) override {
        Log("GetAnimFrameCount %u", anim);
        const AnimDef* def = DefOf(anim);
        if (!def) return 0;
        if (count) *count = int(def->frames.size());
        return 1;
    }
    GHandle GetAnimFrame(GHandle anim, int frame) override {
        Log("GetAnimFrame %u %d", anim, frame);
        const AnimDef* def = DefOf(anim);
        if (!def || frame < 0 || frame >= int(def->frames.size())) return 0;
        // Each call makes a new shape, even for a frame already handed out, so each successful
        // call needs its own ReleaseShape.
        Shape s;
        s.width = def->width;
        s.height = def->height;
        s.refs = 1;
        // Notes the animation's handle without adding a reference to it, so a frame does not keep
        // its animation alive.
        s.anim = anim;
        s.frame = frame;
        GHandle h = mNextShape++;
        mShapes[h] = s;
        return h;
    }
    int SetFrameShape(GHandle anim, GHandle shape, int frame) override {
        Log("SetFrameShape %u %u %d", anim, shape, frame);
        // The order of the checks decides the error: zero handles first, then unknown ones, then a
        // size that differs from the animation's, and last the frame range. A shape of the wrong
        // size reports GUI_ERR_NORESOURCE even if the frame is out of range too.
        if (!anim || !shape) return GUI_ERR_NORESOURCE;
        const AnimDef* def = DefOf(anim);
        auto it = mShapes.find(shape);
        if (!def || it == mShapes.end()) return GUI_ERR_NOTFOUND;
        if (it->second.width != def->width || it->second.height != def->height)
            return GUI_ERR_NORESOURCE;
        if (frame < 0 || frame >= int(def->frames.size())) return GUI_ERR_RANGE;
        // Only the shape's own number changes; the animation's list of frames stays as defined.
        it->second.frame = frame;
        return 0;
    }
    int FindAnimFrame(GHandle anim, const GUIStr& name) override {
        std::string n = Narrow(name);
        Log("FindAnimFrame %u %s", anim, n.c_str());
        if (!anim || n.empty()) return GUI_ERR_NORESOURCE;
        const AnimDef* def = DefOf(anim);
        if (!def) return -1;
        // Both names are brought to exactly four characters, padded with spaces or cut: "up"
        // matches a frame declared as "up  ", and "walk1" matches "walk". If several frames match,
        // the lowest index is returned.
        n.resize(4, ' ');
        for (size_t i = 0; i < def->frames.size(); ++i) {
            std::string f = def->frames[i];
            f.resize(4, ' ');
            if (f == n) return int(i);
        }
        return -1;
    }
    int IsAnimFrame(GHandle anim, GHandle shape) override {
        Log("IsAnimFrame %u %u", anim, shape);
        auto it = mShapes.find(shape);
        return (anim && it != mShapes.end() && it->second.anim == anim) ? 1 : 0;
    }
    GUIStr GetAnimName(GHandle anim) override {
        Log("GetAnimName %u", anim);
        auto it = mAnims.find(anim);
        return it == mAnims.end() ? GUIStr() : GUIStr(it->second.name.c_str());
    }
    float GetAnimFrameRate(GHandle anim, int frame) override {
        Log("GetAnimFrameRate %u %d", anim, frame);
        const AnimDef* def = DefOf(anim);
        // One rate holds for the whole animation; the frame number is logged but neither checked
        // nor used.
        return def ? def->frameRate : 0.0f;
    }

    // ---- drawing ----
    int DrawText(const GUIStr& text, int x, int y, const GColor* color, GRect* rect) override {
        DrawCall c = Begin("DrawText");
        c.text = Narrow(text);
        GRect size;
        // Measures through the silent helper, so drawing text adds no MeasureText line to the
        // journal. Empty text leaves size as constructed, and the call is still recorded.
        MeasureQuiet(text, &size);
        c.rect = GRect(x, y, size.width, size.height);
        c.colors[0] = color ? color->mColor : 0;
        if (rect) *rect = c.rect;
        Log("DrawText %s %d,%d %08X", c.text.c_str(), x, y, c.colors[0]);
        calls.push_back(c);
        return 1;
    }
    void DrawShapeQuad(GHandle shape, const GPoint* p0, const GPoint* p1, const GPoint* p2,
                       const GPoint* p3, const GColor* color, int mode) override {
        DrawCall c = BeginShape("DrawShapeQuad", shape);
        const GPoint* p[4] = {p0, p1, p2, p3};
        // A null corner leaves its point as constructed. The rect of a quad call is not filled in;
        // tests should look at points.
        for (int i = 0; i < 4; ++i)
            if (p[i]) c.points[i] = *p[i];
        c.colors[0] = color ? color->mColor : 0;
        c.mode = mode;
        Log("DrawShapeQuad %u", shape);
        calls.push_back(c);
    }
    void DrawShapeTiled(GHandle shape, const GRect& rect, const GColor* color,
                        const GTexCoord& uvOrigin, const GTexCoord& uvExtent, int mode) override {
        DrawCall c = BeginShape("DrawShapeTiled", shape);
        c.rect = rect;
        c.colors[0] = color ? color->mColor : 0;
        c.uvOrigin = uvOrigin;
        c.uvExtent = uvExtent;
        c.mode = mode;
        Log("DrawShapeTiled %u", shape);
        calls.push_back(c);
    }
    void DrawShape(GHandle shape, const GRect& rect, const GColor* color, int mode) override {
        DrawCall c = BeginShape("DrawShape", shape);
        c.rect = rect;
        c.colors[0] = color ? color->mColor : 0;
        c.mode = mode;
        Log("DrawShape %u %d,%d %dx%d", shape, rect.x, rect.y, rect.width, rect.height);
        calls.push_back(c);
    }
    void DrawLine(const GPoint& from, const GPoint& to, uint32_t colorFrom,
                  uint32_t colorTo) override {
        DrawCall c = Begin("DrawLine");
        c.points[0] = from;
        c.points[1] = to;
        // Line colours arrive as plain values, not pointers, so a 0 here was really passed.
        c.colors[0] = colorFrom;
        c.colors[1] = colorTo;
        Log("DrawLine %d,%d %d,%d", from.x, from.y, to.x, to.y);
        calls.push_back(c);
    }
    void DrawRect4(const GRect& rect, const GColor* tl, const GColor* tr, const GColor* br,
                   const GColor* bl, int filled) override {
        DrawCall c = Begin("DrawRect4");
        c.rect = rect;
        // Colours are kept in parameter order, so the one for bl is found in colors[3].
        const GColor* k[4] = {tl, tr, br, bl};
        for (int i = 0; i < 4; ++i) c.colors[i] = k[i] ? k[i]->mColor : 0;
        c.mode = filled;
        Log("DrawRect4 %d,%d %dx%d", rect.x, rect.y, rect.width, rect.height);
        calls.push_back(c);
    }
    void DrawRect(const GRect& rect, const GColor* color, int filled) override {
        DrawCall c = Begin("DrawRect");
        c.rect = rect;
        // The one colour goes into all four entries, just as a DrawRect4 with four equal colours
        // would record it.
        for (uint32_t& k : c.colors) k = color ? color->mColor : 0;
        c.mode = filled;
        Log("DrawRect %d,%d %dx%d", rect.x, rect.y, rect.width, rect.height);
        calls.push_back(c);
    }
    int GetLineWidth(int axis) override {
        Log("GetLineWidth %d", axis);
        // Both axes get the same width; the axis shows only in the journal.
        return lineWidth;
    }

    // ---- cursor, caret, the rest ----
    uint32_t SetCursor(uint32_t cursor) override {
        Log("SetCursor %u", cursor);
        uint32_t previous = mCursor;
        mCursor = cursor;
        return previous;
    }
    GSize GetCursorSize(int) override {
        Log("GetCursorSize");
        return GSize(32, 32);
    }
    uint32_t GetCursor() override {
        Log("GetCursor");
        return mCursor;
    }
    int ShowCursor(int show) override {
        Log("ShowCursor %d", show);
        showCount += show ? 1 : -1;
        return showCount;
    }
    int ReservedD() override {
        Log("ReservedD");
        return 0;
    }
    void FlushResources() override {
        Log("FlushResources");
        // Everything live goes at once, whatever its count. Definitions, fonts, palettes and the
        // handle counters stay, so names can be loaded again under new handles, and releasing an
        // old handle counts as bad.
        mShapes.clear();
        mAnims.clear();
    }
    intptr_t Escape(int code, uintptr_t, void*) override {
        Log("Escape %d", code);
        return 0;
    }
    void ReservedE(uint32_t, uint32_t) override { Log("ReservedE"); }
    uint32_t ReservedF() override {
        Log("ReservedF");
        return 0;
    }
    int IsCaretHidden() override {
        Log("IsCaretHidden");
        return caretHidden;
    }
    int ResetCaretBlink() override {
        Log("ResetCaretBlink");
        caretHidden = 0;
        ++caretResets;
        return 1;
    }
    void RenderTree(GUI* root) override {
        Log("RenderTree");
        // Counted before the base class renders, so code that runs during rendering already sees
        // this frame included.
        ++frames;
        GDisplayDriver::RenderTree(root);
    }

    // Releases of handles the driver did not know (double releases).
    int BadReleases() const { return mBadReleases; }

private:
    // The attribute lets the compiler check arguments against the format. Its positions are 2 and
    // 3 because the hidden this pointer is argument 1.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Longer lines are cut to 511 characters. To compare long drawn text, use DrawCall::text,
        // which is kept whole.
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        journal.emplace_back(line);
    }
    DrawCall Begin(const char* op) {
        DrawCall c;
        c.op = op;
        c.font = mFont;
        // Both rectangles are copied now because the stacks change as drawing goes on; reading
        // them after the frame would give other values.
        c.clip = GetClipRect();
        c.widget = GetWidgetRect();
        return c;
    }
    DrawCall BeginShape(const char* op, GHandle shape) {
        DrawCall c = Begin(op);
        c.handle = shape;
        auto it = mShapes.find(shape);
        // An unknown shape is still recorded, with its handle and an empty text.
        if (it != mShapes.end()) c.text = it->second.name;
        return c;
    }
    static uint32_t StyleBits(int bold, int italic, int underline, int dropShadow, int strikeout) {
        return (bold ? uint32_t(FEF_BOLD) : 0u) | (italic ? uint32_t(FEF_ITALIC) : 0u) |
               (underline ? uint32_t(FEF_UNDERLINE) : 0u) | (dropShadow ? uint32_t(FEF_DROPSHADOW) : 0u) |
               (strikeout ? uint32_t(FEF_STRIKEOUT) : 0u);
    }
    int MeasureQuiet(const GUIStr& text, GRect* rect) const {
        // Empty text returns 0 without writing to rect, so callers must have set it up beforehand.
        if (text.GetLength() == 0) return 0;
        const Font& f = CurrentFont();
        int lines = 1, widest = 0, run = 0;
        for (int i = 0; i < text.GetLength(); ++i) {
            // A line feed starts a new line and adds no width; widest keeps the longest line so
            // far. With the 8 by 16 default font, "abc", a line feed and "d" measure 24 by 32. A
            // trailing line feed still counts as another line.
            if (text.GetAt(i) == 10) {
                ++lines;
                run = 0;
                continue;
            }
            run += f.charWidth;
            if (run > widest) widest = run;
        }
        if (rect) *rect = GRect(0, 0, widest, lines * f.lineHeight);
        return 1;
    }
    // The search of GetFont without its journal line, so that SaveFont leaves only its own.
    GHandle GetFontQuiet(const std::string& n) const {
        for (auto& f : mFonts)
            if (!n.empty() && f.second.name == n) return f.first;
        return 0;
    }
    GHandle FindPalette(const std::string& n) const {
        // The default palette is left out, as is an empty name, so unnamed palettes cannot be
        // found or saved by name.
        for (auto& p : mPalettes)
            if (p.first != 0 && !n.empty() && p.second.name == n) return p.first;
        return 0;
    }
    const Font& CurrentFont() const {
        // Used while no known font is selected: 8 wide and 16 high. It is static, so the returned
        // reference outlives the call.
        static const Font kDefault;
        auto it = mFonts.find(mFont);
        return it == mFonts.end() ? kDefault : it->second;
    }
    // Goes from handle to live animation to name to definition. It gives null once the animation
    // has been released, even though the definition is still there.
    const AnimDef* DefOf(GHandle anim) const {
        auto it = mAnims.find(anim);
        if (it == mAnims.end()) return nullptr;
        auto def = mAnimDefs.find(it->second.name);
        return def == mAnimDefs.end() ? nullptr : &def->second;
    }

    // Entries are never removed, so a font handle stays valid for the driver's lifetime.
    std::map<GHandle, Font> mFonts;
    std::map<GHandle, Palette> mPalettes;  // 0: the default palette
    std::map<std::string, Shape> mShapeDefs;
    std::map<std::string, AnimDef> mAnimDefs;
    // Holds shapes loaded by name and animation frames alike, numbered from one counter;
    // LiveShapes therefore counts both.
    std::map<GHandle, Shape> mShapes;
    std::map<GHandle, Anim> mAnims;
    GHandle mNextFont = 1;
    GHandle mNextPalette = 0;
    GHandle mNextShape = 0x1000;
    GHandle mNextAnim = 0x8000;
    GHandle mFont = 0;
    GHandle mPalette = 0;
    uint32_t mCursor = 0;
    // Shared by shapes and animations, so the count alone does not tell which kind was released
    // wrongly; the journal does.
    int mBadReleases = 0;
};
