// The display driver's fonts and text: font records on the fonts manager's
// faces, "system\fonts.gdc", measuring and drawing, and the number and time
// formats that are drawn beside localised texts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "gui/GFlagText.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "nixa/font.h"

namespace {

// The backslash is escaped, so the path reads system\fonts.gdc; ReadFontFile and SaveFont both go
// through this one name.
const char kFontFile[] = "system\\fonts.gdc";
// The entry with the null name ends the table, as the store gets it without a count. Reading and
// saving share it, so a style written by SaveFont is spelled the way ReadFontFile looks it up.
const GFlagEntry kStyleFlags[] = {{"FEF_ITALIC", 0, FEF_ITALIC},         {"FEF_BOLD", 0, FEF_BOLD},
                                  {"FEF_STRIKEOUT", 0, FEF_STRIKEOUT},   {"FEF_UNDERLINE", 0, FEF_UNDERLINE},
                                  {"FEF_DROPSHADOW", 0, FEF_DROPSHADOW}, {nullptr, 0, 0}};

// Maps view units to screen pixels: screen = view * s + o on each axis. The defaults are the
// identity.
struct ViewScale {
    float sx = 1, sy = 1, ox = 0, oy = 0;
};

// Works out the mapping from the current view and screen rectangles on each call, so a changed
// resolution is picked up at once. An axis with an empty rectangle keeps scale 1, which avoids a
// division by zero. With a view 640 wide starting at x 10 and a screen 1280 wide starting at 0, sx
// is 2 and ox is -20, so view x 10 lands on pixel 0.
ViewScale GuiScale() {
    const GRect& view = GUI_ViewSpaceRect();
    const GRect& screen = GUI_GetScreenRect();
    ViewScale s;
    if (view.width > 0 && screen.width > 0) s.sx = float(screen.width) / float(view.width);
    if (view.height > 0 && screen.height > 0) s.sy = float(screen.height) / float(view.height);
    s.ox = float(screen.x) - float(view.x) * s.sx;
    s.oy = float(screen.y) - float(view.y) * s.sy;
    return s;
}

// The font that draws a face: the fonts manager's font of that face (loaded
// on demand), or the fallback when that one cannot be loaded; -1 for none.
int DrawnFace(int face) {
    FontsManager* fonts = GetFontsManager();
    return fonts ? fonts->GetDrawnFace(face) : -1;
}
// Resolves the face through DrawnFace first, so the data belongs to the font that really draws,
// which may be the fallback. Null means there is no fonts manager or nothing to draw with, and
// callers have to test for it.
FONTDATA* FaceFont(int face) {
    FontsManager* fonts = GetFontsManager();
    const int drawn = DrawnFace(face);
    return fonts && drawn >= 0 ? fonts->GetFont(drawn) : nullptr;
}

// The line-height value of a font: its line-height byte, else its height.
float LineValue(const FONTDATA* font) {
    return font->lineheight ? float(font->lineheight) : float(FONT_height(font));
}

// The character's glyph by the low 8 bits for codes that fit 8 bits (and
// those past 24 bits), else by the low 16 bits.
const FONTGLYPH* GlyphOf(const FONTDATA* font, int code) {
    // The unsigned view turns a sign-extended char into a large number: -23 becomes 0xFFFFFFE9, is
    // past 24 bits and is looked up as 0xE9.
    const uint32_t c = uint32_t(code);
    return FONT_getglyph(font, int((c <= 0xFF || c > 0xFFFFFF) ? (c & 0xFF) : (c & 0xFFFF)));
}

// Copies the text as 16-bit units and adds the terminating zero that DrawStringW needs, since it
// gets a bare pointer without a length.
std::vector<char16_t> WideOf(const GUIStr& text) {
    std::vector<char16_t> out;
    for (int i = 0; i < text.GetLength(); ++i) out.push_back(char16_t(text.GetAt(i)));
    out.push_back(0);
    return out;
}

}  // namespace

