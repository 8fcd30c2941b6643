// The display-driver interface. The toolkit draws nothing itself: fonts,
// palettes, shapes, animations, text and primitives, the cursor and the caret
// all go through the one current GDisplayDriver, which the host implements.
// The base keeps what is renderer-independent: the current-driver pointer and
// the clip and widget rectangle stacks. All coordinates are view space.
#pragma once
#include <cstdint>

#include "gui/GColor.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"

class GUI;
class G3DInterface;

// Font style switches.
constexpr uint32_t FEF_ITALIC = 0x1;
constexpr uint32_t FEF_BOLD = 0x2;
constexpr uint32_t FEF_STRIKEOUT = 0x4;
constexpr uint32_t FEF_UNDERLINE = 0x8;
constexpr uint32_t FEF_DROPSHADOW = 0x10;

// Blend modes of the shape drawing slots.
constexpr int GBLEND_NORMAL = 0;
constexpr int GBLEND_ADD = 1;        // "SIS_BLEND_ADD"
constexpr int GBLEND_ATTENUATE = 2;  // "SIS_BLEND_ATTENUTATE"
constexpr int GBLEND_MODULATE = 3;   // "SIS_BLEND_MODUALTE"

// Depth of each rectangle stack.
constexpr int GUI_RECTSTACK_DEPTH = 32;

// Per-character metrics: sizes are glyph values scaled to view space and
// truncated; the line-spacing pair is the font's, unscaled.
struct GCharMetrics {
    int mCode;
    int mWidth;
    int mHeight;
    int mAdvance;
    int mLineSpacing[2];
};

// callback(name, handle, argument, user value), once per palette or font.
using GEnumHandleProc = void (*)(const GUIStr& name, GHandle handle, void* argument,
                                 uintptr_t user);
// callback(name, argument, user value), once per loadable shape.
using GEnumNameProc = void (*)(const GUIStr& name, void* argument, uintptr_t user);

class GDisplayDriver : public GObject {
public:
    GDisplayDriver();
    ~GDisplayDriver() override;
    GDisplayDriver(const GDisplayDriver&) = delete;
    GDisplayDriver& operator=(const GDisplayDriver&) = delete;

