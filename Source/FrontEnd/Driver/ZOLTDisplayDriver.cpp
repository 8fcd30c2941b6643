/*
 * Draws the toolkit's interface through the ZOLT render context and keeps the tables of palettes,
 * images and shape files behind the handles it gives out. Drawing calls take view coordinates,
 * narrow the viewport to the clip rectangle, convert to screen pixels and pass the result to the
 * line drawer or the batcher. Images count a reference on the file they come from, so images have
 * to go before files. A frame runs from BeginFrame through the widget tree to EndFrame. Without a
 * context the driver still exists, but loads and draws nothing.
 */
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "gui/GTimer.h"
#include "platform/d3d8/d3d8types.h"

namespace {

const char kPaletteFile[] = "system\\Palettes.gdc";

// Handles are never reused: one counter per kind, for every driver.
uint32_t gImageCounter = 1;
// Image handles run 1, 5, 9 and file handles 4, 8, 12. With steps of 4 the two kinds do not meet,
// and 0 stays free to mean "none".
uint32_t gFileCounter = 4;

// The caret blink, shared by every driver.
int32_t gCaretPeriod = -1;  // -1: not worked out yet
int gCaretHidden = 0;
// The tick from which IsCaretHidden flips the caret again.
uint32_t gCaretNextTick = 0;

GUIStr Trimmed(const GUIStr& s) {
    GUIStr out(s);
    out.TrimLeftChar(' ');
    out.TrimRightChar(' ');
    return out;
}

// Depth testing passes everything and culling is off, so what is drawn later covers what was drawn
// earlier, and quads may be given with either winding.
void SetUpState(ZOLT::GeoPrimState* state, bool textured, int32_t blend) {
    state->SetShading(ZOLT::S_GOURAUD);
    state->SetTextureEnable(textured ? 1 : 0);
    state->SetAlphaTestEnable(0);
    state->SetAlphaBlendMode(blend);
    state->SetTransparencyMethod(ZOLT::TM_ALPHA);
    state->SetCullEnable(0);
    state->SetDepthTestMethod(ZOLT::CMP_ALWAYS);
}

// Without a colour the answer is opaque white.
uint32_t ColourOf(const GColor* c) { return c ? c->mColor : 0xFFFFFFFFu; }

}  // namespace

// Takes "[group:file] shape" apart: "[ui : menu] star" gives "UI", "MENU" and "star". Group and
// file are put in upper case so that lookups ignore their case, while the shape name keeps its
// own. The group may be empty, file and shape may not. On failure the outputs are left alone, and
// each of them may be null.
bool feSplitImageName(const GUIStr& name, GUIStr* group, GUIStr* file, GUIStr* shape) {
    const int open = name.FindChar('['), colon = name.FindChar(':'), close = name.FindChar(']');
    // A missing colon or closing bracket has index -1 and fails here as well, as it is below the
    // index it is compared with.
    if (open < 0 || colon < open || close < colon) return false;
    GUIStr g, f, s;
    name.Mid(open + 1, colon - open - 1, g);
    name.Mid(colon + 1, close - colon - 1, f);
    name.Mid(close + 1, name.GetLength() - close - 1, s);
    g = Trimmed(g);
    f = Trimmed(f);
    s = Trimmed(s);
    g.MakeUpper();
    f.MakeUpper();
    if (f.GetLength() == 0 || s.GetLength() == 0) return false;
    if (group) *group = g;
    if (file) *file = f;
    if (shape) *shape = s;
    return true;
}

// Takes "group:file" apart, with both parts required. Unlike feSplitImageName it does not trim
// spaces, so "ui: menu" gives the file " MENU", which is a different file to the lookups.
bool feSplitAnimName(const GUIStr& name, GUIStr* group, GUIStr* file) {
    const int colon = name.FindChar(':');
    if (colon <= 0 || colon + 1 >= name.GetLength()) return false;
    GUIStr g, f;
    name.Mid(0, colon, g);
    name.Mid(colon + 1, name.GetLength() - colon - 1, f);
    g.MakeUpper();
    f.MakeUpper();
    if (group) *group = g;
    if (file) *file = f;
    return true;
}

namespace {
// "FRONTEND\GUI\pc\<file>.fsh"
void ShapeFilePath(const GUIStr& file, char* out, size_t size) {
    // The path is built from the file name alone; the group does not enter it, so two groups
    // naming the same file get two records with the same path.
    const char* f = file.GetNarrow();
    std::snprintf(out, size, "%spc\\%s.fsh", GetPath(10), f ? f : "");
}
}  // namespace

