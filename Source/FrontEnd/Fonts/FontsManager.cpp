/*
 * Loads the fonts that fonts.ini lists and draws text with them. ReadFontList turns the ini
 * sections into entries, and LoadFont, called by phase or on first use, reads and checks an
 * entry's file and tries smaller sizes when the requested one cannot be used. Most text then goes
 * through the FONT_ functions, while a patchwork entry draws through a GlyphPageCache, which
 * copies single glyphs from the font's sheet to small texture pages as strings need them. The
 * entries own the file data, and everything made from it has to go first. Init needs the graphics
 * device to exist.
 */
#include "Source/FrontEnd/Fonts/FontsManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Driver/feTex.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

namespace {

constexpr int kKorean = 6;
int gMaxSheetWidth = 0, gMaxSheetHeight = 0;  // 0: the device's

// Gives the largest glyph sheet LoadFont may accept for a font that is drawn straight from its
// sheet.
void MaxSheet(int* width, int* height) {
    *width = gMaxSheetWidth, *height = gMaxSheetHeight;
    // The set limit counts only when both sides are positive. After SetMaxSheetSize(512, 0) both
    // values come from the device, and 512 is ignored.
    if (*width > 0 && *height > 0) return;
    const ZOLT::DeviceCapabilities* caps = GetGraphicsCaps();
    *width = caps ? int(caps->caps.MaxTextureWidth) : 0;
    *height = caps ? int(caps->caps.MaxTextureHeight) : 0;
    // Used when there are no device capabilities yet or they give no size, so that a limit of 0
    // does not refuse every sheet.
    if (*width <= 0) *width = 2048;
    if (*height <= 0) *height = 2048;
}

// The glyph sheet of a font that passed FONT_check.
const SHAPEHEADER* Sheet(const FONTDATA* font) {
    // The offset counts from the start of the font record, so the sheet is part of the same memory
    // block and lives only as long as that block.
    return reinterpret_cast<const SHAPEHEADER*>(reinterpret_cast<const uint8_t*>(font) + font->sheetoffset);
}

int GlyphAdvance(const FONTDATA* font, const FONTGLYPH* glyph) { return FONT_advance(font, glyph); }

}  // namespace

// ---------------------------------------------------------------- glyph pages

GlyphPageCache::GlyphPageCache(const FONTDATA* font) {
    int widest = 0, tallest = 0;
    const int size = (font->flags & FONT_FLAG_GLYPH16) ? 16 : 12;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(font) + font->glyphoffset;
    for (int i = 0; i < font->glyphcount; ++i) {
        // Records are 12 or 16 bytes long depending on the font's flag, so the table is stepped by
        // bytes and not indexed as an array of FONTGLYPH.
        const FONTGLYPH* g = reinterpret_cast<const FONTGLYPH*>(table + size_t(i) * size_t(size));
        widest = std::max(widest, int(g->width));
        tallest = std::max(tallest, int(g->height));
    }
    // Cells hold the tallest glyph of the font, not just the last one's.
    mCellWidth = std::max(widest, 16);
    // A cell is at least 16 wide and never lower than it is wide: glyphs up to 10 x 24 give 16 x
    // 24 cells, glyphs up to 20 x 12 give 20 x 20.
    mCellHeight = std::max(mCellWidth, tallest);
    // Without pages or slots DrawString and DrawPage return early, so such a font draws nothing.
    if (mCellWidth > kPageSize || mCellHeight > kPageSize) return;
    const int perRow = kPageSize / mCellWidth;
    const int perPage = perRow * (kPageSize / mCellHeight);
    // Rounds up. Were a page 256 on a side with 16 x 20 cells, it would hold 16 x 12 = 192 of
    // them, and 200 wanted slots would take 199 / 192 + 1 = 2 pages.
    const int pages = (kWantedSlots - 1) / perPage + 1;
    for (int p = 0; p < pages; ++p) {
        Page page;
        page.image = SHAPE_create(kPageSize, kPageSize, 4444, 0, 0, uint32_t(CLASS_UI), 0, 0);
        // When an image cannot be made the pages so far are kept, and the slots below are counted
        // from those.
        if (!page.image) break;
        std::memset(SHAPE_data(page.image), 0, size_t(kPageSize) * kPageSize * 2);
        mPages.push_back(page);
    }
    const int slots = int(mPages.size()) * perPage;
    mSlots.resize(size_t(slots));
    for (int i = 0; i < slots; ++i) {
        Slot& s = mSlots[size_t(i)];
        // Slots fill a page row by row. With 16 cells of 16 x 20 to a row and 192 to a page, slot
        // 210 is cell 18 of page 1, at x 32, y 20.
        const int cell = i % perPage;
        s.page = i / perPage;
        s.cellX = (cell % perRow) * mCellWidth;
        s.cellY = (cell / perRow) * mCellHeight;
        // mUse holds slot numbers with the most recently used first; FindSlot keeps that order.
        mUse.push_back(i);
    }
    mBatcher.Init();
    // Glyphs are blended over what is already drawn by the alpha of their pixels, tinted by the
    // vertex colour; depth and winding do not reject them.
    mState.SetShading(ZOLT::S_GOURAUD);
    mState.SetTextureEnable(1);
    mState.SetAlphaTestEnable(0);
    mState.SetAlphaBlendMode(ZOLT::ABM_BLEND);
    mState.SetTransparencyMethod(ZOLT::TM_ALPHA);
    mState.SetCullEnable(0);
    mState.SetDepthTestMethod(ZOLT::CMP_ALWAYS);
}