void ZOLTDisplayDriver::FontDeleter::operator()(feFontRecord* f) const { delete f; }

// Compares against the names GetFaceName gives, without extension and ignoring case. An unknown
// face yields 0, the same answer as a match on the first font, so a caller cannot tell the two
// apart.
int ZOLTDisplayDriver::FindFace(const GUIStr& face) {
    FontsManager* fonts = GetFontsManager();
    if (!fonts) return 0;
    for (int i = 0; i < fonts->GetCount(); ++i)
        if (GetFaceName(i).EqualsNoCase(face)) return i;
    // Font 0 draws it: said once, as fonts.ini lacks it.
    GUIStr narrow(face);
    // The conversion is done on a copy because the caller's string is const and may be wide, while
    // the report takes narrow text.
    if (narrow.MakeNarrow() && narrow.GetNarrow()) fonts->ReportMissingFace(narrow.GetNarrow());
    return 0;
}

// Cuts the manager's name at its first dot, so "Editor.a.b" gives "Editor". A face without a name
// answers the text "NULL" rather than an empty string.
GUIStr ZOLTDisplayDriver::GetFaceName(int face) {
    FontsManager* fonts = GetFontsManager();
    const char* name = fonts ? fonts->GetFontName(face) : nullptr;
    if (!name || !*name) return GUIStr("NULL");
    const char* dot = std::strchr(name, '.');
    std::string base(name, dot ? size_t(dot - name) : std::strlen(name));
    return GUIStr(base.c_str());
}

// Passes the stripped names on and returns how many were reported, which is less than the
// manager's count when some entries have no name.
int ZOLTDisplayDriver::EnumFontFaces(GEnumNameProc callback, void* argument, uintptr_t user) {
    FontsManager* fonts = GetFontsManager();
    if (!mpContext || !callback || !fonts) return 0;
    int count = 0;
    for (int i = 0; i < fonts->GetCount(); ++i) {
        const char* name = fonts->GetFontName(i);
        if (!name || !*name) continue;
        callback(GetFaceName(i), argument, user);
        ++count;
    }
    return count;
}

// The loop walks mFonts itself, so the callback must not change the table. The default font is not
// in mFonts and is therefore not reported.
int ZOLTDisplayDriver::EnumFonts(GEnumHandleProc callback, void* argument, uintptr_t user) {
    if (!mpContext || !callback) return 0;
    for (const auto& f : mFonts) callback(f->mName, f->mHandle, argument, user);
    return int(mFonts.size());
}

feFontRecord* ZOLTDisplayDriver::FindFontRecord(GHandle handle) const {
    if (!handle) return nullptr;
    for (const auto& f : mFonts)
        if (f->mHandle == handle) return f.get();
    return nullptr;
}

FONTDATA* ZOLTDisplayDriver::CurrentFont() const { return FaceFont(mpCurrentFont->mFace); }

// Fills in the height and the ratio of line value to height; it has to run again whenever the face
// or the scale of a record changes. The height is in view units, as the view-to-screen scale is
// left out. A font 20 high with line value 16 and scale 0.5 gives height 10 and ratio 0.8. Without
// a usable font the height stays 0 and the ratio 0.78.
void ZOLTDisplayDriver::Measure(feFontRecord* record) const {
    record->mHeight = 0.0f;
    record->mRatio = 0.78f;
    const FONTDATA* font = mpContext ? FaceFont(record->mFace) : nullptr;
    if (!font) return;
    record->mHeight = float(FONT_height(font)) * record->mScaleY;
    if (record->mHeight != 0.0f) {
        const float ratio = LineValue(font) * record->mScaleY / record->mHeight;
        if (ratio != 0.0f) record->mRatio = ratio;
    }
}