void ZOLTDisplayDriver::PaletteDeleter::operator()(GPalette* p) const { delete p; }

// The fonts and palettes of the system files are not read here; that is left to ReloadResources.
// The default font and palette are members, so there is always something selected, even without a
// context.
ZOLTDisplayDriver::ZOLTDisplayDriver(RenderContext* context)
    : mpCurrentFont(&mDefaultFont), mpCurrentPalette(&mDefaultPalette), mpContext(context) {
    mDefaultFont.mFace = FindFace(GUIStr("Editor"));
    // Measure looks at mpContext, which the initialiser list has already set; without a context
    // the default font keeps height 0.
    Measure(&mDefaultFont);
    mDefaultPalette.SetDefaults();
    mView.SetIdentity();
    SetUpState(&mUntextured, false, ZOLT::ABM_BLEND);
    SetUpState(&mTextured, true, ZOLT::ABM_BLEND);
    SetUpState(&mAdditive, true, ZOLT::ABM_ADD);
    if (!mpContext) return;
    mpViewport = mpContext->CreateViewport();
    if (mpViewport) {
        mpViewport->SetOrthographic(1.0f, 1.0f, 1300.0f);
        mpViewport->SetCulling(0);
        mpViewport->SetViewMatrix(&mView);
    }
    mLines.Init();
    mLines.SetModelMatrix(mView);
    mBatcher.Init();
    mBatcher.SetModelMatrix(mView);
}

// Images are cleared before files, because ClearImages cuts each image off from the driver before
// it is destroyed.
ZOLTDisplayDriver::~ZOLTDisplayDriver() {
    if (mpContext && mpViewport) mpContext->DestroyViewport(mpViewport);
    mpViewport = nullptr;
    ClearImages();
    ClearFiles();
    mPalettes.clear();
    mFonts.clear();
}

// ---------------------------------------------------------------- tables

feTexImage* ZOLTDisplayDriver::FindImage(GHandle handle) const {
    if (!handle) return nullptr;
    // Appended in handle order: bisection.
    auto it = std::lower_bound(mImages.begin(), mImages.end(), handle,
                               [](const std::unique_ptr<feTexImage>& e, GHandle h) { return e->mHandle < h; });
    return it != mImages.end() && (*it)->mHandle == handle ? it->get() : nullptr;
}

// Bisects like FindImage, which works because LoadShape and LoadAnim take rising handles and
// append at the end. Inserting elsewhere or reordering mFiles would break the lookup.
feTexFile* ZOLTDisplayDriver::FindAnim(GHandle handle) const {
    if (!handle) return nullptr;
    auto it = std::lower_bound(mFiles.begin(), mFiles.end(), handle,
                               [](const std::unique_ptr<feTexFile>& e, GHandle h) { return e->mHandle < h; });
    return it != mFiles.end() && (*it)->mHandle == handle ? it->get() : nullptr;
}

GPalette* ZOLTDisplayDriver::FindPalette(GHandle handle) const {
    if (!handle) return nullptr;
    for (const auto& p : mPalettes)
        if (p->mHandle == handle) return p.get();
    return nullptr;
}

// Takes ownership of the image, gives it the next handle and counts one reference on its file. The
// handle is taken and the image appended in the same call, which keeps mImages sorted for the
// bisection in FindImage.
uint32_t ZOLTDisplayDriver::AdoptImage(feTexImage* image, feTexFile* file) {
    if (!image) return 0;
    image->mHandle = gImageCounter;
    gImageCounter += 4;
    image->mpDriver = this;
    image->mOwner = file ? file->mHandle : 0;
    if (file) ++file->mRefCount;
    mImages.emplace_back(image);
    return image->mHandle;
}

// The image is moved out of the table before it is destroyed, so its destructor meets a driver
// whose table no longer holds it.
void ZOLTDisplayDriver::RemoveImage(feTexImage* image) {
    for (auto it = mImages.begin(); it != mImages.end(); ++it) {
        if (it->get() != image) continue;
        std::unique_ptr<feTexImage> doomed = std::move(*it);
        mImages.erase(it);
        doomed.reset();  // drops its reference on the file
        return;
    }
}

void ZOLTDisplayDriver::RemoveFile(feTexFile* file) {
    for (auto it = mFiles.begin(); it != mFiles.end(); ++it) {
        if (it->get() != file) continue;
        mFiles.erase(it);
        return;
    }
}