GlyphPageCache::~GlyphPageCache() {
    for (Page& p : mPages) {
        ZOLT::DestroyTAR(p.texture);
        if (p.image) SHAPE_free(p.image);
    }
}

// Reads one 4444 pixel, low byte first as CacheGlyph writes it. A page or position outside the
// cache gives 0, the same as a blank pixel.
uint16_t GlyphPageCache::PagePixel(int page, int x, int y) const {
    if (page < 0 || page >= int(mPages.size()) || x < 0 || y < 0 || x >= kPageSize || y >= kPageSize) return 0;
    const uint8_t* p = SHAPE_data(mPages[size_t(page)].image) + (size_t(y) * kPageSize + size_t(x)) * 2;
    return le::U16(p);
}

// Finds the slot that holds this glyph, or else the one to fill with it, and moves it to the front
// of mUse. The caller tells the two cases apart by comparing code and font. Null means the font
// lacks the character or there are no slots.
GlyphPageCache::Slot* GlyphPageCache::FindSlot(const FONTDATA* font, int code) {
    if (mUse.empty() || !FONT_getglyph(font, code)) return nullptr;
    // Starts from the last in the order, the slot unused for longest, which is given up when there
    // is neither a match nor an empty slot.
    size_t at = mUse.size() - 1;
    for (size_t i = 0; i < mUse.size(); ++i) {
        const Slot& s = mSlots[size_t(mUse[i])];
        // Code 0 marks an empty slot. Used slots move to the front, so the empty ones stay behind
        // them, and reaching one means the glyph is not cached.
        if ((s.code == code && s.font == font) || s.code == 0) {
            at = i;
            break;
        }
    }
    const int index = mUse[at];
    mUse.erase(mUse.begin() + long(at));
    mUse.insert(mUse.begin(), index);
    return &mSlots[size_t(index)];
}

