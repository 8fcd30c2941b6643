// A race frame drawn without the in-race screens (see TrackStandIn.h): when
// the track has linked its compartment models, the frame is drawn through the
// world's frame rendering from the views' camera directors; otherwise it
// links the demo's render methods ("ZOLT\\zoltrm.o") and model
// ("MODELS\\demo.o") and draws the model, turning, once per frame.
#include "tests/support/TrackStandIn.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "Source/Core/Memory.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"
#include "Source/Core/SystemManager.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/LookAt.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/file.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8.h"
#include "platform/window.h"

namespace {

struct LinkedFile {
    void* image = nullptr;
    ZOLT::DynamicLoader* loader = nullptr;
};

struct StandIn {
    Track* track = nullptr;  // set when the track's own models are drawn
    LinkedFile methods;
    LinkedFile model;
    ZOLT::Model* demo = nullptr;
    ZOLT::Viewport* viewport = nullptr;
    RenderContext* context = nullptr;
};
StandIn gStandIn;

void unlink(LinkedFile& file) {
    if (file.loader) {
        file.loader->~DynamicLoader();
        MEM_free(file.loader);
    }
    if (file.image) MEM_free(file.image);
    file = LinkedFile();
}

// Loads the file into the game's memory (below 4 GiB, where the object's
// 32-bit relocations reach) and links it; false when the file is missing or
// refused.
bool link(const char* path, LinkedFile& file) {
    const int32_t size = FILE_sizequiet(path);
    if (size <= 0) return false;
    file.image = MEM_alloc(path, size, uint32_t(CLASS_LEVEL));
    if (!file.image || FILE_loadintoquiet(path, file.image, size) != size) {
        unlink(file);
        return false;
    }
    void* block = MEM_alloc("TrackStandIn loader", int32_t(sizeof(ZOLT::DynamicLoader)), uint32_t(CLASS_LEVEL));
    if (!block) {
        unlink(file);
        return false;
    }
    file.loader = new (block) ZOLT::DynamicLoader(file.image, uint32_t(size), nullptr);
    if (!file.loader->IsGood()) {
        unlink(file);
        return false;
    }
    return true;
}

// The window's own requests to stop: Esc or its close box. Other messages go
// on to the window as usual.
bool pumpAndAskedToQuit() {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_CLOSE || msg.message == WM_QUIT ||
            (msg.message == WM_KEYDOWN && msg.wParam == WPARAM(VK_ESCAPE))) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return quit;
}

bool setUpTrackDrawing(RenderContext* context) {
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    if (!track || !GetWorldViewport() || track->CompartmentCount() <= 0) return false;
    bool drawable = false;
    for (int k = 0; k < track->CompartmentCount() && !drawable; ++k) drawable = track->Record(k, 0).model != nullptr;
    if (!drawable) return false;
    gStandIn.track = track;
    gStandIn.context = context;
    float width = 0, height = 0;
    context->GetResolution(&width, &height);
    GetWorldViewport()->SetViewport(0, 0, width, height, 0, 1);
    GetWorldViewport()->SetCulling(0);
    return true;
}

void drawTrack() {
    RenderContext* context = gStandIn.context;
    context->BeginFrame();
    ClearRaceFrame();
    RenderAllViews();
    context->EndFrame();
}

}  // namespace

bool LoadTrackStandIn() {
    ReleaseTrackStandIn();
    RenderContext* context = GetGraphicsContext();
    if (!GraphicsDeviceExists() || !context) return false;
    if (setUpTrackDrawing(context)) return true;
    ReleaseTrackStandIn();
    // The model imports its render method: the methods link first (the
    // graphics start-up's shared module when it has them).
    if ((!GetRenderModule() && !link("ZOLT\\zoltrm.o", gStandIn.methods)) || !link("MODELS\\demo.o", gStandIn.model)) {
        ReleaseTrackStandIn();
        return false;
    }
    void* address = nullptr;
    if (!gStandIn.model.loader->GetAddr("Model", "demo", &address) || !address ||
        !static_cast<ZOLT::Model*>(address)->IsDrawable()) {
        ReleaseTrackStandIn();
        return false;
    }
    gStandIn.demo = static_cast<ZOLT::Model*>(address);
    gStandIn.context = context;
    gStandIn.viewport = context->CreateViewport();
    if (!gStandIn.viewport) {
        ReleaseTrackStandIn();
        return false;
    }
    float width = 0, height = 0;
    context->GetResolution(&width, &height);
    gStandIn.viewport->SetViewport(0, 0, width, height, 0, 1);
    gStandIn.viewport->SetPerspective(60.0f, height > 0 ? width / height : 1.0f, 0.5f, 100.0f);
    ZOLT::Matrix4 view;
    view.SetIdentity();
    gStandIn.viewport->SetViewMatrix(&view);
    gStandIn.viewport->SetClearColour(0xFF6080A0);
    gStandIn.viewport->SetCulling(1);
    // Distance haze towards the clear colour, as the track's would be.
    context->SetFogColour(0xFF6080A0);
    context->SetFogTableMode(D3DFOG_LINEAR);
    context->SetFogStart(4.0f);
    context->SetFogEnd(12.0f);
    context->SetFogEnable(true);
    return true;
}

bool DrawTrackStandIn(int frame) {
    if (!gStandIn.demo && !gStandIn.track) return true;
    if (pumpAndAskedToQuit()) return false;
    if (gStandIn.track) {
        drawTrack();
        return true;
    }
    RenderContext* context = gStandIn.context;
    context->BeginFrame();
    gStandIn.viewport->Begin();
    gStandIn.viewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    // Turning in front of the camera, moving in and out of the haze.
    ZOLT::Matrix4 world, turn, tilt;
    turn.SetRotation(float(frame % 360), 0, 1, 0);
    tilt.SetRotation(20.0f, 1, 0, 0);
    world.SetTranslation(0, 0, -5.0f - 3.0f * float(frame % 240 < 120 ? frame % 120 : 120 - frame % 120) / 120.0f);
    world.PreMultiply(&tilt);
    world.PreMultiply(&turn);
    gStandIn.demo->Draw(&world);
    gStandIn.viewport->End();
    context->EndFrame();
    return true;
}

void ReleaseTrackStandIn() {
    if (gStandIn.viewport && gStandIn.context) gStandIn.context->DestroyViewport(gStandIn.viewport);
    if (gStandIn.context) {
        gStandIn.context->SetFogEnable(false);
        gStandIn.context->SetFogTableMode(D3DFOG_NONE);
    }
    // The model's object goes before the render methods it links to.
    unlink(gStandIn.model);
    unlink(gStandIn.methods);
    gStandIn = StandIn();
}