// Cutting the link to the driver means the images do not give back their file references, so the
// counts in mFiles are stale afterwards. Callers follow up with ClearFiles.
void ZOLTDisplayDriver::ClearImages() {
    while (!mImages.empty()) {
        std::unique_ptr<feTexImage> doomed = std::move(mImages.back());
        mImages.pop_back();
        doomed->mpDriver = nullptr;  // the files go with the table anyway
    }
}

void ZOLTDisplayDriver::ClearFiles() { mFiles.clear(); }

// ---------------------------------------------------------------- enumeration

int ZOLTDisplayDriver::EnumPalettes(GEnumHandleProc callback, void* argument, uintptr_t user) {
    if (callback)
        for (const auto& p : mPalettes) callback(p->mName, p->mHandle, argument, user);
    return int(mPalettes.size());
}

int ZOLTDisplayDriver::EnumShapes(GEnumNameProc, void*, uintptr_t) { return 0; }

// ---------------------------------------------------------------- palettes

GHandle ZOLTDisplayDriver::CreatePalette(const GColor* colors, int count, const GUIStr& name) {
    if (name.GetLength() > 0 && GetPalette(name)) return 0;
    auto* palette = new GPalette();
    if (!palette) return 0;
    palette->SetDefaults();
    palette->mName = name;
    count = std::min(count, GUI_PALETTE_COLORS);
    for (int i = 0; colors && i < count; ++i) palette->mColors[i] = colors[i].mColor;
    mPalettes.emplace_back(palette);
    return palette->mHandle;
}

GHandle ZOLTDisplayDriver::GetPalette(const GUIStr& name) {
    const GPalette* palette = FindByName(mPalettes, name);
    return palette ? palette->mHandle : 0;
}

GUIStr ZOLTDisplayDriver::GetPaletteName(GHandle palette) {
    GPalette* p = FindPalette(palette);
    return p ? p->mName : GUIStr();
}

// Returns the handle selected before, for putting it back later. A handle that is not in the table
// selects the default palette.
GHandle ZOLTDisplayDriver::SelectPalette(GHandle palette) {
    const GHandle previous = mpCurrentPalette->mHandle;
    if (palette == previous) return previous;
    GPalette* p = FindPalette(palette);
    mpCurrentPalette = p ? p : &mDefaultPalette;
    return previous;
}

void ZOLTDisplayDriver::SetPaletteColor(GHandle palette, int slot, const GColor* color) {
    // Slots outside the twelve are refused: they would write past the palette.
    if (slot < 0 || slot >= GUI_PALETTE_COLORS || !color) return;
    // The search covers mPalettes alone, so the default palette cannot be changed this way.
    if (GPalette* p = FindPalette(palette)) p->mColors[slot] = color->mColor;
}

GColor ZOLTDisplayDriver::GetColor(int slot) {
    if (slot < 0 || slot >= GUI_PALETTE_COLORS) return GColor(0);
    return GColor(mpCurrentPalette->mColors[slot]);
}

// Opens the file, selects the section and lets the callback fill it in, then saves. An empty
// section name is refused before the file is opened; a file that cannot be saved gives the same
// code as a read-only one.
int ZOLTDisplayDriver::WriteSection(const char* file, const GUIStr& section,
                                     const std::function<void(GPropertyStore&)>& write) {
    const char* name = section.GetNarrow();
    if (!name || !*name) return FEDRV_NOTFOUND;
    GPropertyStore store{GUIStr(file)};
    if (store.IsReadOnly()) return FEDRV_READONLY;
    store.SelectSection(name);
    write(store);
    // Flush answers 0 both when nothing changed and when saving failed.
    if (store.IsDirty() && !store.Flush()) return FEDRV_READONLY;
    return FEDRV_OK;
}

int ZOLTDisplayDriver::SavePalette(const GUIStr& name) {
    const GPalette* palette = FindByName(mPalettes, name);
    if (!palette) return FEDRV_NOTFOUND;
    return WriteSection(kPaletteFile, palette->mName, [palette](GPropertyStore& store) {
        for (int i = 0; i < GUI_PALETTE_COLORS; ++i)
            store.WriteColor(GUI_GetColorSlotNameA(i), GColor(palette->mColors[i]),
                             GColor(GUI_GetDefaultSlotColor(i)));
    });
}