// Makes sure a glyph stands in some slot, copying its pixels from the font's sheet when it does
// not. Only the page image in memory changes; Upload has to run before the glyph can be drawn.
void GlyphPageCache::CacheGlyph(const FONTDATA* font, int code) {
    Slot* slot = FindSlot(font, code);
    if (!slot || (slot->code == code && slot->font == font)) return;
    const FONTGLYPH* g = FONT_getglyph(font, code);
    slot->code = code;
    slot->font = font;
    slot->width = std::min(int(g->width), mCellWidth);
    slot->height = std::min(int(g->height), mCellHeight);
    slot->advance = GlyphAdvance(font, g) & 0xFF;
    slot->xOffset = g->xoffset;
    slot->yOffset = g->yoffset;
    const SHAPEHEADER* sheet = Sheet(font);
    uint32_t palette[256];
    const uint32_t* entries = SHAPE_getpalette(sheet, palette);
    const uint8_t* pixels = SHAPE_data(sheet);
    const int32_t pitch = SHAPE_pitch(sheet);
    const int sheetW = SHAPE_width(sheet), sheetH = SHAPE_height(sheet);
    uint8_t* page = SHAPE_data(mPages[size_t(slot->page)].image);
    // Walks the whole cell, not just the glyph, so that pixels of a larger glyph that stood here
    // before are cleared to 0.
    for (int r = 0; r < mCellHeight; ++r)
        for (int i = 0; i < mCellWidth; ++i) {
            uint16_t out = 0;
            const int sx = g->sheetx + i, sy = g->sheety + r;
            // Only the glyph's own pixels that lie inside the sheet.
            if (i < slot->width && r < slot->height && sx < sheetW && sy < sheetH) {
                const uint8_t byte = pixels[size_t(sy) * size_t(pitch) + size_t(sx / 2)];
                // Two pixels share a byte: the even column is in the low four bits, the odd one in
                // the high four.
                const uint32_t argb = entries[(sx & 1) ? (byte >> 4) : (byte & 15)];
                // Keeps the top four bits of each channel: $FF804020 becomes $F842.
                out = uint16_t(((argb >> 28) & 15) << 12 | ((argb >> 20) & 15) << 8 | ((argb >> 12) & 15) << 4 |
                               ((argb >> 4) & 15));
            }
            uint8_t* p = page + (size_t(slot->cellY + r) * kPageSize + size_t(slot->cellX + i)) * 2;
            p[0] = uint8_t(out), p[1] = uint8_t(out >> 8);
        }
    mPages[size_t(slot->page)].dirty = true;
}

// Brings the textures up to date with the page images, making those that do not exist yet. Pages
// that are unchanged cost nothing, and the viewport is interrupted only when some page needs work.
void GlyphPageCache::Upload(ZOLT::Viewport* viewport) {
    bool ended = false;
    for (Page& p : mPages) {
        if (p.texture && !p.dirty) continue;
        // Textures cannot be made inside an active viewport.
        if (!ended && viewport && viewport->IsActive()) {
            viewport->End();
            ended = true;
        }
        if (!p.texture)
            p.texture = ZOLT::CreateTARFromShape(p.image);
        else
            p.texture->SetShape(p.image);
        p.dirty = false;
    }
    // Begun again only if it was ended here, so the caller finds the viewport as it left it.
    if (ended) viewport->Begin();
}

// Caches every character first, uploads the pages once, then goes through the string again for
// each page, so that one draw uses one texture. Each pass moves the pen over all characters but
// draws only those on its own page: with A on page 0 and B on page 1, the second pass steps past A
// and draws B in its right place.
void GlyphPageCache::DrawString(const FONTDATA* font, ZOLT::Viewport* viewport, float x, float y,
                                const char16_t* text) {
    if (!font || !text || mSlots.empty()) return;
    for (const char16_t* c = text; *c; ++c)
        if (*c != 10) CacheGlyph(font, *c);
    Upload(viewport);
    const float sx = font->scalex, sy = font->scaley;
    const uint32_t colour = font->colour;
    mBatcher.SetState(mState);
    for (int p = 0; p < int(mPages.size()); ++p) {
        if (!mPages[size_t(p)].texture) continue;
        mBatcher.SetTexture(mPages[size_t(p)].texture);
        mBatcher.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        float penX = x, penY = y;
        for (const char16_t* c = text; *c; ++c) {
            if (*c == 10) {
                // The line step is cut to whole pixels: a line height and descent of 25 in all at
                // scale 0.75 move the pen down 18, not 18.75.
                penY += float(int(sy * float(font->lineheight + font->descent)));
                penX = x;
                continue;
            }
            const Slot* s = nullptr;
            // Searches the slots directly because FindSlot would reorder them and could hand back
            // a slot that holds another glyph.
            for (const Slot& candidate : mSlots)
                if (candidate.code == *c && candidate.font == font) s = &candidate;
            if (!s) continue;  // missing, or pushed out by a later character
            if (s->page == p) {
                const float l = penX + float(s->xOffset) * sx, t = penY + float(s->yOffset) * sy;
                const float r = l + float(s->width) * sx, b = t + float(s->height) * sy;
                const float u0 = float(s->cellX) / kPageSize, u1 = float(s->cellX + s->width) / kPageSize;
                const float v0 = float(s->cellY) / kPageSize, v1 = float(s->cellY + s->height) / kPageSize;
                // Two triangles; the page's glyphs go out in one draw.
                const VECTOR4 tl = ScreenToClipSpace(viewport, l, t), tr = ScreenToClipSpace(viewport, r, t);
                const VECTOR4 bl = ScreenToClipSpace(viewport, l, b), br = ScreenToClipSpace(viewport, r, b);
                mBatcher.AddVertex(tl, colour, VECTOR3{u0, v0, 1});
                mBatcher.AddVertex(tr, colour, VECTOR3{u1, v0, 1});
                mBatcher.AddVertex(bl, colour, VECTOR3{u0, v1, 1});
                mBatcher.AddVertex(bl, colour, VECTOR3{u0, v1, 1});
                mBatcher.AddVertex(tr, colour, VECTOR3{u1, v0, 1});
                mBatcher.AddVertex(br, colour, VECTOR3{u1, v1, 1});
            }
            // Outside the page test on purpose: glyphs of other pages must move the pen too.
            penX += sx * float(s->advance);
        }
        // Has to come before the next page's texture is set, since the vertices gathered so far
        // belong to this one.
        mBatcher.Flush();
    }
}