// Finds the scale that makes the line value come out at size * 4/3 screen pixels. Size 12 on a
// line value of 16 needs 1.0 when view and screen match, and 0.5 when the screen is twice the
// view, because TextScale multiplies the view scale back in. Size 0, a missing font or a zero line
// value leave both scales at 1.
void ZOLTDisplayDriver::ScaleForSize(int face, int size, float* scaleX, float* scaleY) const {
    *scaleX = *scaleY = 1.0f;
    const FONTDATA* font = FaceFont(face);
    if (size == 0 || !font) return;
    const float line = LineValue(font);
    if (line == 0.0f) return;
    const ViewScale g = GuiScale();
    *scaleX = float(size) * 1.3333334f / (line * g.sx);
    *scaleY = float(size) * 1.3333334f / (line * g.sy);
}

// The scale from font units to screen pixels: the driver's text scale, the record's own scale and
// the view-to-screen scale multiplied together.
void ZOLTDisplayDriver::TextScale(float* sx, float* sy) const {
    const ViewScale g = GuiScale();
    *sx = mTextScaleX * mpCurrentFont->mScaleX * g.sx;
    *sy = mpCurrentFont->mScaleY * mTextScaleY * g.sy;
}

// Appends one record per named section and does not clear mFonts, so the table must be empty
// beforehand or the fonts would be there twice. ReloadResources sees to that.
void ZOLTDisplayDriver::ReadFontFile() {
    // The current font may have pointed at a record that has just been cleared; the default font
    // is a member of the driver and outlives the table.
    mpCurrentFont = &mDefaultFont;
    if (!mpContext) return;
    FontsManager* fonts = GetFontsManager();
    GPropertyStore store{GUIStr(kFontFile)};
    const uint32_t count = store.GetSectionCount();
    for (uint32_t i = 0; i < count; ++i) {
        const GUIStr name = store.GetSectionName(i);
        const char* section = name.GetNarrow();
        if (!section || !*section) continue;
        store.SelectSection(section);
        auto* record = new feFontRecord();
        if (!record) return;
        record->mName = name;
        GUIStr face;
        store.ReadString("face", face, GUIStr(""));
        store.ReadFloat("scaleX", record->mScaleX, 1.0f);
        store.ReadFloat("scaleY", record->mScaleY, 1.0f);
        store.ReadFlags("style", record->mStyle, kStyleFlags, 0);
        record->mFace = FindFace(face);
        // A face loaded at a scale has glyphs larger or smaller by that factor, so the record's
        // scale is divided by it. With a load scale of 2 a scaleX of 1.0 becomes 0.5 and the text
        // keeps its size.
        const float loadScale = fonts ? fonts->GetLoadScale(record->mFace) : 0.0f;
        if (FaceFont(record->mFace) && loadScale != 0.0f) {
            record->mScaleX /= loadScale;
            record->mScaleY /= loadScale;
        }
        // Must follow the division above, since the height is worked out from mScaleY.
        Measure(record);
        mFonts.emplace_back(record);
    }
}

GHandle ZOLTDisplayDriver::GetFont(const GUIStr& name) {
    const feFontRecord* f = mpContext ? FindByName(mFonts, name) : nullptr;
    return f ? f->mHandle : 0;
}

GUIStr ZOLTDisplayDriver::GetFontName(GHandle font) {
    feFontRecord* f = FindFontRecord(font);
    return f ? f->mName : GUIStr();
}