// Appends to mPalettes, so the table should be empty before. A slot missing from a section takes
// the default colour, the same default SavePalette hands to the store.
void ZOLTDisplayDriver::ReadPaletteFile() {
    if (!mpContext) return;
    GPropertyStore store{GUIStr(kPaletteFile)};
    const uint32_t count = store.GetSectionCount();
    for (uint32_t i = 0; i < count; ++i) {
        const GUIStr name = store.GetSectionName(i);
        const char* section = name.GetNarrow();
        if (!section || !*section) continue;
        store.SelectSection(section);
        auto* palette = new GPalette();
        if (!palette) return;
        palette->SetDefaults();
        palette->mName = name;
        for (int slot = 0; slot < GUI_PALETTE_COLORS; ++slot) {
            GColor c;
            store.ReadColor(GUI_GetColorSlotNameA(slot), c, GColor(GUI_GetDefaultSlotColor(slot)));
            palette->mColors[slot] = c.mColor;
        }
        mPalettes.emplace_back(palette);
    }
}

// Throws away all records and reads the two system files again. Handles handed out before no
// longer find anything, so users of the driver have to fetch theirs anew.
void ZOLTDisplayDriver::ReloadResources() {
    mFonts.clear();
    mPalettes.clear();
    ClearImages();
    ClearFiles();
    // The selections may point at records just destroyed, so they are set back to the members
    // before anything uses them.
    mpCurrentPalette = &mDefaultPalette;
    mpCurrentFont = &mDefaultFont;
    ReadFontFile();
    ReadPaletteFile();
}

// ---------------------------------------------------------------- images and files

GHandle ZOLTDisplayDriver::LoadShape(const GUIStr& name) {
    if (!mpContext) return 0;
    GUIStr group, file, shape;
    if (!feSplitImageName(name, &group, &file, &shape)) return 0;
    char path[kPathLength];
    ShapeFilePath(file, path, sizeof path);
    // Group and file were put in upper case by the split, so this plain comparison already ignores
    // case.
    feTexFile* found = nullptr;
    for (const auto& f : mFiles)
        if (f->mFile == file && f->mGroup == group) {
            found = f.get();
            break;
        }
    if (found) {
        for (const auto& image : mImages)
            if (image->mOwner == found->mHandle && image->mName == shape) {
                ++image->mRefCount;
                return image->mHandle;
            }
        return found->MakeImage(this, shape, false);
    }
    auto* made = new feTexFile(path, group, file);
    made->mHandle = gFileCounter;
    gFileCounter += 4;
    // The table owns the file from here on, and made stays usable because the table holds a
    // pointer to it. The file has to be in the table before an image is made that refers to it by
    // handle.
    mFiles.emplace_back(made);
    const GHandle handle = made->MakeImage(this, shape, false);
    // When the shape cannot be made and nothing else holds the new file, it is removed again, so
    // failed names do not pile up in the table.
    if (!handle && made->mRefCount == 0) RemoveFile(made);
    return handle;
}

GHandle ZOLTDisplayDriver::AddRefShape(GHandle shape) {
    feTexImage* image = FindImage(shape);
    if (!image) return 0;
    ++image->mRefCount;
    return shape;
}

// Rebuilds the form LoadShape reads, such as "[UI:MENU] star". If the owning file is gone the
// result is "[:] star", which feSplitImageName refuses.
GUIStr ZOLTDisplayDriver::GetShapeName(GHandle shape) {
    feTexImage* image = FindImage(shape);
    if (!image) return GUIStr();
    feTexFile* file = FindAnim(image->mOwner);
    GUIStr out("[");
    if (file) {
        out += file->mGroup;
        out += ":";
        out += file->mFile;
    } else {
        out += ":";
    }
    out += "] ";
    out += image->mName;
    return out;
}

int ZOLTDisplayDriver::GetShapeInfo(GHandle shape, GRect* rect, GPoint* hotSpot) {
    feTexImage* image = FindImage(shape);
    return image ? image->GetInfo(rect, hotSpot) : 0;
}

// The last release destroys the image, which in turn gives up its reference on the file. An
// unknown handle is ignored.
void ZOLTDisplayDriver::ReleaseShape(GHandle shape) {
    feTexImage* image = FindImage(shape);
    if (image && --image->mRefCount <= 0) RemoveImage(image);
}

// Each call adds a reference to the file itself, apart from those its images hold, and ReleaseAnim
// takes it back.
GHandle ZOLTDisplayDriver::LoadAnim(const GUIStr& name) {
    if (!mpContext) return 0;
    GUIStr group, file;
    if (!feSplitAnimName(name, &group, &file)) return 0;
    for (const auto& f : mFiles)
        if (f->mFile == file && f->mGroup == group) {
            ++f->mRefCount;
            return f->mHandle;
        }
    char path[kPathLength];
    ShapeFilePath(file, path, sizeof path);
    auto* made = new feTexFile(path, group, file);
    made->mHandle = gFileCounter;
    gFileCounter += 4;
    // The caller's own reference, set by hand because no image has been adopted for the file yet.
    made->mRefCount = 1;
    mFiles.emplace_back(made);
    return made->mHandle;
}