// Draws one whole page as a square, with x and y at its top left corner and sides of kPageSize
// times scale. False means there is no such page or no texture for it.
bool GlyphPageCache::DrawPage(int page, ZOLT::Viewport* viewport, float x, float y, float scale, uint32_t colour) {
    if (page < 0 || page >= int(mPages.size())) return false;
    Upload(viewport);
    ZOLT::TAR* texture = mPages[size_t(page)].texture;
    if (!texture) return false;
    const float size = float(kPageSize) * scale;
    const VECTOR4 tl = ScreenToClipSpace(viewport, x, y), tr = ScreenToClipSpace(viewport, x + size, y);
    const VECTOR4 bl = ScreenToClipSpace(viewport, x, y + size), br = ScreenToClipSpace(viewport, x + size, y + size);
    mBatcher.SetState(mState);
    mBatcher.SetTexture(texture);
    mBatcher.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    mBatcher.AddVertex(tl, colour, VECTOR3{0, 0, 1});
    mBatcher.AddVertex(tr, colour, VECTOR3{1, 0, 1});
    mBatcher.AddVertex(bl, colour, VECTOR3{0, 1, 1});
    mBatcher.AddVertex(bl, colour, VECTOR3{0, 1, 1});
    mBatcher.AddVertex(tr, colour, VECTOR3{1, 0, 1});
    mBatcher.AddVertex(br, colour, VECTOR3{1, 1, 1});
    mBatcher.Flush();
    return true;
}

// ---------------------------------------------------------------- the manager

FontsManager* GetFontsManager() { return GetSubsystem<FontsManager>(SLOT_FONTSMANAGER); }

// Applies to fonts loaded from now on; those already in memory are not measured again. Two zeros
// bring back the device's limit.
void FontsManager::SetMaxSheetSize(int width, int height) { gMaxSheetWidth = width, gMaxSheetHeight = height; }

FontsManager::~FontsManager() {
    for (FontEntry& e : mEntries) ReleaseFont(e);
}

// Builds the entries anew from fonts.ini. The old fonts are released first, because clearing the
// list would lose the only pointers to their data. New entries also forget earlier refusals.
void FontsManager::ReadFontList() {
    for (FontEntry& e : mEntries) ReleaseFont(e);
    mEntries.clear();
    char path[kPathLength];
    std::snprintf(path, sizeof path, "%sfonts.ini", GetPath(9));
    IniHandle ini(path, false);
    CheckIniSection(ini, path, "font0", "text in the game's fonts is not shown", {"fontfile"});
    for (int i = 0; i < 10; ++i) {
        char section[16];
        std::snprintf(section, sizeof section, "font%d", i);
        char file[260] = {};
        // Skipped sections leave no gap in the list: if font1 names no file, font2 becomes entry
        // 1. The numbers other methods take are places in the list, not section numbers.
        if (!ini.GetString(section, "fontfile", file, sizeof file) || !file[0]) continue;
        FontEntry entry;
        // The name field holds 27 characters and ".ffn": a longer value
        // is refused rather than cut or copied past the field.
        if (std::strlen(file) > sizeof entry.name - 5) {
            PRINT_datafault(path, "[%s] fontfile \"%.40s...\" is longer than 27 characters; that font is left out",
                            section, file);
            continue;
        }
        std::snprintf(entry.name, sizeof entry.name, "%s.ffn", file);
        // Starts at the entry's own default, and only a number that was really read replaces it.
        int32_t value = entry.patchwork ? 1 : 0;
        const IniNumber patchwork = ReadIniInt(ini, section, "patchwork", &value);
        if (patchwork == IniNumber::kRead) entry.patchwork = value != 0;
        else if (patchwork == IniNumber::kDamaged)
            PRINT_datafault(path, "[%s] patchwork is not a number; %d is used", section, value);
        if (ReadIniInt(ini, section, "when", &entry.when) == IniNumber::kDamaged)
            PRINT_datafault(path, "[%s] when is not a number; %d is used", section, int(entry.when));
        mEntries.push_back(entry);
    }
}

