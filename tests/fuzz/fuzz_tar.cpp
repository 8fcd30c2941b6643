// Arbitrary bytes as a shape file made into textures on the null device:
// every shape of an accepted file becomes a TAR (its own texture or the
// fallback) and a texture made straight from it, each uploaded level by
// level, and no upload reads outside the file (kept in a block of exactly
// its size).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Quiet(const char*, va_list) { return 0; }
void QuietPrint(const char*, ...) {}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

ZOLT::Device* gDevice = nullptr;
HWND gWindow = 0x77;

void Teardown() {
    if (!gDevice) return;
    gDevice->Shutdown();
    delete gDevice;
    gDevice = nullptr;
}

bool Setup() {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    PRINT_messagehook = QuietPrint;
    D3D8_SetBackend(D3D8Backend::Null);
    gDevice = new ZOLT::Device();
    if (!gDevice->Init()) __builtin_trap();
    RenderContext* context = gDevice->CreateRenderContext();
    context->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
    context->SetWindowHandle(&gWindow);
    context->SetResolution(64.0f, 64.0f);
    if (context->Open() != 1) __builtin_trap();
    std::atexit(Teardown);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 16 || size > (1u << 16)) return 0;
    // An exact-size copy, so a read past the file is caught.
    std::vector<uint8_t> file(data, data + size);
    if (!SHAPE_checkfile(file.data(), int32_t(file.size()))) return 0;
    const int32_t count = SHAPE_count(file.data());
    for (int32_t i = 0; i < count && i < 8; ++i) {
        const SHAPEHEADER* shape = SHAPE_getbyindex(file.data(), i);
        if (!shape) continue;
        // Large images make slow runs without reaching new code.
        if (int64_t(SHAPE_width(shape)) * SHAPE_height(shape) > 256 * 256) continue;
        {
            ZOLT::TAR tar(shape);
            Check(tar.GetSharedData() != nullptr);
            tar.Apply();
        }
        if (ZOLT::TAR* direct = ZOLT::CreateTARFromShape(shape)) ZOLT::DestroyTAR(direct);
    }
    D3D8_CallLog().Clear();  // the null device keeps every call otherwise
    return 0;
}