    // ---- Resources and enumeration (host) ----
    // Returns the number of palettes / fonts.
    virtual int EnumPalettes(GEnumHandleProc callback, void* argument, uintptr_t user) = 0;
    virtual int EnumFonts(GEnumHandleProc callback, void* argument, uintptr_t user) = 0;
    // Every loadable shape name, without its file extension.
    virtual int EnumShapes(GEnumNameProc callback, void* argument, uintptr_t user) = 0;
    virtual void ReservedA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual void ReservedB(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void ReservedC(uint32_t a, uint32_t b, uint32_t c) = 0;

    // ---- Fonts ----
    virtual GHandle GetFont(const GUIStr& name) = 0;       // 0 when unknown
    virtual GUIStr GetFontName(GHandle font) = 0;          // empty when unknown
    // Size in points, the five style switches (bold, italic, underline,
    // drop shadow, strike-out), face name, then the two height values that
    // GetFontInfo reports last.
    virtual GHandle CreateFont(int size, int bold, int italic, int underline, int dropShadow,
                               int strikeout, const GUIStr& face, int height, int height2) = 0;
    virtual GUIStr GetFontText(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    // 1 when the font exists. Size in points (pixel height x 3/4), the five
    // switches as 0 or 1 in CreateFont's order, the face, and two heights in
    // view space. Any pointer may be null.
    virtual int GetFontInfo(GHandle font, int* size, int* bold, int* italic, int* underline,
                            int* dropShadow, int* strikeout, GUIStr* face, int* height,
                            int* height2) = 0;
    virtual int SetFontInfo(GHandle font, int size, int bold, int italic, int underline,
                            int dropShadow, int strikeout, const GUIStr& face) = 0;
    // 0, 6 (empty or unknown name) or 14 (file cannot be written).
    virtual int SaveFont(const GUIStr& name) = 0;
    // Makes it the font of the following text calls; returns the previous one.
    virtual GHandle SelectFont(GHandle font) = 0;
    // Bounding box of the text in the selected font; 1, or 0 when it cannot
    // measure (not ready, empty text).
    virtual int MeasureText(const GUIStr& text, GRect* rect) = 0;
    // 1 when the selected font has the character. Character 10 gives
    // {10, 0, 0, 0, line spacing}.
    virtual int GetCharMetrics(int code, GCharMetrics* metrics) = 0;
    virtual int GetFontHeight() = 0;

    // ---- Palettes ----
    // New-palette defaults, then the first count slots from colors; 0 when a
    // palette of that name exists.
    virtual GHandle CreatePalette(const GColor* colors, int count, const GUIStr& name) = 0;
    virtual GHandle GetPalette(const GUIStr& name) = 0;
    virtual GUIStr GetPaletteName(GHandle palette) = 0;
    // Current palette for GetColor; 0 selects the default one. Returns the
    // previous one.
    virtual GHandle SelectPalette(GHandle palette) = 0;
    virtual void SetPaletteColor(GHandle palette, int slot, const GColor* color) = 0;
    virtual GColor GetColor(int slot) = 0;
    // 0, 6 (unknown name) or 14 (file cannot be written).
    virtual int SavePalette(const GUIStr& name) = 0;

    // ---- Shapes and animations (reference-counted by the driver) ----
    virtual GHandle CreateShape(uint32_t a, uint32_t b) = 0;
    virtual GHandle LoadShape(const GUIStr& name) = 0;   // one reference; 0 when not found
    virtual GHandle AddRefShape(GHandle shape) = 0;      // 0 when unknown
    virtual GUIStr GetShapeName(GHandle shape) = 0;
    // 1 when the shape exists: its rectangle (origin and size) and hot spot.
    virtual int GetShapeInfo(GHandle shape, GRect* rect, GPoint* hotSpot) = 0;
    virtual void ReleaseShape(GHandle shape) = 0;
    virtual GHandle LoadAnim(const GUIStr& name) = 0;
    virtual GHandle AddRefAnim(GHandle anim) = 0;
    virtual GHandle CreateAnim(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void ReleaseAnim(GHandle anim) = 0;
    virtual int GetAnimFrameCount(GHandle anim, int* count) = 0;  // 1 when it exists
    // A new shape (one reference) holding that frame; 0 outside 0 .. count-1.
    virtual GHandle GetAnimFrame(GHandle anim, int frame) = 0;
    // Copies frame into the shape; 0 on success.
    virtual int SetFrameShape(GHandle anim, GHandle shape, int frame) = 0;
    // Frame whose four-character name matches (blank-padded); -1 none, 9 for
    // a missing argument.
    virtual int FindAnimFrame(GHandle anim, const GUIStr& name) = 0;
    // 1 when the shape is one of the animation's frame shapes.
    virtual int IsAnimFrame(GHandle anim, GHandle shape) = 0;
    virtual GUIStr GetAnimName(GHandle anim) = 0;
    virtual float GetAnimFrameRate(GHandle anim, int frame) = 0;

    // ---- Drawing ----
    // Text in the selected font with its top left at (x, y); rect (may be
    // null) receives the drawn bounds.
    virtual int DrawText(const GUIStr& text, int x, int y, const GColor* color, GRect* rect) = 0;
    // The image's top left, top right, bottom right and bottom left go to the
    // four points in argument order.
    virtual void DrawShapeQuad(GHandle shape, const GPoint* p0, const GPoint* p1,
                               const GPoint* p2, const GPoint* p3, const GColor* color,
                               int mode) = 0;
    // uvExtent is the number of repetitions across and down.
    virtual void DrawShapeTiled(GHandle shape, const GRect& rect, const GColor* color,
                                const GTexCoord& uvOrigin, const GTexCoord& uvExtent,
                                int mode) = 0;
    virtual void DrawShape(GHandle shape, const GRect& rect, const GColor* color, int mode) = 0;
    // Colour graded from one end to the other (packed ARGB).
    virtual void DrawLine(const GPoint& from, const GPoint& to, uint32_t colorFrom,
                          uint32_t colorTo) = 0;
    // Corner colours top left, top right, bottom right, bottom left.
    virtual void DrawRect4(const GRect& rect, const GColor* tl, const GColor* tr,
                           const GColor* br, const GColor* bl, int filled) = 0;
    virtual void DrawRect(const GRect& rect, const GColor* color, int filled) = 0;
    virtual int GetLineWidth(int axis) = 0;

    // ---- Cursor and caret ----
    virtual uint32_t SetCursor(uint32_t cursor) = 0;  // returns the previous one
    virtual GSize GetCursorSize(int which) = 0;
    virtual uint32_t GetCursor() = 0;
    virtual int ShowCursor(int show) = 0;             // the new show count
    virtual int ReservedD() = 0;
    // Releases every loaded shape and animation.
    virtual void FlushResources() = 0;
    // Host-defined commands; the toolkit never sends any.
    virtual intptr_t Escape(int code, uintptr_t data, void* out) = 0;
    virtual void ReservedE(uint32_t a, uint32_t b) = 0;
    virtual uint32_t ReservedF() = 0;
    // 1 while the caret is in the hidden phase of its blink.
    virtual int IsCaretHidden() = 0;
    // Next IsCaretHidden gives 0 and starts a drawn phase; returns 1.
    virtual int ResetCaretBlink() = 0;

    // ---- Implemented by the base ----
    virtual void MakeCurrent();
    virtual void ReleaseCurrent();
    // Lays out and draws the tree (DrawTree with the layout flag).
    virtual void RenderTree(GUI* root);
    // Pushes return 1, or 0 when the stack already holds GUI_RECTSTACK_DEPTH
    // entries: the push is refused (reported once per driver) and the caller
    // must not draw that level nor pop for it. Pops return the new depth
    // (0 when empty).
    virtual int PushClipRect(const GRect& rect);
    virtual int PopClipRect();
    virtual GRect GetClipRect();  // top, or the view-space rectangle when empty
    virtual int ResetRectStacks();
    virtual int PushWidgetRect(const GRect& rect);
    virtual int PopWidgetRect();
    // 1 when the clip rectangle and the top widget rectangle do not overlap.
    virtual int IsClippedOut();
    virtual G3DInterface* Get3DInterface();  // null: no 3D support
    virtual void UpdateToolTip();

    // ---- Non-virtual ----
    GRect GetWidgetRect() const;  // top, or the view-space rectangle when empty
    int AreRectStacksEmpty() const { return mClipDepth == 0 && mWidgetDepth == 0; }
    int GetClipDepth() const { return mClipDepth; }
    int GetWidgetDepth() const { return mWidgetDepth; }

protected:
    GRect mClipStack[GUI_RECTSTACK_DEPTH];
    int mClipDepth = 0;
    GRect mWidgetStack[GUI_RECTSTACK_DEPTH];
    int mWidgetDepth = 0;
    bool mOverflowReported = false;
};

// The current driver, null when none.
GDisplayDriver* GUI_GetDisplayDriver();

// Draws root's tree with the current driver under the display lock: 0, 2
// for a null widget, 13 without a driver.
int GUI_Render(GUI* root);
// The display lock bracketing every GUI_Render drawing. The display belongs
// to the thread that runs the toolkit, so there is nothing to wait for: it
// only counts how deeply it is held.
void GUI_LockDisplay();
void GUI_UnlockDisplay();