void FontsManager::Init() {
    // Without a device the list stays empty, and lookups by number find nothing.
    if (!gZOLTDev) return;
    ReadFontList();
    // Fonts of the other phases wait for FrontEndInit, LevelInit or a first GetFont.
    for (FontEntry& e : mEntries)
        if (e.when == 0) LoadFont(e);
}

void FontsManager::DeInit() {
    ReleasePhase(0);
    for (FontEntry& e : mEntries) ReleaseFont(e);
    mEntries.clear();
}

// An entry's when value ties it to a phase: 0 stays loaded through all of them, 1 belongs to the
// front end and 2 to a level. LoadPhase takes the value to leave out, so the front end loads 0 and
// 1 and a level loads 0 and 2, while ReleasePhase takes the value to release.
void FontsManager::FrontEndInit() { LoadPhase(2); }
void FontsManager::FrontEndDeInit() { ReleasePhase(1); }
void FontsManager::LevelInit() { LoadPhase(1); }
void FontsManager::LevelDeInit() { ReleasePhase(2); }

void FontsManager::LoadPhase(int skipWhen) {
    // Entries already in memory pass through LoadFont unchanged, so those with when 0 are not read
    // twice.
    for (FontEntry& e : mEntries)
        if (e.when != skipWhen) LoadFont(e);
}

void FontsManager::ReleasePhase(int when) {
    for (FontEntry& e : mEntries)
        if (e.when == when) ReleaseFont(e);
}

// The entry must be an element of mEntries, since its number is worked out from its address.
void FontsManager::Refuse(FontEntry& entry, const char* path, const char* why) {
    // Refused once for the run: text in this face draws with the first font
    // that loads, and nobody asks for the file again.
    entry.refused = true;
    // Looking for a substitute may load other fonts, and those may be refused in turn and come
    // back here. The flag set above ends that: LoadFont returns at once for a refused entry.
    const int drawn = GetDrawnFace(int(&entry - mEntries.data()));
    const char* fallback = drawn >= 0 ? mEntries[size_t(drawn)].name : nullptr;
    if (fallback)
        PRINT_datafault(path, "%s; text in this font is drawn with %s instead", why, fallback);
    else
        PRINT_datafault(path, "%s; text in this font is not shown", why);
}

