/*
 * Keeps linked vertex and pixel shaders on two global doubly linked lists, so a device reset can
 * delete and rebuild them in one walk. A constructor creates the device shader and links the
 * object; Unlink gives up its share and takes it off the list. ReleaseAll and RecreateAll change
 * only handles and share counts and leave the lists alone, so they work as a pair, release first.
 * Vertex shaders are created only after the processing mode has been selected to agree with their
 * usage flag.
 */
#include "cmn/zolt/Shaders.h"

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {

VertexShader* gVertexShaders = nullptr;
PixelShader* gPixelShaders = nullptr;

IDirect3DDevice8* Dev() { return GetD3DDevice(); }

// Shaders run in software unless the device has hardware vertex shaders. The
// switch goes through the render context so its cache stays true.
void SelectVertexProcessing() {
    const bool software = !UseHardwareVertexProcessing();
    RenderContext* context = GetRenderContext();
    // With no current context the first one in the device's list takes the switch; the state is
    // written straight to the device only when there is no context at all.
    if (!context && GetDevice()) context = GetDevice()->RenderContextList();
    if (context) {
        context->SetSoftwareVertexProcessing(software);
    } else if (IDirect3DDevice8* device = Dev()) {
        device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, software ? 1 : 0);
    }
}

// Rests on the same test as SelectVertexProcessing, so a shader's usage and the device's
// processing mode agree when it is created.
DWORD ShaderUsage() { return UseHardwareVertexProcessing() ? 0 : D3DUSAGE_SOFTWAREPROCESSING; }

void CreateDeviceVertexShader(VertexShader* shader) {
    SelectVertexProcessing();
    if (IDirect3DDevice8* device = Dev())
        device->CreateVertexShader(shader->mpDeclaration, shader->mpFunction, &shader->mHandle, ShaderUsage());
}

}  // namespace

// ---- VertexShader -------------------------------------------------------------------------

VertexShader::VertexShader(const DWORD* declaration, const DWORD* function)
    : mpDeclaration(declaration), mpFunction(function) {
    CreateDeviceVertexShader(this);
    ShareAndLink();
}

// Direct3D 8 takes an FVF code wherever it takes a vertex shader handle, so the code is stored in
// mHandle and the state cache needs no special case. mFVF marks that there is nothing to delete or
// re-create.
VertexShader::VertexShader(DWORD fvf) : mHandle(fvf), mFVF(1) { ShareAndLink(); }

