// Stubs of the world services: empty until the world subsystem exists.
#include "Source/World/World.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/Options.h"

void Track::Tick(bool) {}
void Track::TickCounted(bool) {}

TrackManager::TrackManager() { memcpy(mSelectedName, "Invalid", 8); }
void TrackManager::SelectTrack(int index) {
    memcpy(mSelectedName, "Demo", 5);
    mSelectedIndex = index;
}

void ParticleSystem::Tick(bool) {}
void StartLine::Tick() {}

namespace {
bool gDevice = false;
}

bool RenderCapabilities::SameModeForRaceAndFrontEnd() { return true; }
bool RenderCapabilities::IsFullscreen() { return false; }
bool RenderCapabilities::HasStencil(bool) { return true; }
bool DeviceSupportsDXT3() { return true; }

void ApplyDisplayMode(int) {}
void ResetBooms() {}
void TrackRenderHook(int) {}
void TickLevelObjects() {}

int StartGraphics() {
    // A server run without graphics makes no device.
    gDevice = !(OptionSet(OPT_server) && OptionSet(OPT_nographics));
    return 0;
}
void ShutdownGraphics() { gDevice = false; }
bool GraphicsDeviceExists() { return gDevice; }
void ReleaseCursorClip() {}
void HandleAppDeactivation() {}

namespace {
char gFeedbackFile[260];
int gFeedbackLoads = 0;
}  // namespace

bool SURFACE_loadfeedback(const char* iniPath) {
    snprintf(gFeedbackFile, sizeof gFeedbackFile, "%s", iniPath ? iniPath : "");
    ++gFeedbackLoads;
    return true;
}
const char* SURFACE_stubLastFeedbackFile() { return gFeedbackFile; }
int SURFACE_stubFeedbackLoads() { return gFeedbackLoads; }