GHandle ZOLTDisplayDriver::AddRefAnim(GHandle anim) {
    feTexFile* file = FindAnim(anim);
    if (!file) return 0;
    ++file->mRefCount;
    return anim;
}

// Removes the file when the count reaches 0. As its images count too, the file outlives the
// caller's last release while one of them is still in use.
void ZOLTDisplayDriver::ReleaseAnim(GHandle anim) {
    feTexFile* file = FindAnim(anim);
    if (file && --file->mRefCount <= 0) RemoveFile(file);
}

int ZOLTDisplayDriver::GetAnimFrameCount(GHandle anim, int* count) {
    feTexFile* file = FindAnim(anim);
    if (!file) return 0;
    if (count) *count = file->mFrameCount;
    return 1;
}

GHandle ZOLTDisplayDriver::GetAnimFrame(GHandle anim, int frame) {
    feTexFile* file = FindAnim(anim);
    return file ? file->MakeFrameImage(this, frame) : 0;
}

// Shows another frame in an existing image, so its handle stays the same. The image must come from
// the same file as anim; a frame outside 0 to mFrameCount - 1 gives FEDRV_RANGE.
int ZOLTDisplayDriver::SetFrameShape(GHandle anim, GHandle shape, int frame) {
    if (!anim || !shape) return FEDRV_BADARG;
    feTexFile* file = FindAnim(anim);
    if (!file) return FEDRV_NOTFOUND;
    if (frame < 0 || frame >= file->mFrameCount) return FEDRV_RANGE;
    feTexImage* image = FindImage(shape);
    if (!image) return FEDRV_NOTFOUND;
    if (image->mOwner != anim) return FEDRV_BADARG;
    return file->SetImageFrame(image, frame) ? FEDRV_OK : FEDRV_FAILED;
}

// Returns the index of the first frame whose name matches, or -1 when there is none or the file
// has no data. A zero handle or an empty name gives FEDRV_BADARG instead.
int ZOLTDisplayDriver::FindAnimFrame(GHandle anim, const GUIStr& name) {
    if (!anim || name.GetLength() == 0) return FEDRV_BADARG;
    feTexFile* file = FindAnim(anim);
    if (!file || name.GetAt(0) == 0 || !file->mpData) return -1;
    // Frame names are compared as exactly four characters: "ab" is filled up with two spaces,
    // "abcdef" is cut to "abcd", and case matters. The key has no terminator, hence memcmp.
    char key[4];
    for (int i = 0; i < 4; ++i) {
        const int c = i < name.GetLength() ? name.GetAt(i) : ' ';
        key[i] = char(c);
    }
    for (int i = 0; i < file->mFrameCount; ++i) {
        char frameName[5];
        if (SHAPE_getname(file->mpData, i, frameName) && std::memcmp(frameName, key, 4) == 0) return i;
    }
    return -1;
}

// Images without a name count as frames. LoadShape refuses empty shape names, so a shape loaded by
// name does not pass for a frame of its file.
int ZOLTDisplayDriver::IsAnimFrame(GHandle anim, GHandle shape) {
    if (!anim || !shape) return 0;
    feTexImage* image = FindImage(shape);
    return image && image->mName.GetLength() == 0 && image->mOwner == anim ? 1 : 0;
}

// The result has the form LoadAnim takes, with both parts in upper case.
GUIStr ZOLTDisplayDriver::GetAnimName(GHandle anim) {
    feTexFile* file = FindAnim(anim);
    if (!file) return GUIStr();
    GUIStr out(file->mGroup);
    out += ":";
    out += file->mFile;
    return out;
}

void ZOLTDisplayDriver::FlushResources() {
    ClearImages();
    ClearFiles();
    for (auto& kind : mCursorImages)
        for (GHandle h : kind)
            if (h) ReleaseShape(h);
}

// ---------------------------------------------------------------- clipping and drawing

void ZOLTDisplayDriver::SetViewportRect(const GRect& rect) {
    if (mpViewport)
        mpViewport->SetViewport(float(rect.x), float(rect.y), float(rect.width), float(rect.height), 0.0f, 1.0f);
}

