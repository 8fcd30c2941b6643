/*
 * Keeps the player's graphics settings in one global block, reads and writes them as an ini file,
 * and picks a front-end and a race display mode that the adapter offers. The choice keeps a stored
 * mode that still matches the mode list, otherwise searches by size and colour depth, and then
 * looks for a depth and stencil format for the result. The front end is settled first, and a
 * failed pass is repeated once with windowed display ruled out. The settings have to be loaded
 * before modes are chosen, since the choice starts from the stored values.
 */
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"

#include <cstdio>
#include <initializer_list>

#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/file.h"

RenderSettings gRenderSettings;

namespace {

constexpr uint32_t kStencilCapsIncr = 0x40;  // wrapping stencil increment

DepthStencilTest gDepthStencilTest = nullptr;
// This pointer and the folder below are kept as given, so what they point to has to outlive their
// use.
const ZOLT::DeviceCapabilities* gCapsOverride = nullptr;
const char* gFolderOverride = nullptr;

bool contextDepthStencilTest(int colourDepth, int depthBits, int stencilBits, bool windowed) {
    // Without a graphics context no format counts as supported, so the search for a depth buffer
    // fails.
    RenderContext* context = GetGraphicsContext();
    return context && context->IsDepthStencilSupported(context->GetAdapter(), colourDepth, depthBits, stencilBits,
                                                       windowed);
}

bool depthStencilSupported(int colourDepth, int depthBits, int stencilBits, bool windowed) {
    return (gDepthStencilTest ? gDepthStencilTest : contextDepthStencilTest)(colourDepth, depthBits, stencilBits,
                                                                             windowed);
}

const char* filePath() {
    // The path lives in one static buffer that the next call rewrites.
    static char path[512];
    snprintf(path, sizeof path, "%srendercaps.ini", gFolderOverride ? gFolderOverride : GetSaveFolder());
    return path;
}

// The entry of an index, null outside the list or when not present.
const ZOLT::DisplayModeEntry* entryAt(const ZOLT::DeviceCapabilities* caps, int index) {
    // The range test also turns the "no mode" indices -1 and INT_MAX into null, so callers need no
    // separate test for them.
    if (!caps || index < 0 || index >= ZOLT::kMaxDisplayModes) return nullptr;
    const ZOLT::DisplayModeEntry& e = caps->modes[index];
    return e.inUse ? &e : nullptr;
}

int entryDepth(const ZOLT::DisplayModeEntry& e) { return ZOLT::GetFormatBitDepth(e.format); }

// The index must already have passed entryAt, as nothing is checked here. Depth and stencil bits
// are left for ChooseDepthStencil.
void takeEntry(DisplayModeBlock& b, const ZOLT::DeviceCapabilities* caps, int index) {
    const ZOLT::DisplayModeEntry& e = caps->modes[index];
    b.index = index;
    b.colourDepth = entryDepth(e);
    b.width = int32_t(e.width);
    b.height = int32_t(e.height);
}

void readBlock(const IniHandle& ini, const char* section, DisplayModeBlock& b) {
    ini.GetInt(section, "ScreenModeIndex", &b.index);
    ini.GetInt(section, "BDepth", &b.colourDepth);
    ini.GetInt(section, "ZDepth", &b.depthBits);
    ini.GetInt(section, "Stencil", &b.stencilBits);
    ini.GetInt(section, "Width", &b.width);
    ini.GetInt(section, "Height", &b.height);
}

void writeBlock(IniHandle& ini, const char* section, const DisplayModeBlock& b) {
    ini.SetInt(section, "ScreenModeIndex", b.index);
    ini.SetInt(section, "BDepth", b.colourDepth);
    ini.SetInt(section, "ZDepth", b.depthBits);
    ini.SetInt(section, "Stencil", b.stencilBits);
    ini.SetInt(section, "Width", b.width);
    ini.SetInt(section, "Height", b.height);
}

}  // namespace

void SetDepthStencilTest(DepthStencilTest test) { gDepthStencilTest = test; }
void SetRenderCapsRecord(const ZOLT::DeviceCapabilities* caps) { gCapsOverride = caps; }
void SetRenderCapsFolder(const char* folder) { gFolderOverride = folder; }
void ResetRenderSettings() { gRenderSettings = RenderSettings{}; }

RenderCapabilities::RenderCapabilities() { Load(); }

