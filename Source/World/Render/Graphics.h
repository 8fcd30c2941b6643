// The game's side of the graphics library: the device, the render context on
// the game window, the three view ports and the camera every drawing part of
// the world uses; the display modes of "rendercaps.ini"; the desktop's gamma
// ramp; and the window's activation (task switching).
#pragma once
#include <cstdint>

class RenderContext;
namespace ZOLT {
class Device;
class DynamicLoader;
class Viewport;
struct DeviceCapabilities;
}  // namespace ZOLT
namespace ZOLTUtil {
class Camera;
}

// Activation states.
enum : int {
    ACTIVATION_STARTED = 1,       // never deactivated since start-up
    ACTIVATION_SHUT_DOWN = 2,
    ACTIVATION_ACTIVE_AGAIN = 3,
    ACTIVATION_DEACTIVATED = 4,   // first notice
    ACTIVATION_STILL_LOST = 5,    // further notices
    ACTIVATION_REACTIVATING = 6,
};

// ---- The graphics globals (null without a device) --------------------------------
extern ZOLT::Device* gZOLTDev;
extern ZOLTUtil::Camera* gZOLTCamera;
RenderContext* GetGraphicsContext();
const ZOLT::DeviceCapabilities* GetGraphicsCaps();
ZOLT::Viewport* GetWorldViewport();
// Another view port stands in for the world's while a pass draws elsewhere
// (the reflection's faces); returns the one it replaced.
ZOLT::Viewport* SetWorldViewport(ZOLT::Viewport* viewport);
ZOLT::Viewport* GetDecalViewport();
ZOLT::Viewport* GetScreenViewport();
// The game tick of the last rendered frame.
extern int32_t gLastRenderedTick;
// Set when the texture conversion settings differ from the device's.
extern uint8_t gTextureReconversion;
// Written by the simulation loop; render modules read it by name.
extern float gTimeFactor;

// What the graphics start-up calls of subsystems that are not the world's
// graphics; each is null until its owner fills it in (by default the audio
// has a stand-in and the front-end mark is the vehicle manager's).
struct GraphicsNeighbours {
    // Tells the audio the window's focus changed.
    void (*syncAudioWithFocus)() = nullptr;
    // Whether the game is in the front end (the vehicle manager's mark).
    bool (*inFrontEnd)() = nullptr;
    // Puts the game's mouse cursor back (set by the game's main).
    void (*restoreMouseCursor)() = nullptr;
    // The desktop's mode; null asks the window system.
    void (*desktopMode)(int* width, int* height, int* bitsPerPixel) = nullptr;
    // The skeleton system's animation buffer, published to render modules.
    void* animationBuffer = nullptr;
};
GraphicsNeighbours& GetGraphicsNeighbours();

// ---- Start and end ---------------------------------------------------------------------
// 0, or a start-up error code 1..4.
int StartGraphics();
void ShutdownGraphics();
bool GraphicsDeviceExists();

// ---- Display modes ---------------------------------------------------------------------
// Re-creates the display with the front-end (true) or race settings; 0, 2 or 4.
int ApplyDisplayMode(bool frontEnd);
// Chooses the modes, sets the context up and opens it; 0, 2 (open failed) or 4
// (no usable modes). The out-parameters may be null.
int ConfigureDisplay(bool frontEnd, float* width, float* height, bool* fullScreen);
// Sizes and centres the window for windowed play.
void FitWindowToMode(bool frontEnd);
void GetDesktopMode(int* width, int* height, int* bitsPerPixel);

// ---- Gamma -------------------------------------------------------------------------------
// A negative scale becomes the desktop ramp's own (1.0 without one) and is
// written back; the ramp built from it goes to the device when the display is
// full screen (a window must not change the desktop's colours).
void SetGammaScale(float* scale);
// Ramp entry i of each channel: min(scale x (i << 8), 65535), truncated.
void BuildGammaRamp(float scale, uint16_t* ramp);
// The largest of the 256 red entries over 65535.
void GammaScaleOfRamp(const uint16_t* ramp, float* scale);
void SaveDesktopGammaRamp();
void RestoreDesktopGammaRamp();

// ---- Activation and the cursor ----------------------------------------------------------
void HandleAppDeactivation();
// The new state, or the result of restoring the mouse cursor.
int HandleAppReactivation();
int GetActivationState();
void ReleaseCursorClip();
bool ClipCursorToScreen(bool frontEnd);
bool IsCursorClipped();
void SetDefaultWindowTitle();
void RestoreWindowTitle();
// The window's title once the game has opened it.
constexpr const char* kGameWindowTitle = "Tarvex Brakhan 2";

// Resolver of the shared render module's undefined symbols.
void* ResolveGameSymbol(const char* name, bool* found);
// The shared render module ("zoltrm.o" of the graphics folder) linked at
// start-up; null without a device or the file.
ZOLT::DynamicLoader* GetRenderModule();
void RegisterGraphicsSymbols();