// Clipping is done by shrinking the viewport itself to the clip rectangle, so this runs before
// anything is drawn. Returns false when nothing would be visible, and the drawing calls then stop.
bool ZOLTDisplayDriver::ApplyClipRect() {
    GRect clip = GRect::Intersection(GetClipRect(), GUI_ViewSpaceRect());
    clip = GUI_ViewToScreenRect(clip);
    // mLastClip remembers the last rectangle asked for, so a run of draws under one clip does not
    // touch the viewport.
    if (clip != mLastClip) {
        if (clip.width > 0 && clip.height > 0 && mpViewport) {
            const bool active = mpViewport->IsActive();
            // The viewport is ended while its rectangle changes and begun again afterwards, but
            // only if it was active; otherwise it stays ended.
            if (active) mpViewport->End();
            SetViewportRect(clip);
            if (active) mpViewport->Begin();
        }
        // An empty clip is remembered too, although the viewport was not changed. Going back to
        // the earlier rectangle then counts as a change and is applied.
        mLastClip = clip;
    }
    return clip.width > 0 && clip.height > 0;
}

// Takes screen pixels, not view units, so callers convert first; DrawText uses it for its
// underline. It flushes at once, which keeps the line in order with whatever is drawn next.
void ZOLTDisplayDriver::ScreenLine(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1) {
    mLines.SetState(mUntextured);
    mLines.SetModelMatrix(mView);
    mLines.SetPrimitiveType(ZOLT::PT_LINESTRIP);
    // Pixel centres: a line from (x, y) lights pixel x, y.
    mLines.AddVertex(ScreenToClipSpace(mpViewport, x0 + 0.5f, y0 + 0.5f), c0);
    mLines.AddVertex(ScreenToClipSpace(mpViewport, x1 + 0.5f, y1 + 0.5f), c1);
    mLines.EndPrimitive();
    mLines.Flush();
}

void ZOLTDisplayDriver::DrawLine(const GPoint& from, const GPoint& to, uint32_t colorFrom, uint32_t colorTo) {
    // A nonzero answer from ServiceWindowMessages drops the draw, here and in the other drawing
    // calls. It is asked before the clip rectangle is applied.
    if (!mpContext || ServiceWindowMessages() || !ApplyClipRect()) return;
    const GPoint a = GUI_ViewToScreenPoint(from), b = GUI_ViewToScreenPoint(to);
    ScreenLine(float(a.x), float(a.y), float(b.x), float(b.y), colorFrom, colorTo);
}

// The corner colours go clockwise from the top left. The rectangle is skipped only when both width
// and height are 0, so one with a single empty side still gets through.
void ZOLTDisplayDriver::DrawRect4(const GRect& rect, const GColor* tl, const GColor* tr, const GColor* br,
                                  const GColor* bl, int filled) {
    if (!mpContext || ServiceWindowMessages() || !ApplyClipRect()) return;
    if (rect.width == 0 && rect.height == 0) return;
    const GRect r = GUI_ViewToScreenRect(rect);
    const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
    const uint32_t c0 = ColourOf(tl), c1 = ColourOf(tr), c2 = ColourOf(br), c3 = ColourOf(bl);
    if (filled) {
        mLines.SetState(mUntextured);
        mLines.SetModelMatrix(mView);
        mLines.SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
        mLines.AddVertex(ScreenToClipSpace(mpViewport, x, y), c0);
        mLines.AddVertex(ScreenToClipSpace(mpViewport, x + w, y), c1);
        // The strip zigzags top left, top right, bottom left, bottom right, so the fourth colour
        // comes before the third.
        mLines.AddVertex(ScreenToClipSpace(mpViewport, x, y + h), c3);
        mLines.AddVertex(ScreenToClipSpace(mpViewport, x + w, y + h), c2);
        mLines.EndPrimitive();
        mLines.Flush();
        return;
    }
    // The far edges are pulled in by the line width to stay inside the rectangle: x 10 and width 5
    // with line width 1 put the right edge on pixel 14.
    const float w1 = w - float(mLineWidth), h1 = h - float(mLineWidth);
    ScreenLine(x, y, x + w1, y, c0, c1);
    ScreenLine(x + w1, y, x + w1, y + h1, c1, c2);
    ScreenLine(x + w1, y + h1, x, y + h1, c2, c3);
    ScreenLine(x, y + h1, x, y, c3, c0);
}

void ZOLTDisplayDriver::DrawRect(const GRect& rect, const GColor* color, int filled) {
    DrawRect4(rect, color, color, color, color, filled);
}