void RenderCapabilities::Load() {
    const char* path = filePath();
    RenderSettings& s = gRenderSettings;
    if (!FILE_exists(path)) {
        s.fullScreen = 1;
        // INT_MAX lies outside the mode list, so IsModeValid rejects both blocks and ChooseModes
        // has to pick new ones.
        s.race.index = INT_MAX;
        s.frontEnd.index = INT_MAX;
        s.gammaScale = -1.0f;
        return;
    }
    IniHandle ini(path, false);
    ini.GetInt("Graphics", "Fullscreen", &s.fullScreen);
    ini.GetInt("Graphics", "LimitResolution", &s.limitResolution);
    ini.GetFloat("Graphics", "GammaScale", &s.gammaScale);
    ini.GetInt("Graphics", "MipMap", &s.mipMap);
    readBlock(ini, "Graphics", s.race);
    readBlock(ini, "GraphicsFE", s.frontEnd);
}

bool RenderCapabilities::Save() {
    IniHandle ini(filePath(), false);
    const RenderSettings& s = gRenderSettings;
    // While windowed display is not allowed this stores 1, even if the player's setting is 0.
    ini.SetInt("Graphics", "Fullscreen", IsFullscreen() ? 1 : s.fullScreen);
    ini.SetFloat("Graphics", "GammaScale", s.gammaScale, 6);
    ini.SetInt("Graphics", "MipMap", s.mipMap);
    ini.SetInt("Graphics", "LimitResolution", s.limitResolution);
    writeBlock(ini, "Graphics", s.race);
    writeBlock(ini, "GraphicsFE", s.frontEnd);
    return ini.Save();
}

bool RenderCapabilities::SameModeForRaceAndFrontEnd() {
    const DisplayModeBlock& r = gRenderSettings.race;
    const DisplayModeBlock& f = gRenderSettings.frontEnd;
    return r.index == f.index && r.depthBits == f.depthBits && r.stencilBits == f.stencilBits;
}

int RenderCapabilities::FindMode(const ZOLT::DeviceCapabilities* caps, int width, int height, int depth) {
    // A size of -1 stands for "any" and asks for the smallest mode. A depth of -1 likewise matches
    // every depth.
    if (width == -1 || height == -1) return FindSmallestMode(caps, depth);
    for (int i = 0; i < ZOLT::kMaxDisplayModes; ++i) {
        const ZOLT::DisplayModeEntry* e = entryAt(caps, i);
        if (e && int(e->width) == width && int(e->height) == height && (depth == -1 || entryDepth(*e) == depth))
            return i;
    }
    return -1;
}

int RenderCapabilities::FindSmallestMode(const ZOLT::DeviceCapabilities* caps, int depth) {
    int taken = -1;
    for (int i = 0; i < ZOLT::kMaxDisplayModes; ++i) {
        const ZOLT::DisplayModeEntry* e = entryAt(caps, i);
        if (!e || (depth != -1 && entryDepth(*e) != depth)) continue;
        // A mode replaces the one taken only if neither side is larger. After 640 x 480, 512 x 384
        // is taken but 400 x 600 is not. Of equal sizes the later entry wins.
        if (taken < 0 || (e->width <= caps->modes[taken].width && e->height <= caps->modes[taken].height)) taken = i;
    }
    return taken;
}

bool RenderCapabilities::IsModeValid(const ZOLT::DeviceCapabilities* caps, bool frontEnd) {
    const DisplayModeBlock& b = Block(frontEnd);
    const ZOLT::DisplayModeEntry* e = entryAt(caps, b.index);
    // The stored index alone is not enough: the list may differ from the one it was saved for, so
    // size and colour depth must match the entry too.
    if (!e || int(e->width) != b.width || int(e->height) != b.height || entryDepth(*e) != b.colourDepth) return false;
    if (b.depthBits <= 0) return false;
    // The front end accepts 800 x 600 and no other stored size, even one that the adapter lists.
    return !frontEnd || (b.width == 800 && b.height == 600);
}

bool RenderCapabilities::ChooseModeForDepth(const ZOLT::DeviceCapabilities* caps, bool frontEnd, bool lowEnd) {
    DisplayModeBlock& b = Block(frontEnd);
    b.stencilBits = 0;
    // Stays -1 if the search fails, which the callers detect through entryAt.
    b.index = -1;
    if (b.colourDepth < 1) b.colourDepth = lowEnd ? 16 : 32;
    int found = FindMode(caps, 800, 600, b.colourDepth);
    // A low-end race skips 800 x 600 even when it exists and takes one of the smaller sizes below.
    // The colour depth needs no update, as the search matched it exactly.
    if (found >= 0 && (frontEnd || !lowEnd)) {
        b.index = found;
        b.width = 800;
        b.height = 600;
        return true;
    }
    // Tried in order; the last pair makes FindMode return the smallest mode of this colour depth.
    static const int kSizes[][2] = {{640, 480}, {640, 400}, {512, 384}, {400, 300}, {-1, -1}};
    found = -1;
    for (const auto& size : kSizes) {
        found = FindMode(caps, size[0], size[1], b.colourDepth);
        if (found >= 0) break;
    }
    if (found < 0) return false;
    takeEntry(b, caps, found);
    return true;
}

