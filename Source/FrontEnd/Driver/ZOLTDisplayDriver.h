// The game's display driver: the widget toolkit draws through it onto the
// graphics library. It keeps four tables by handle (fonts, palettes, shape
// files, images), reads the palettes from "system\Palettes.gdc", maps the
// toolkit's view space to device pixels and clip space, follows the clip
// rectangle with its viewport and brackets each widget tree in one frame.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Source/FrontEnd/Driver/feTex.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "gui/GDisplayDriver.h"

class RenderContext;
class GPropertyStore;
struct FONTDATA;

// A font record: a face of the fonts manager with its scale and style.
class feFontRecord : public GFontEntry {
public:
    int mFace = 0;
};

// A value with "," thousands separators (two at most).
GUIStr FormatIntegerWithCommas(int value);
// A race time in 60ths of a second: kind 0 minutes, 1 minutes and seconds,
// 2 with hundredths, separated as the language writes times.
GUIStr FormatFrameTime(int value, int kind);

// Result codes of the status-returning operations.
enum : int {
    FEDRV_OK = 0,
    FEDRV_RANGE = 3,
    FEDRV_FAILED = 4,
    FEDRV_NOTFOUND = 6,
    FEDRV_BADARG = 9,
    FEDRV_READONLY = 14,
};

// Escape codes.
enum : int {
    FEESC_APPLYCLIP = 1,
    FEESC_BEGINVIEWPORT = 5,
    FEESC_ENDVIEWPORT = 6,
    FEESC_IMAGETEXTURE = 7,
};

// The parts of an image name "[group:file]shape": group and file trimmed
// and upper-cased, the shape trimmed. False when file or shape is empty.
bool feSplitImageName(const GUIStr& name, GUIStr* group, GUIStr* file, GUIStr* shape);
// The parts of a shape-file name "group:file", upper-cased, untrimmed. False
// when either is empty.
bool feSplitAnimName(const GUIStr& name, GUIStr* group, GUIStr* file);

class ZOLTDisplayDriver : public GDisplayDriver {
public:
    // Without a render context the driver loads and draws nothing.
    explicit ZOLTDisplayDriver(RenderContext* context);
    ~ZOLTDisplayDriver() override;