// Any mode other than GBLEND_ADD means normal blending. The corners are in screen pixels,
// clockwise from the top left, and the texture coordinates count only when both pairs are given.
void ZOLTDisplayDriver::DrawImage(GHandle shape, const feCorner* corners, uint32_t colour, int mode, const feUV* uv0,
                                  const feUV* uv1) {
    mBatcher.SetState(mode == GBLEND_ADD ? mAdditive : mTextured);
    mBatcher.SetModelMatrix(mView);
    feTexImage* image = FindImage(shape);
    if (!image) return;
    if (uv0 && uv1)
        image->DrawUV(corners, colour, *uv0, *uv1, mpViewport, &mBatcher);
    else
        image->Draw(corners, colour, mpViewport, &mBatcher);
}

void ZOLTDisplayDriver::DrawShapeQuad(GHandle shape, const GPoint* p0, const GPoint* p1, const GPoint* p2,
                                      const GPoint* p3, const GColor* color, int mode) {
    if (!mpContext || !p0 || !p1 || !p2 || !p3 || ServiceWindowMessages() || !ApplyClipRect()) return;
    feCorner c[4];
    const GPoint* points[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        // The four points are converted one by one, so the quad may be turned or slanted, unlike
        // the rectangle of DrawShape.
        const GPoint s = GUI_ViewToScreenPoint(*points[i]);
        c[i] = feCorner{float(s.x), float(s.y)};
    }
    DrawImage(shape, c, ColourOf(color), mode, nullptr, nullptr);
}

