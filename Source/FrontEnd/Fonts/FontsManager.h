// The game's bitmap fonts: the list that "fonts.ini" names, each font file
// (".ffn") loaded in its phase or on first use, a smaller size taken when the
// device cannot hold a glyph sheet as one texture. Latin fonts draw through
// the font module, one texture per sheet; Korean fonts, thousands of glyphs
// each, draw through a glyph-page cache: a few 256 x 256 textures that hold
// the glyphs in use, the least recently used giving way.
#pragma once
#include <cstdint>
#include <vector>

#include "Source/Core/Subsystem.h"
#include "cmn/zolt/DrawGouraud.h"
#include "nixa/font.h"
#include "nixa/shape.h"

namespace ZOLT {
class TAR;
class Viewport;
}  // namespace ZOLT

// Glyphs copied on demand into pages of equal cells.
class GlyphPageCache {
public:
    static constexpr int kPageSize = 256;
    static constexpr int kWantedSlots = 100;

    // Cells fit the font's widest and tallest glyphs; no slots when a glyph
    // is larger than a page.
    explicit GlyphPageCache(const FONTDATA* font);
    ~GlyphPageCache();
    GlyphPageCache(const GlyphPageCache&) = delete;
    GlyphPageCache& operator=(const GlyphPageCache&) = delete;

    struct Slot {
        int cellX = 0, cellY = 0, page = 0;
        int code = 0;  // 0: free
        int width = 1, height = 1, advance = 0, xOffset = 0, yOffset = 0;
        const FONTDATA* font = nullptr;
    };

    // The slot for a glyph, moved to the head of the use list: the one that
    // holds it, else the first free one, else the least recently used.
    // Null when the font has no such glyph.
    Slot* FindSlot(const FONTDATA* font, int code);
    // Copies the glyph into its slot's cell unless it is there already.
    void CacheGlyph(const FONTDATA* font, int code);
    // Makes or refreshes the textures of the pages that changed.
    void Upload(ZOLT::Viewport* viewport);
    // The string at the device position, glyphs of each page in one draw.
    void DrawString(const FONTDATA* font, ZOLT::Viewport* viewport, float x, float y, const char16_t* text);
    // A whole page as one textured quad of its size times scale; false when
    // there is no such page.
    bool DrawPage(int page, ZOLT::Viewport* viewport, float x, float y, float scale, uint32_t colour);

    int GetCellWidth() const { return mCellWidth; }
    int GetCellHeight() const { return mCellHeight; }
    int GetSlotCount() const { return int(mSlots.size()); }
    int GetPageCount() const { return int(mPages.size()); }
    const Slot& GetSlot(int i) const { return mSlots[size_t(i)]; }
    // Slot indexes, most recently used first.
    const std::vector<int>& GetUseList() const { return mUse; }
    // The 4:4:4:4 pixel at (x, y) of a page.
    uint16_t PagePixel(int page, int x, int y) const;

private:
    struct Page {
        SHAPEHEADER* image = nullptr;
        ZOLT::TAR* texture = nullptr;
        bool dirty = true;
    };
    int mCellWidth = 16, mCellHeight = 16;
    std::vector<Page> mPages;
    std::vector<Slot> mSlots;
    std::vector<int> mUse;
    ZOLT::DrawGouraudTextured mBatcher;
    ZOLT::GeoPrimState mState;
};

struct FontEntry {
    char name[32] = {};           // "fontfile" + ".ffn"
    void* fileData = nullptr;
    int32_t fileSize = 0;
    FONTDATA* font = nullptr;
    GlyphPageCache* glyphCache = nullptr;
    int32_t permissions[5] = {0, 0, 1, 1, 0};  // -, fixed point size, bold, italic, fixed size
    int32_t when = 0;              // 0 always, 1 front end, 2 race
    float loadScale = 1.0f;
    bool patchwork = false;
    bool refused = false;  // could not be loaded: reported once, never tried again
};

class FontsManager : public Subsystem {
public:
    FontsManager() = default;
    ~FontsManager() override;

    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override {}
    void FrontEndInit() override;
    void FrontEndDeInit() override;

    // Reads "fonts.ini" and makes the entries (also without a device; Init
    // calls it only with one).
    void ReadFontList();

    int GetCount() const { return int(mEntries.size()); }
    FONTDATA* GetFont(int n);  // loads on first use; null when it cannot
    // The font that draws text of font n: n itself, or when n cannot be
    // loaded the first font that can; -1 when none can.
    int GetDrawnFace(int n);
    const char* GetFontName(int n) const;
    const int32_t* GetPermissions(int n) const;
    float GetLoadScale(int n) const;
    GlyphPageCache* GetGlyphCache(int n) const;
    const FontEntry* GetEntry(int n) const;
    // A face asked for that no font of "fonts.ini" has: the list was cut
    // short or damaged. Said once, naming "fonts.ini" and the font drawn in
    // its place (font 0's, or the first that loads).
    void ReportMissingFace(const char* face);
    // With the colour and scale set in the font.
    void DrawString(int n, ZOLT::Viewport* viewport, float x, float y, const char* text);
    void DrawStringW(int n, ZOLT::Viewport* viewport, float x, float y, const char16_t* text);

    void LoadFont(FontEntry& entry);
    void ReleaseFont(FontEntry& entry);

    // The largest glyph sheet a texture can hold; 0 asks the device.
    static void SetMaxSheetSize(int width, int height);

private:
    void Refuse(FontEntry& entry, const char* path, const char* why);
    void LoadPhase(int skipWhen);
    void ReleasePhase(int when);
    std::vector<FontEntry> mEntries;
};

// The fonts manager of the system manager, null when there is none.
FontsManager* GetFontsManager();