VertexShader::~VertexShader() {
    if (IsLinked()) Unlink();
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers can test for it.
void* VertexShader::operator new(size_t size) noexcept { return Alloc(size, "ZOLT::VertexShader new"); }
void VertexShader::operator delete(void* pointer, size_t size) { Free(pointer, size); }

VertexShader* VertexShader::First() { return gVertexShaders; }

// The head has no previous object, so it is recognised by comparing it with the list head.
bool VertexShader::IsLinked() const { return mpPrevious || gVertexShaders == this; }

void VertexShader::ShareAndLink() {
    for (VertexShader* other = gVertexShaders; other; other = other->mpNext) {
        if (other->mHandle != mHandle) continue;
        mShareCount = other->mShareCount;
        ++other->mShareCount;
    }
    // Links at the front, which is why First() gives the newest object.
    mpPrevious = nullptr;
    mpNext = gVertexShaders;
    if (gVertexShaders) gVertexShaders->mpPrevious = this;
    gVertexShaders = this;
}

void VertexShader::Unlink() {
    // The tokens are not owned here; dropping the pointers also makes RecreateAll pass over this
    // object.
    mpDeclaration = nullptr;
    mpFunction = nullptr;
    const int32_t was = mShareCount--;
    // An FVF code is not a device object, so it must never reach DeleteVertexShader.
    if (was == 1 && !mFVF && mHandle != 0) {
        if (IDirect3DDevice8* device = Dev()) device->DeleteVertexShader(mHandle);
        mHandle = 0;
    }
    if (!IsLinked()) return;
    if (mpPrevious) mpPrevious->mpNext = mpNext;
    else gVertexShaders = mpNext;
    if (mpNext) mpNext->mpPrevious = mpPrevious;
    // Cleared links make IsLinked false, so the destructor does not give up the share a second
    // time.
    mpNext = nullptr;
    mpPrevious = nullptr;
}

void VertexShader::ReleaseAll() {
    IDirect3DDevice8* device = Dev();
    for (VertexShader* shader = gVertexShaders; shader; shader = shader->mpNext) {
        // An FVF code stays valid across a reset, so these objects keep their handle and count.
        if (shader->mFVF) continue;
        const int32_t was = shader->mShareCount--;
        if (was == 1 && shader->mHandle != 0 && device) device->DeleteVertexShader(shader->mHandle);
        shader->mHandle = 0;
    }
}

void VertexShader::RecreateAll() {
    for (VertexShader* shader = gVertexShaders; shader; shader = shader->mpNext) {
        if (shader->mFVF || !shader->mpDeclaration || !shader->mpFunction) continue;
        CreateDeviceVertexShader(shader);
        // Gives back the share ReleaseAll took: a lone shader goes from 1 to 0 and back to 1.
        // Without the release first it would reach 2, and Unlink would then not delete the device
        // shader.
        ++shader->mShareCount;
    }
}

// ---- PixelShader --------------------------------------------------------------------------

PixelShader::PixelShader(const DWORD* function) : mpFunction(function) {
    if (!function) return;  // "no pixel shader": handle 0, not linked
    // Without a device the handle stays 0, but the object is still linked, so RecreateAll can
    // create the shader later.
    if (IDirect3DDevice8* device = Dev()) device->CreatePixelShader(function, &mHandle);
    ShareAndLink();
}

PixelShader::~PixelShader() {
    if (IsLinked()) Unlink();
}

void* PixelShader::operator new(size_t size) noexcept { return Alloc(size, "ZOLT::PixelShader new"); }
void PixelShader::operator delete(void* pointer, size_t size) { Free(pointer, size); }

PixelShader* PixelShader::First() { return gPixelShaders; }

bool PixelShader::IsLinked() const { return mpPrevious || gPixelShaders == this; }

void PixelShader::ShareAndLink() {
    for (PixelShader* other = gPixelShaders; other; other = other->mpNext) {
        if (other->mHandle != mHandle) continue;
        mShareCount = other->mShareCount;
        ++other->mShareCount;
    }
    mpPrevious = nullptr;
    mpNext = gPixelShaders;
    if (gPixelShaders) gPixelShaders->mpPrevious = this;
    gPixelShaders = this;
}

void PixelShader::Unlink() {
    const int32_t was = mShareCount--;
    // After ReleaseAll a lone shader has count 0 and handle 0, so unlinking it then makes no
    // device call and only takes it off the list.
    if (was == 1 && mHandle != 0) {
        if (IDirect3DDevice8* device = Dev()) device->DeletePixelShader(mHandle);
        mHandle = 0;
    }
    if (!IsLinked()) return;
    if (mpPrevious) mpPrevious->mpNext = mpNext;
    else gPixelShaders = mpNext;
    if (mpNext) mpNext->mpPrevious = mpPrevious;
    mpNext = nullptr;
    mpPrevious = nullptr;
}

void PixelShader::ReleaseAll() {
    IDirect3DDevice8* device = Dev();
    for (PixelShader* shader = gPixelShaders; shader; shader = shader->mpNext) {
        const int32_t was = shader->mShareCount--;
        if (was == 1 && shader->mHandle != 0 && device) device->DeletePixelShader(shader->mHandle);
        // A released handle may be given to another shader after the reset; never delete it twice.
        shader->mHandle = 0;
    }
}

void PixelShader::RecreateAll() {
    IDirect3DDevice8* device = Dev();
    for (PixelShader* shader = gPixelShaders; shader; shader = shader->mpNext) {
        // The function pointer outlives ReleaseAll, which is what makes re-creation possible
        // without the effect's help.
        if (!shader->mpFunction) continue;
        if (device) device->CreatePixelShader(shader->mpFunction, &shader->mHandle);
        ++shader->mShareCount;
    }
}

}  // namespace ZOLT