    // ---- resources ----
    int EnumPalettes(GEnumHandleProc callback, void* argument, uintptr_t user) override;
    int EnumFonts(GEnumHandleProc callback, void* argument, uintptr_t user) override;
    int EnumShapes(GEnumNameProc callback, void* argument, uintptr_t user) override;
    void ReservedA(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void ReservedB(uint32_t, uint32_t, uint32_t) override {}
    void ReservedC(uint32_t, uint32_t, uint32_t) override {}

    // ---- fonts: records of a face (a font of the fonts manager), a scale and a style ----
    GHandle GetFont(const GUIStr& name) override;
    GUIStr GetFontName(GHandle font) override;
    GHandle CreateFont(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
                       const GUIStr& face, int height, int height2) override;
    GUIStr GetFontText(uint32_t, uint32_t, uint32_t, uint32_t) override { return GUIStr(); }
    int GetFontInfo(GHandle font, int* size, int* bold, int* italic, int* underline, int* dropShadow,
                    int* strikeout, GUIStr* face, int* height, int* height2) override;
    int SetFontInfo(GHandle font, int size, int bold, int italic, int underline, int dropShadow,
                    int strikeout, const GUIStr& face) override;
    int SaveFont(const GUIStr& name) override;
    GHandle SelectFont(GHandle font) override;
    int MeasureText(const GUIStr& text, GRect* rect) override;
    int GetCharMetrics(int code, GCharMetrics* metrics) override;
    int GetFontHeight() override;

    // ---- palettes ----
    GHandle CreatePalette(const GColor* colors, int count, const GUIStr& name) override;
    GHandle GetPalette(const GUIStr& name) override;
    GUIStr GetPaletteName(GHandle palette) override;
    GHandle SelectPalette(GHandle palette) override;
    void SetPaletteColor(GHandle palette, int slot, const GColor* color) override;
    GColor GetColor(int slot) override;
    int SavePalette(const GUIStr& name) override;

    // ---- images (shapes) and shape files (animations) ----
    GHandle CreateShape(uint32_t, uint32_t) override { return 0; }
    GHandle LoadShape(const GUIStr& name) override;
    GHandle AddRefShape(GHandle shape) override;
    GUIStr GetShapeName(GHandle shape) override;
    int GetShapeInfo(GHandle shape, GRect* rect, GPoint* hotSpot) override;
    void ReleaseShape(GHandle shape) override;
    GHandle LoadAnim(const GUIStr& name) override;
    GHandle AddRefAnim(GHandle anim) override;
    GHandle CreateAnim(uint32_t, uint32_t, uint32_t) override { return 0; }
    void ReleaseAnim(GHandle anim) override;
    int GetAnimFrameCount(GHandle anim, int* count) override;
    GHandle GetAnimFrame(GHandle anim, int frame) override;
    int SetFrameShape(GHandle anim, GHandle shape, int frame) override;
    int FindAnimFrame(GHandle anim, const GUIStr& name) override;
    int IsAnimFrame(GHandle anim, GHandle shape) override;
    GUIStr GetAnimName(GHandle anim) override;
    float GetAnimFrameRate(GHandle, int) override { return 0.0f; }

    // ---- drawing ----
    int DrawText(const GUIStr& text, int x, int y, const GColor* color, GRect* rect) override;
    void DrawShapeQuad(GHandle shape, const GPoint* p0, const GPoint* p1, const GPoint* p2, const GPoint* p3,
                       const GColor* color, int mode) override;
    void DrawShapeTiled(GHandle shape, const GRect& rect, const GColor* color, const GTexCoord& uvOrigin,
                        const GTexCoord& uvExtent, int mode) override;
    void DrawShape(GHandle shape, const GRect& rect, const GColor* color, int mode) override;
    void DrawLine(const GPoint& from, const GPoint& to, uint32_t colorFrom, uint32_t colorTo) override;
    void DrawRect4(const GRect& rect, const GColor* tl, const GColor* tr, const GColor* br, const GColor* bl,
                   int filled) override;
    void DrawRect(const GRect& rect, const GColor* color, int filled) override;
    int GetLineWidth(int) override { return mLineWidth; }

    // ---- cursor and caret ----
    uint32_t SetCursor(uint32_t cursor) override;
    GSize GetCursorSize(int which) override;
    uint32_t GetCursor() override { return mCursorId; }
    int ShowCursor(int show) override;
    int ReservedD() override { return 0; }
    void FlushResources() override;
    intptr_t Escape(int code, uintptr_t data, void* out) override;
    void ReservedE(uint32_t, uint32_t) override {}
    uint32_t ReservedF() override { return 0; }
    int IsCaretHidden() override;
    int ResetCaretBlink() override;

    // callback(face name, argument, user) for every font of the fonts
    // manager; the number of faces.
    int EnumFontFaces(GEnumNameProc callback, void* argument, uintptr_t user);
    // The first face whose name matches regardless of case; 0 when none.
    static int FindFace(const GUIStr& face);
    // "NULL" for a font without a name.
    static GUIStr GetFaceName(int face);
    size_t GetFontCount() const { return mFonts.size(); }

    // ---- frames ----
    void RenderTree(GUI* root) override;
    virtual void ReloadResources();
    virtual void BeginFrame();
    virtual void AfterDraw();
    virtual uint32_t EndFrame();
    virtual void OnFrameStart() {}
    virtual uint32_t GetClearColour() const;

    // ---- for the image classes ----
    // Appends a new image made from the file (which it takes a reference
    // on); its handle.
    uint32_t AdoptImage(feTexImage* image, feTexFile* file);
    feTexImage* FindImage(GHandle handle) const;
    feTexFile* FindAnim(GHandle handle) const;

    // A hook called at the start of every frame.
    void (*mpPreFrameHook)(ZOLTDisplayDriver* driver) = nullptr;
    bool mClearEachFrame = true;
    float mTextScaleX = 1.0f, mTextScaleY = 1.0f;

    RenderContext* GetRenderContext() const { return mpContext; }
    ZOLT::Viewport* GetViewport() const { return mpViewport; }
    const GRect& GetLastClipRect() const { return mLastClip; }
    size_t GetImageCount() const { return mImages.size(); }
    size_t GetAnimCount() const { return mFiles.size(); }
    size_t GetPaletteCount() const { return mPalettes.size(); }

    // The caret blink period in toolkit ticks; 0 stops the blink (shown),
    // negative puts back the desktop's usual period. The blink starts over.
    static void SetCaretBlinkPeriod(int32_t ticks);
    static int32_t GetCaretBlinkPeriod();

    // Applies the clip rectangle to the viewport; true when it is not empty.
    bool ApplyClipRect();

private:
    // The first entry of a table with that name; null for an empty name.
    template <typename Table>
    static auto FindByName(const Table& table, const GUIStr& name) -> decltype(table.front().get()) {
        if (name.GetLength() > 0)
            for (const auto& entry : table)
                if (entry->mName == name) return entry.get();
        return nullptr;
    }
    // Writes one section of a toolkit file: FEDRV_OK, FEDRV_NOTFOUND for a
    // name that is no section name, FEDRV_READONLY when it cannot be written.
    static int WriteSection(const char* file, const GUIStr& section, const std::function<void(GPropertyStore&)>& write);
    struct FontDeleter {
        void operator()(feFontRecord* f) const;
    };
    feFontRecord* FindFontRecord(GHandle handle) const;
    FONTDATA* CurrentFont() const;
    void ReadFontFile();
    // Height and ratio from the face and scale Y.
    void Measure(feFontRecord* record) const;
    void ScaleForSize(int face, int size, float* scaleX, float* scaleY) const;
    // The glyph scale of the current font in device pixels.
    void TextScale(float* sx, float* sy) const;
    struct PaletteDeleter {
        void operator()(GPalette* p) const;
    };
    GPalette* FindPalette(GHandle handle) const;
    void ReadPaletteFile();
    void RemoveImage(feTexImage* image);
    void RemoveFile(feTexFile* file);
    void ClearImages();
    void ClearFiles();
    void DrawImage(GHandle shape, const feCorner* corners, uint32_t colour, int mode, const feUV* uv0,
                   const feUV* uv1);
    void ScreenLine(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1);
    void SetViewportRect(const GRect& rect);

    std::vector<std::unique_ptr<feFontRecord, FontDeleter>> mFonts;
    feFontRecord mDefaultFont;
    feFontRecord* mpCurrentFont;
    std::vector<std::unique_ptr<GPalette, PaletteDeleter>> mPalettes;
    GPalette mDefaultPalette;
    GPalette* mpCurrentPalette;
    std::vector<std::unique_ptr<feTexFile>> mFiles;
    std::vector<std::unique_ptr<feTexImage>> mImages;
    uint32_t mCursorId = 1;
    int mCursorShowCount = 1;
    int mLineWidth = 1;
    GRect mLastClip;
    GHandle mCursorImages[17][10] = {};
    ZOLT::GeoPrimState mUntextured, mTextured, mAdditive;
    ZOLT::DrawGouraud mLines;
    ZOLT::DrawGouraudTextured mBatcher;
    ZOLT::Viewport* mpViewport = nullptr;
    ZOLT::Matrix4 mView;
    RenderContext* mpContext = nullptr;
};