// Works in two steps, each skipped when already done: get usable file data, then make the font or
// glyph cache from it. On failure the entry is refused and its font stays null.
void FontsManager::LoadFont(FontEntry& entry) {
    if (!entry.name[0] || entry.refused) return;
    if (!entry.fileData) {
        char path[kPathLength + 64];
        const bool korean = GetLanguage() == kKorean;
        std::snprintf(path, sizeof path, "%s%s%s", GetPath(9), korean ? "Korean\\" : "", entry.name);
        // Glyph pages are used only with the Korean fonts. The flag is cleared in the entry
        // itself, so the later steps and other callers see an ordinary font.
        if (!korean) entry.patchwork = false;
        // The requested size: the last run of digits in the path.
        int runEnd = -1, runStart = -1;
        // Scans backwards: for a name such as Text24.ffn the run ends at the 4 and starts at the
        // 2, which gives 24. Without digits the size stays 20 and no smaller file is tried.
        for (int i = int(std::strlen(path)) - 1; i >= 0; --i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(path[i])) != 0;
            if (digit && runEnd < 0) runEnd = i;
            if (!digit && runEnd >= 0) {
                runStart = i + 1;
                break;
            }
            if (digit && i == 0) runStart = 0;
        }
        int requested = 20;
        if (runEnd >= 0) {
            requested = 0;
            for (int i = runStart; i <= runEnd; ++i) requested = requested * 10 + (path[i] - '0');
        }
        int maxW = 0, maxH = 0;
        MaxSheet(&maxW, &maxH);
        // Why the requested file could not be used, for the one report.
        char why[200] = "missing or empty";
        // Returns data that passed the checks, which the caller then owns, or frees it and returns
        // null. Only the first attempt fills in why, so the report speaks of the requested file
        // and not of a smaller one tried later.
        auto tryLoad = [&](const char* name, int32_t* size, bool first) -> void* {
            void* data = FileLoad(name, CLASS_UI, size);
            if (!data) return nullptr;
            // Font files are untrusted: the header, glyph table and sheet
            // are checked before anything reads them.
            char reason[160] = "";
            const auto* font = static_cast<const FONTDATA*>(data);
            bool usable = FONT_checkreason(font, uint32_t(*size), reason, sizeof reason);
            if (usable && entry.patchwork) {
                // The glyph-page cache copies 4-bit pixels straight from the
                // sheet: nothing else can stand there.
                const SHAPEHEADER* sheet = Sheet(font);
                if ((SHAPE_type(sheet) & 0x80) || SHAPE_typebits(SHAPE_type(sheet) & 0x7F) != 4) {
                    std::snprintf(reason, sizeof reason, "its glyph sheet (type $%02x) is not 4 bits a pixel",
                                  unsigned(SHAPE_type(sheet)));
                    usable = false;
                }
            }
            if (!usable) {
                if (first) std::snprintf(why, sizeof why, "font record refused: %s", reason);
                FILESYS_free(data);
                return nullptr;
            }
            const SHAPEHEADER* sheet = Sheet(font);
            // A patchwork sheet may be larger than a texture, because it never becomes one itself:
            // its glyphs are copied to the cache's pages.
            if (entry.patchwork || (SHAPE_width(sheet) <= maxW && SHAPE_height(sheet) <= maxH)) return data;
            if (first)
                std::snprintf(why, sizeof why, "its %d x %d glyph sheet is larger than a texture can be",
                              SHAPE_width(sheet), SHAPE_height(sheet));
            FILESYS_free(data);
            return nullptr;
        };
        // The loop below writes other sizes into path, while the report has to name the file that
        // was asked for.
        char requestedPath[sizeof path];
        std::memcpy(requestedPath, path, sizeof path);
        int32_t size = 0;
        void* data = tryLoad(path, &size, true);
        int loaded = requested;
        // Steps down one size at a time to 7 until a file fits, for two-digit sizes only, as the
        // new digits overwrite the old in place. From 24 it tries 23, 22 and so on, with 9 written
        // as 09.
        if (!data && runEnd >= 0 && runEnd - runStart == 1 && requested != 0) {
            for (int s = requested - 1; s >= 7 && !data; --s) {
                char digits[12];  // two digits: the run is two long
                std::snprintf(digits, sizeof digits, "%02u", unsigned(s));
                path[runStart] = digits[0], path[runStart + 1] = digits[1];
                data = tryLoad(path, &size, false);
                loaded = s;
            }
        }
        if (!data) {
            Refuse(entry, requestedPath, why);
            return;
        }
        entry.fileData = data;
        entry.fileSize = size;
        // Size loaded over size asked for: 18 in place of 24 gives 0.75.
        entry.loadScale = requested ? float(loaded) / float(requested) : 1.0f;
    }
    if (entry.fileData && !entry.font && !entry.glyphCache) {
        auto* font = static_cast<FONTDATA*>(entry.fileData);
        if (entry.patchwork) {
            // Here the font is the file data itself, not a separate object, so ReleaseFont must
            // not pass it to FONT_release.
            entry.font = font;
            entry.glyphCache = new GlyphPageCache(font);
        } else {
            entry.font = FONT_create(font, uint32_t(entry.fileSize));
        }
    }
}