bool RenderCapabilities::ChooseFallbackMode(const ZOLT::DeviceCapabilities* caps, bool frontEnd) {
    DisplayModeBlock& b = Block(frontEnd);
    // Cleared before the depth format is chosen, so ChooseDepthStencil then tests for full screen.
    gRenderSettings.windowedAllowed = 0;
    b.stencilBits = 0;
    b.index = -1;
    b.depthBits = -1;
    if (frontEnd) {
        // The stored colour depth is ignored here: 16 bits are tried first, then 32. The race
        // search below accepts 16 bits only.
        int found = FindMode(caps, 800, 600, 16);
        if (found < 0) found = FindMode(caps, 800, 600, 32);
        if (found < 0) return false;
        takeEntry(b, caps, found);
        return true;
    }
    static const int kSizes[][2] = {{512, 400}, {512, 480}, {640, 400}, {640, 480}, {-1, -1}};
    for (const auto& size : kSizes) {
        const int found = FindMode(caps, size[0], size[1], 16);
        if (found >= 0) {
            takeEntry(b, caps, found);
            return true;
        }
    }
    return false;
}

bool RenderCapabilities::ChooseDepthStencil(const ZOLT::DeviceCapabilities* caps, bool frontEnd) {
    DisplayModeBlock& b = Block(frontEnd);
    // Zero depth bits remain when no format is found, and ChooseModesOnce reads that as failure.
    b.depthBits = 0;
    b.stencilBits = 0;
    const bool windowed = gRenderSettings.windowedAllowed && gRenderSettings.fullScreen == 0;
    if (caps && (caps->caps.StencilCaps & kStencilCapsIncr)) {
        // A format with stencil is preferred, 8 bits before 4. If 24/8 is refused and 24/4
        // accepted, the block ends with 24 and 4.
        for (int stencil : {8, 4}) {
            if (depthStencilSupported(b.colourDepth, 24, stencil, windowed)) {
                b.depthBits = 24;
                b.stencilBits = stencil;
                return true;
            }
        }
    }
    // Reached without stencil support or when both stencil formats were refused. The smallest
    // supported depth wins and the stencil bits stay 0, which makes HasStencil false.
    for (int depth : {16, 24, 32}) {
        if (depthStencilSupported(b.colourDepth, depth, 0, windowed)) {
            b.depthBits = depth;
            return true;
        }
    }
    return false;
}

bool RenderCapabilities::ChooseModesOnce(const ZOLT::DeviceCapabilities* caps, bool lowEnd) {
    // The fallback's result is not needed, because the next line sees a failure in the index.
    if (!IsModeValid(caps, true) && !ChooseModeForDepth(caps, true, lowEnd)) ChooseFallbackMode(caps, true);
    if (!entryAt(caps, gRenderSettings.frontEnd.index)) return false;
    // Runs for a stored valid mode as well, so the depth and stencil bits from the file are
    // replaced by tested ones.
    ChooseDepthStencil(caps, true);
    if (gRenderSettings.frontEnd.depthBits == 0) return false;
    if (!IsModeValid(caps, false) && !ChooseModeForDepth(caps, false, lowEnd) && !ChooseFallbackMode(caps, false))
        return false;
    if (!entryAt(caps, gRenderSettings.race.index)) return false;
    ChooseDepthStencil(caps, false);
    return gRenderSettings.race.depthBits > 0;
}

bool RenderCapabilities::ChooseModes(bool lowEnd) {
    const ZOLT::DeviceCapabilities* caps = gCapsOverride ? gCapsOverride : GetGraphicsCaps();
    // Without a record there is no mode list to choose from.
    if (!caps) return false;
    if (ChooseModesOnce(caps, lowEnd)) return true;
    // The second pass asks for full-screen formats, which may exist where windowed ones do not.
    // The flag stays 0 afterwards, so IsFullscreen then answers true whatever the player's
    // setting.
    gRenderSettings.windowedAllowed = 0;
    return ChooseModesOnce(caps, lowEnd);
}