// Makes a font record, or with reuse hands back one that already matches. The face's permissions
// overrule the request, and without permissions no font is made and 0 comes back.
GHandle ZOLTDisplayDriver::CreateFont(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
                                      const GUIStr& face, int, int reuse) {
    // The toolkit's interface carries no record name (its eighth value is a
    // height): records made here are unnamed, and fonts.gdc names the rest.
    const int faceIndex = FindFace(face);
    FontsManager* fonts = GetFontsManager();
    const int32_t* permissions = fonts ? fonts->GetPermissions(faceIndex) : nullptr;
    if (!permissions) return 0;
    // Bold and italic are dropped unless the face's entry for them is exactly 1.
    if (permissions[2] != 1) bold = 0;
    if (permissions[3] != 1) italic = 0;
    float sx = 1.0f, sy = 1.0f;
    // A nonzero entry 4 keeps the face at scale 1, whatever size was asked for.
    if (!permissions[4]) ScaleForSize(faceIndex, size, &sx, &sy);
    const uint32_t style = (bold ? FEF_BOLD : 0) | (italic ? FEF_ITALIC : 0) | (dropShadow ? FEF_DROPSHADOW : 0) |
                           (strikeout ? FEF_STRIKEOUT : 0) | (underline ? FEF_UNDERLINE : 0);
    // The scales can be compared exactly because the same face, size and view run through the same
    // arithmetic. A match may be a record from fonts.gdc, and its handle is then shared, so a
    // later SetFontInfo on it shows for all its holders.
    if (reuse)
        for (const auto& f : mFonts)
            if (f->mFace == faceIndex && f->mScaleX == sx && f->mScaleY == sy && f->mStyle == style)
                return f->mHandle;
    auto* record = new feFontRecord();
    if (!record) return 0;
    record->mFace = faceIndex;
    record->mScaleX = sx;
    record->mScaleY = sy;
    record->mStyle = style;
    Measure(record);
    mFonts.emplace_back(record);
    return record->mHandle;
}

// Each output may be null and is then skipped. An unknown handle describes the default font, and
// the answer is 1 in that case too.
int ZOLTDisplayDriver::GetFontInfo(GHandle font, int* size, int* bold, int* italic, int* underline,
                                   int* dropShadow, int* strikeout, GUIStr* face, int* height, int* height2) {
    feFontRecord* f = FindFontRecord(font);
    if (!f) f = &mDefaultFont;
    // The reverse of ScaleForSize: 0.75 undoes its 4/3. A line value of 16 with view scale 2 and
    // font scale 0.5 gives back size 12.
    if (size) {
        const FONTDATA* data = mpContext ? FaceFont(f->mFace) : nullptr;
        *size = data ? int(LineValue(data) * GuiScale().sy * f->mScaleY * 0.75f) : 0;
    }
    if (bold) *bold = (f->mStyle & FEF_BOLD) ? 1 : 0;
    if (italic) *italic = (f->mStyle & FEF_ITALIC) ? 1 : 0;
    if (underline) *underline = (f->mStyle & FEF_UNDERLINE) ? 1 : 0;
    if (dropShadow) *dropShadow = (f->mStyle & FEF_DROPSHADOW) ? 1 : 0;
    if (strikeout) *strikeout = (f->mStyle & FEF_STRIKEOUT) ? 1 : 0;
    if (face) *face = GetFaceName(f->mFace);
    // Height times ratio is the scaled line value, while height2 is the full height of the font.
    if (height) *height = int(f->mHeight * f->mRatio);
    if (height2) *height2 = int(f->mHeight);
    return 1;
}

// Changes the record in place, so its handle stays valid and, if it is the selected font, the next
// text already uses the new settings. Size 0 or an unknown handle changes nothing and answers 0.
int ZOLTDisplayDriver::SetFontInfo(GHandle font, int size, int bold, int italic, int underline, int dropShadow,
                                   int strikeout, const GUIStr& face) {
    feFontRecord* f = FindFontRecord(font);
    if (!f || size == 0) return 0;
    f->mStyle = (bold ? FEF_BOLD : 0) | (italic ? FEF_ITALIC : 0) | (dropShadow ? FEF_DROPSHADOW : 0) |
                (strikeout ? FEF_STRIKEOUT : 0) | (underline ? FEF_UNDERLINE : 0);
    f->mFace = FindFace(face);
    FontsManager* fonts = GetFontsManager();
    const int32_t* permissions = fonts ? fonts->GetPermissions(f->mFace) : nullptr;
    // Set before ScaleForSize is considered, so a face with a fixed size or without permissions
    // ends up at scale 1 and not at the scale of the former face.
    f->mScaleX = f->mScaleY = 1.0f;
    if (permissions && !permissions[4]) ScaleForSize(f->mFace, size, &f->mScaleX, &f->mScaleY);
    Measure(f);
    return 1;
}