// Deletes the cache or releases the font before freeing the file data both were made from. The
// entry stays in the list and can be loaded again, unless it was refused.
void FontsManager::ReleaseFont(FontEntry& entry) {
    if (entry.glyphCache) {
        delete entry.glyphCache;
        entry.glyphCache = nullptr;
    } else if (entry.font) {
        FONT_release(entry.font);
    }
    entry.font = nullptr;
    if (entry.fileData) FILESYS_free(entry.fileData);
    entry.fileData = nullptr;
    entry.fileSize = 0;
}

// Loads the font on first use, whatever its phase. Null means a number outside the list or a font
// that cannot be loaded.
FONTDATA* FontsManager::GetFont(int n) {
    if (n < 0 || n >= GetCount()) return nullptr;
    FontEntry& e = mEntries[size_t(n)];
    if (!e.font) LoadFont(e);
    return e.font;
}

// Gives the entry that text in font n is drawn with: n itself if it loads, otherwise the first
// other entry that does, or -1 if none does. May load fonts on the way.
int FontsManager::GetDrawnFace(int n) {
    if (n < 0 || n >= GetCount()) return -1;
    if (GetFont(n)) return n;
    for (int i = 0; i < GetCount(); ++i)
        if (i != n && GetFont(i)) return i;
    return -1;
}

const char* FontsManager::GetFontName(int n) const {
    return n >= 0 && n < GetCount() ? mEntries[size_t(n)].name : nullptr;
}

const int32_t* FontsManager::GetPermissions(int n) const {
    return n >= 0 && n < GetCount() ? mEntries[size_t(n)].permissions : nullptr;
}

float FontsManager::GetLoadScale(int n) const { return n >= 0 && n < GetCount() ? mEntries[size_t(n)].loadScale : 0.0f; }

// Does not load anything; null also for a font that draws without glyph pages.
GlyphPageCache* FontsManager::GetGlyphCache(int n) const {
    return n >= 0 && n < GetCount() && mEntries[size_t(n)].name[0] ? mEntries[size_t(n)].glyphCache : nullptr;
}

// For a face name that has no entry at all, unlike Refuse, which reports a listed font whose file
// cannot be used. The substitute is looked for from entry 0.
void FontsManager::ReportMissingFace(const char* face) {
    if (!face || !*face) return;
    char path[kPathLength];
    std::snprintf(path, sizeof path, "%sfonts.ini", GetPath(9));
    const int drawn = GetDrawnFace(0);
    const char* fallback = drawn >= 0 ? mEntries[size_t(drawn)].name : nullptr;
    if (fallback)
        PRINT_datafault(path, "has no font \"%s\" (cut short or damaged); its text is drawn with %s instead", face,
                        fallback);
    else
        PRINT_datafault(path, "has no font \"%s\" (cut short or damaged); its text is not shown", face);
}

// The pointer leads into the list and is no longer valid once ReadFontList or DeInit has cleared
// it.
const FontEntry* FontsManager::GetEntry(int n) const { return n >= 0 && n < GetCount() ? &mEntries[size_t(n)] : nullptr; }

void FontsManager::DrawString(int n, ZOLT::Viewport* viewport, float x, float y, const char* text) {
    if (n < 0 || n >= GetCount() || !text) return;
    FontEntry& e = mEntries[size_t(n)];
    // Drawing neither loads a font nor picks a substitute; GetDrawnFace does both beforehand.
    if (!e.font) return;
    if (e.glyphCache) {
        std::vector<char16_t> wide;
        // Each byte becomes one character from 1 to 255. Without the unsigned step, a byte of $E9
        // could turn into $FFE9 where char is signed.
        for (const char* c = text; *c; ++c) wide.push_back(char16_t(static_cast<unsigned char>(*c)));
        wide.push_back(0);
        e.glyphCache->DrawString(e.font, viewport, x, y, wide.data());
        return;
    }
    FONT_print(e.font, x, y, text);
}

// As DrawString, but the text is already 16-bit and goes to the cache without a copy.
void FontsManager::DrawStringW(int n, ZOLT::Viewport* viewport, float x, float y, const char16_t* text) {
    if (n < 0 || n >= GetCount() || !text) return;
    FontEntry& e = mEntries[size_t(n)];
    if (!e.font) return;
    if (e.glyphCache) {
        e.glyphCache->DrawString(e.font, viewport, x, y, text);
        return;
    }
    FONT_printw(e.font, x, y, text);
}