void ZOLTDisplayDriver::DrawShape(GHandle shape, const GRect& rect, const GColor* color, int mode) {
    if (!mpContext || ServiceWindowMessages() || !ApplyClipRect()) return;
    const GRect r = GUI_ViewToScreenRect(rect);
    const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
    const feCorner c[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    DrawImage(shape, c, ColourOf(color), mode, nullptr, nullptr);
}

void ZOLTDisplayDriver::DrawShapeTiled(GHandle shape, const GRect& rect, const GColor* color,
                                       const GTexCoord& uvOrigin, const GTexCoord& uvExtent, int mode) {
    if (!mpContext || ServiceWindowMessages() || !ApplyClipRect()) return;
    const GRect r = GUI_ViewToScreenRect(rect);
    const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
    const feCorner c[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const feUV uv0{uvOrigin.u, uvOrigin.v}, uv1{uvExtent.u, uvExtent.v};
    DrawImage(shape, c, ColourOf(color), mode, &uv0, &uv1);
}

// ---------------------------------------------------------------- cursor and caret

uint32_t ZOLTDisplayDriver::SetCursor(uint32_t cursor) {
    const uint32_t previous = mCursorId;
    mCursorId = cursor;
    return previous;
}

// A cursor of 32 screen pixels expressed in view units: with a view 640 and a screen 1280 wide the
// answer is 16. The horizontal scale serves for both sides.
GSize ZOLTDisplayDriver::GetCursorSize(int) {
    const GRect& view = GUI_ViewSpaceRect();
    const GRect& screen = GUI_GetScreenRect();
    const float scaleX = view.width > 0 && screen.width > 0 ? float(screen.width) / float(view.width) : 1.0f;
    const int size = int(std::rint(32.0f / scaleX));
    return GSize(size, size);
}

// A running count rather than a switch, so two hides need two shows to get back to the same value.
int ZOLTDisplayDriver::ShowCursor(int show) {
    mCursorShowCount += show ? 1 : -1;
    return mCursorShowCount;
}

void ZOLTDisplayDriver::SetCaretBlinkPeriod(int32_t ticks) {
    // A negative period brings back the default, which GetCaretBlinkPeriod works out on demand; 0
    // stops the blinking with the caret shown.
    gCaretPeriod = ticks < 0 ? -1 : ticks;
    gCaretHidden = 0;
    gCaretNextTick = 0;
}

int32_t ZOLTDisplayDriver::GetCaretBlinkPeriod() {
    // The desktop's usual blink time: 530 ms.
    if (gCaretPeriod < 0) gCaretPeriod = GUI_SecondsToTicks(0.53f);
    return gCaretPeriod;
}

// The blink moves on when this is asked, not by a timer. The caret is shown for two periods and
// hidden for one, so the default gives about 1.06 and 0.53 seconds.
int ZOLTDisplayDriver::IsCaretHidden() {
    const int32_t period = GetCaretBlinkPeriod();
    if (period == 0) return 0;
    const uint32_t now = GUI_GetTickCount();
    // The signed difference keeps working when the tick counter wraps: with now at 5 and the next
    // flip at 0xFFFFFFFB it is 10, so the flip is due.
    if (int32_t(now - gCaretNextTick) >= 0) {
        gCaretHidden ^= 1;
        gCaretNextTick = now + uint32_t(gCaretHidden ? period : 2 * period);
    }
    return gCaretHidden;
}

// Marks the caret as hidden and the flip as due at once, so the next IsCaretHidden turns it to
// shown and starts a full shown phase.
int ZOLTDisplayDriver::ResetCaretBlink() {
    gCaretHidden = 1;
    gCaretNextTick = GUI_GetTickCount();
    return 1;
}

intptr_t ZOLTDisplayDriver::Escape(int code, uintptr_t data, void* out) {
    if (!mpContext) return 0;
    switch (code) {
        case FEESC_APPLYCLIP:
            ApplyClipRect();
            return 0;
        case FEESC_BEGINVIEWPORT:
            // The clip goes in before Begin, so the viewport does not have to be ended and begun
            // again for it.
            if (data) ApplyClipRect();
            if (mpViewport) mpViewport->Begin();
            return 1;
        case FEESC_ENDVIEWPORT:
            if (mpViewport) mpViewport->End();
            return 1;
        case FEESC_IMAGETEXTURE: {
            feTexImage* image = FindImage(GHandle(data));
            if (!image || !image->GetTexture()) return 0;
            // The buffer behind out must hold two feUV. The texture itself comes back as the
            // return value, and 0 means there is none.
            if (out) {
                feUV uv[2];
                if (!image->GetUV(&uv[0], &uv[1])) return 0;
                std::memcpy(out, uv, sizeof uv);
            }
            return reinterpret_cast<intptr_t>(image->GetTexture());
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- frames

uint32_t ZOLTDisplayDriver::GetClearColour() const {
    // Without the neighbour's callback the clear colour is black, as in the front end.
    bool (*inFrontEnd)() = GetGraphicsNeighbours().inFrontEnd;
    return !inFrontEnd || inFrontEnd() ? 0xFF000000u : 0xFF3A4D3Au;
}

void ZOLTDisplayDriver::RenderTree(GUI* root) {
    if (!mpContext || !root) return;
    // A modal widget that already has an exit code is about to close and gets no further frame.
    if (root == GUI_GetModalWidget() && root->mExitCode != 0) return;
    BeginFrame();
    GDisplayDriver::RenderTree(root);
    EndFrame();
    ClearTaskSwitchFlag();
}

// Prepares the frame in a fixed order: hook, resolution, toolkit state, viewport, then the
// context's frame and the viewport's Begin. EndFrame undoes the last two in reverse.
void ZOLTDisplayDriver::BeginFrame() {
    if (!mpContext) return;
    if (mpPreFrameHook) mpPreFrameHook(this);
    float w = 0, h = 0;
    mpContext->GetResolution(&w, &h);
    const GRect screen(0, 0, int(w), int(h));
    // A changed resolution is passed to the toolkit before anything converts coordinates, so that
    // this frame already uses the new scale. The view keeps its size, and an empty resolution is
    // ignored.
    if (screen != GUI_GetScreenRect() && screen.width > 0 && screen.height > 0)
        GUI_SetViewSpace(GUI_ViewSpaceRect(), screen);
    OnFrameStart();
    ResetRectStacks();
    // The remembered clip and the viewport are set to the whole screen together. If they differed,
    // ApplyClipRect could take a stale viewport for the right one.
    mLastClip = screen;
    SetViewportRect(screen);
    if (mpViewport) mpViewport->SetClearColour(GetClearColour());
    mpContext->BeginFrame();
    if (mpViewport) {
        mpViewport->Begin();
        if (mClearEachFrame) mpViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    }
}

// Called by EndFrame after the widget tree, so the tool tip lies on top of it, and while the
// viewport is still active.
void ZOLTDisplayDriver::AfterDraw() { UpdateToolTip(); }

uint32_t ZOLTDisplayDriver::EndFrame() {
    if (!mpContext) return 0;
    // The first image is drawn once more, fully transparent and outside a view that starts at 0,
    // so this textured draw leaves nothing to see.
    if (!mImages.empty()) {
        const GColor clear(0x00FFFFFFu);
        DrawShape(mImages.front()->mHandle, GRect(-5, -5, 1, 1), &clear, GBLEND_NORMAL);
    }
    ApplyClipRect();
    AfterDraw();
    ResetRectStacks();
    if (mpViewport) mpViewport->End();
    mpContext->EndFrame();
    // Returns the cursor id set during the frame and puts back 1, so a widget that wants another
    // cursor has to set it anew in each frame.
    return SetCursor(1);
}