// Looks the record up by name, so fonts made by CreateFont, which are unnamed, are not meant for
// it. WriteSection runs the lambda before it returns, which is why the captured pointer stays
// valid.
int ZOLTDisplayDriver::SaveFont(const GUIStr& name) {
    const feFontRecord* f = FindByName(mFonts, name);
    if (!f) return FEDRV_NOTFOUND;
    return WriteSection(kFontFile, f->mName, [f](GPropertyStore& store) {
        store.WriteText("face", GetFaceName(f->mFace), GUIStr(""));
        store.WriteFloat("scaleX", f->mScaleX, 4, 0.0f);
        store.WriteFloat("scaleY", f->mScaleY, 4, 0.0f);
        store.WriteFlags("style", f->mStyle, kStyleFlags, 0);
    });
}

// Returns the handle selected before, so a caller can put it back afterwards. A handle that is not
// in the table selects the default font, so mpCurrentFont is not null after the call.
GHandle ZOLTDisplayDriver::SelectFont(GHandle font) {
    const GHandle previous = mpCurrentFont->mHandle;
    feFontRecord* f = FindFontRecord(font);
    mpCurrentFont = f ? f : &mDefaultFont;
    return previous;
}

// In view units, because the record's height leaves out the view-to-screen scale; the fraction is
// cut off.
int ZOLTDisplayDriver::GetFontHeight() { return int(mpCurrentFont->mHeight * mTextScaleY); }

// Width, height and advance are in screen pixels, cut to whole numbers. 0 means no font, no output
// or no glyph.
int ZOLTDisplayDriver::GetCharMetrics(int code, GCharMetrics* metrics) {
    const FONTDATA* font = CurrentFont();
    if (!font || !metrics) return 0;
    // A line feed is answered before the glyph lookup: it takes no room of its own and just
    // carries the line spacing.
    if (code == 10) {
        *metrics = GCharMetrics{10, 0, 0, 0, {font->lineheight, font->descent}};
        return 1;
    }
    const FONTGLYPH* glyph = GlyphOf(font, code);
    if (!glyph) return 0;
    float sx, sy;
    TextScale(&sx, &sy);
    metrics->mCode = code;
    metrics->mWidth = int(float(glyph->width) * sx);
    metrics->mHeight = int(float(glyph->height) * sy);
    metrics->mAdvance = int(float(FONT_advance(font, glyph)) * sx);
    metrics->mLineSpacing[0] = font->lineheight;
    metrics->mLineSpacing[1] = font->descent;
    return 1;
}

