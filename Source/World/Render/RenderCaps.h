// The player's graphics settings ("rendercaps.ini" in the save folder) and
// the choice of the front-end and race display modes from the adapter's list.
#pragma once
#include <climits>
#include <cstdint>

#include "Source/Core/Memory.h"

namespace ZOLT {
struct DeviceCapabilities;
}

// One display mode as the settings hold it.
struct DisplayModeBlock {
    int32_t index = INT_MAX;  // position in the library's mode list; -1 or INT_MAX when none
    int32_t colourDepth = 0;  // "BDepth"
    int32_t depthBits = 0;    // "ZDepth"
    int32_t stencilBits = 0;  // "Stencil"
    int32_t width = 0;
    int32_t height = 0;
};

// The settings block; lives for the whole run.
struct RenderSettings {
    int32_t windowedAllowed = 0;
    int32_t limitResolution = 1;
    int32_t mipMap = 1;
    float gammaScale = 1.0f;  // negative: take the desktop ramp's scale
    DisplayModeBlock race;      // section "Graphics"
    DisplayModeBlock frontEnd;  // section "GraphicsFE"
    int32_t fullScreen = 1;
};
extern RenderSettings gRenderSettings;

// Operations on the settings block; the object itself carries no data.
class RenderCapabilities : public MemObject {
public:
    RenderCapabilities();  // loads the file

    static void Load();
    // False when the file could not be written (reported).
    static bool Save();
    // Makes both mode blocks valid; false when no usable pair exists.
    static bool ChooseModes(bool lowEnd);

    static int GetWidth(bool frontEnd) { return Block(frontEnd).width; }
    static int GetHeight(bool frontEnd) { return Block(frontEnd).height; }
    static bool HasStencil(bool frontEnd) { return Block(frontEnd).stencilBits != 0; }
    static bool IsFullscreen() { return !gRenderSettings.windowedAllowed || gRenderSettings.fullScreen != 0; }
    static bool UseMipMaps() { return gRenderSettings.mipMap != 0; }
    // Colour depth and size are not compared: the game loop skips the switch.
    static bool SameModeForRaceAndFrontEnd();

    static DisplayModeBlock& Block(bool frontEnd) {
        return frontEnd ? gRenderSettings.frontEnd : gRenderSettings.race;
    }

    // The steps of ChooseModes, over a given mode list.
    static int FindMode(const ZOLT::DeviceCapabilities* caps, int width, int height, int depth);
    static int FindSmallestMode(const ZOLT::DeviceCapabilities* caps, int depth);
    static bool IsModeValid(const ZOLT::DeviceCapabilities* caps, bool frontEnd);
    static bool ChooseModeForDepth(const ZOLT::DeviceCapabilities* caps, bool frontEnd, bool lowEnd);
    static bool ChooseFallbackMode(const ZOLT::DeviceCapabilities* caps, bool frontEnd);
    static bool ChooseDepthStencil(const ZOLT::DeviceCapabilities* caps, bool frontEnd);
    static bool ChooseModesOnce(const ZOLT::DeviceCapabilities* caps, bool lowEnd);
};