// Gives the box of the text relative to the pen at (0, 0), measured in screen pixels and converted
// to view units at the end. Empty text or a missing font answers 0 and leaves rect untouched.
int ZOLTDisplayDriver::MeasureText(const GUIStr& text, GRect* rect) {
    FONTDATA* font = mpContext ? CurrentFont() : nullptr;
    if (!font || text.GetLength() == 0) return 0;
    float sx, sy;
    TextScale(&sx, &sy);
    // The scale is stored in the font data, which all records of a face share, so it has to be set
    // again before each use.
    font->scalex = sx;
    font->scaley = sy;
    float left = 0, top = 0, width = 0, height = 0;
    if (!text.IsWide()) {
        MeasureTextBounds(font, text.GetNarrow(), &left, &top, &width, &height);
    } else {
        float penX = 0, penY = 0;
        // Starting limits far outside any text, so that the first glyph replaces all four. If no
        // glyph is found, r stays below l and the box remains empty.
        float l = 1e7f, t = 1e7f, r = -1e7f, b = -1e7f;
        int previous = 0;
        for (int i = 0; i < text.GetLength(); ++i) {
            const int c = text.GetAt(i) & 0xFFFF;
            const FONTGLYPH* g = FONT_getglyph(font, c);
            if (!g) {
                // A line feed moves the pen only when the font has no glyph for code 10. The step
                // is cut to whole pixels, so lines start on pixel rows.
                if (c == 10) {
                    penY += float(int(float(font->lineheight + font->descent) * sy));
                    penX = 0;
                    continue;
                }
                // A character the font lacks is tried in lower case, then as glyph 127; if that is
                // missing too, it is skipped without moving the pen.
                const int lower = GUI_CharToLower(c);
                if (lower) g = FONT_getglyph(font, lower);
                if (!g) g = FONT_getglyph(font, 127);
                if (!g) continue;
            }
            const float k = float(FONT_kerning(font, g, previous));
            const float gl = penX + k * sx + float(g->xoffset) * sx, gt = penY + float(g->yoffset) * sy;
            float gr = gl + float(g->width) * sx;
            // A space has its advance added to its right edge, so that spaces at the end of a text
            // count towards the width.
            if (c == 32) gr += float(FONT_advance(font, g)) * sx;
            const float gb = gt + float(g->height) * sy;
            l = std::fmin(l, gl), t = std::fmin(t, gt), r = std::fmax(r, gr), b = std::fmax(b, gb);
            // The pen moves by kerning plus advance, not by the glyph's width, which served for
            // the box alone.
            penX += k * sx + float(FONT_advance(font, g)) * sx;
            previous = c;
        }
        if (r >= l) left = l, top = t, width = r - l, height = b - t;
    }
    if (rect)
        // Rounded to nearest: ink above or left of the pen (a glyph's halo) is negative.
        *rect = GUI_ScreenToViewRect(GRect(int(std::floor(left + 0.5f)), int(std::floor(top + 0.5f)),
                                           int(width + 0.5f), int(height + 0.5f)));
    return 1;
}

// Draws the text in up to three passes (shadow, text, bold) and then any lines across or under it.
// Returns 0 when there is no font, no text or the clip area is empty; rect then keeps its old
// value.
int ZOLTDisplayDriver::DrawText(const GUIStr& text, int x, int y, const GColor* color, GRect* rect) {
    FONTDATA* font = mpContext ? CurrentFont() : nullptr;
    if (!font || text.GetLength() == 0 || !ApplyClipRect()) return 0;
    FontsManager* fonts = GetFontsManager();
    // The same face CurrentFont resolved to, so the scale and colour set on the font data are
    // those of the font that draws. A non-null font also implies that the fonts manager exists.
    const int face = DrawnFace(mpCurrentFont->mFace);
    const ViewScale g = GuiScale();
    // The pen is rounded to a whole pixel, and the lines below start from the same rounded
    // position.
    const float px = std::rint(float(x) * g.sx + g.ox), py = std::rint(float(y) * g.sy + g.oy);
    float sx, sy;
    TextScale(&sx, &sy);
    font->scalex = sx;
    font->scaley = sy;
    const uint32_t colour = color ? color->mColor : 0xFFFFFFFFu;
    const uint32_t style = mpCurrentFont->mStyle;
    // The text is drawn as data, never read as a format.
    const std::vector<char16_t> wide = text.IsWide() ? WideOf(text) : std::vector<char16_t>();
    // A nonzero answer from ServiceWindowMessages skips just the pass at hand; the next pass asks
    // again.
    auto draw = [&](float at_x, float at_y) {
        if (ServiceWindowMessages()) return;
        if (text.IsWide())
            fonts->DrawStringW(face, mpViewport, at_x, at_y, wide.data());
        else
            fonts->DrawString(face, mpViewport, at_x, at_y, text.GetNarrow());
    };
    // The shadow goes first so that the text covers it. It is black with the text's own alpha, so
    // it fades along with the text.
    if (style & FEF_DROPSHADOW) {
        font->colour = colour & 0xFF000000u;
        draw(px + 0.75f, py + 0.75f);
    }
    font->colour = colour;
    draw(px, py);
    // Bold is a second pass on the same spot; the measured width of the text does not change.
    if (style & FEF_BOLD) draw(px, py);
    if (rect || (style & (FEF_STRIKEOUT | FEF_UNDERLINE))) {
        GRect measured;
        MeasureText(text, &measured);
        // Back to screen pixels and moved to the pen, as MeasureText knows nothing of the place
        // where the text is drawn.
        GRect device = GUI_ViewToScreenRect(measured);
        device = device.Offset(GPoint(int(px), int(py)));
        if ((style & (FEF_STRIKEOUT | FEF_UNDERLINE)) && (device.width || device.height)) {
            // The height in whole screen pixels. With 20 and a ratio of 0.8 the strikeout lies 8
            // pixels below the pen and the underline 17.
            const float h = std::rint(mpCurrentFont->mHeight * g.sy);
            const float x0 = float(device.x), x1 = float(device.x + device.width);
            if (style & FEF_STRIKEOUT) {
                const float ly = py + float(int(h * mpCurrentFont->mRatio * 0.5f + 0.5f));
                ScreenLine(x0, ly, x1, ly, colour, colour);
            }
            if (style & FEF_UNDERLINE) {
                const float ly = py + float(int(h * mpCurrentFont->mRatio + 0.5f)) + 1.0f;
                ScreenLine(x0, ly, x1, ly, colour, colour);
            }
        }
        if (rect) *rect = GUI_ScreenToViewRect(device);
    }
    return 1;
}

// ---------------------------------------------------------------- formats

namespace {
// Gives the string the width of the text table, because a GUIStr's width decides which drawing and
// measuring path it takes.
GUIStr Localised(const std::string& s) {
    GUIStr out(s.c_str());
    if (IsTextTableWide()) out.MakeWide();
    return out;
}
}  // namespace

// The comma for the millions goes in first. For 1234567 it gives "1,234567", and the second
// insert, counted from the new end, gives "1,234,567".
GUIStr FormatIntegerWithCommas(int value) {
    std::string s = std::to_string(value);
    if (value > 999999) s.insert(s.size() - 6, ",");
    if (value >= 1000) s.insert(s.size() - 3, ",");
    return Localised(s);
}

// Splits a count of sixtieths of a second: 5010 is 1 minute, 23 seconds and 30 sixtieths, that is
// 50 hundredths, and kind 2 prints "1:23.50" with the default separators. Kind 0 shows minutes and
// kind 1 minutes and seconds, with zeros for the rest; other kinds give an empty text.
GUIStr FormatFrameTime(int value, int kind) {
    // The sign is dropped. Widening before the negation keeps the smallest int from overflowing.
    const long long v = value < 0 ? -static_cast<long long>(value) : value;
    const int minutes = int(v / 3600), seconds = int(v / 60 % 60), hundredths = int(v % 60 * 100 / 60);
    int language = GetLanguage();
    // The language setting of the game rules, when they exist, takes precedence over the
    // platform's language.
    if (GameRules* rules = GetGameRules()) language = rules->GetSetting(kSettingLanguage);
    const char* s1 = ":";
    const char* s2 = ".";
    switch (language) {
        case 1: s1 = "'", s2 = "\""; break;
        case 2: case 4: case 5: case 6: s1 = ":", s2 = ":"; break;
        case 3: s1 = "'.", s2 = "\"."; break;
        default: break;
    }
    char out[64];
    switch (kind) {
        case 0: std::snprintf(out, sizeof out, "%d%s00", minutes, s1); break;
        case 1: std::snprintf(out, sizeof out, "%d%s%02d%s00", minutes, s1, seconds, s2); break;
        case 2: std::snprintf(out, sizeof out, "%d%s%02d%s%02d", minutes, s1, seconds, s2, hundredths); break;
        default: out[0] = 0; break;
    }
    return Localised(out);
}
