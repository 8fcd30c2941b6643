// The screen-region visibility effect: measures how much of a small square of
// the screen shows only the far background (alpha marks it in the back
// buffer), shrinks that square to a few texels on the card, and adds a
// texture over the whole screen tinted by the average.
#include <algorithm>
#include <cstring>
#include <new>

#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/print.h"

namespace {

using ZOLT::DrawArray;
using ZOLT::GeoPrim;
using ZOLT::GeoPrimState;
using ZOLT::RenderMethod;

struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
struct TexturedVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ColourVertex) == 16 && sizeof(TexturedVertex) == 24, "the built-in methods' vertex sizes");

// The four draws: the square's alpha cleared everywhere, then set where
// nothing nearer hides it; a halving step; the texture over the screen.
enum { kHide, kReveal, kHalve, kOverlay, kDraws };

struct EffectDraw {
    DrawArray* array;
    GeoPrim* primitive;
    size_t primitiveSize;
    RenderMethod* method;
};

// A quad is two triangles of their own vertices: a draw array gives the
// same count to vertices and indices.
constexpr uint32_t kQuadVertices = 6;
constexpr int kSmallest = 3;  // halving stops before a side this short

// Library globals: primitives hold 32-bit addresses of what they draw, and
// statics lie below 4 GiB.
struct Effect {
    EffectDraw draws[kDraws];
    TextureRenderContext* targets[2];
    ZOLT::Viewport* targetViewports[2];
    ZOLT::Viewport* screenViewport;
    RenderContext* owner;
    float halfWidth, halfHeight, width, height;
    bool sized;
};
Effect gEffect;
ColourVertex gColourQuad[kQuadVertices];
TexturedVertex gTexturedQuad[kQuadVertices];
uint16_t gQuadIndices[kQuadVertices] = {0, 1, 2, 3, 4, 5};
GeoPrimState gStates[kDraws];

// Corners in the order of the two triangles.
constexpr int kCornerX[kQuadVertices] = {0, 1, 1, 0, 1, 0};
constexpr int kCornerY[kQuadVertices] = {0, 0, 1, 0, 1, 1};

// Pixel rectangle [x0, x1) x [y0, y1): pixel centres sit on whole numbers.
void ColourQuad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    for (uint32_t i = 0; i < kQuadVertices; ++i)
        gColourQuad[i] = {(kCornerX[i] ? x1 : x0) - 0.5f, (kCornerY[i] ? y1 : y0) - 0.5f, z, colour};
}
void TexturedQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
    for (uint32_t i = 0; i < kQuadVertices; ++i)
        gTexturedQuad[i] = {(kCornerX[i] ? x1 : x0) - 0.5f, (kCornerY[i] ? y1 : y0) - 0.5f, -0.5f, colour,
                            float(kCornerX[i]), float(kCornerY[i])};
}

void InitStates() {
    for (GeoPrimState& s : gStates) {
        s = GeoPrimState();
        s.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
        s.SetShading(ZOLT::S_GOURAUD);
        s.SetCullEnable(0);
        s.SetAlphaTestEnable(0);
        s.SetAlphaBlendMode(ZOLT::ABM_OFF);
        s.SetDepthTestMethod(ZOLT::CMP_ALWAYS);
        s.SetZWritesEnable(0);
        s.SetTextureEnable(0);
    }
    // Only where the scene left the far background does the quad pass.
    gStates[kReveal].SetDepthTestMethod(ZOLT::CMP_LEQUAL);
    gStates[kReveal].SetZWritesEnable(1);
    gStates[kHalve].SetTextureEnable(1);
    gStates[kOverlay].SetTextureEnable(1);
    gStates[kOverlay].SetAlphaBlendMode(ZOLT::ABM_CUSTOM);
    gStates[kOverlay].SetAlphaBlend(ZOLT::PCBF_ONE, ZOLT::PCBF_ONE, ZOLT::PCBO_ADD);
}

bool MakeDraw(EffectDraw* d, RenderMethod& parent, bool textured, GeoPrimState* state) {
    void* block = ZOLT::Alloc(sizeof(RenderMethod), "ZOLT::Rendermethod new");
    if (!block) return false;
    d->method = new (block) RenderMethod(parent);
    const uint32_t count = d->method->GetParameterCount();
    d->primitiveSize = GeoPrim::SizeFor(count);
    d->primitive = static_cast<GeoPrim*>(ZOLT::Alloc(d->primitiveSize, "ZOLT::GeoPrim new"));
    if (!d->primitive) return false;
    std::memset(static_cast<void*>(d->primitive), 0, d->primitiveSize);
    d->primitive->mpRenderMethod = d->method;
    d->array = new DrawArray;
    if (!d->array || !d->array->SetGeoPrim(d->primitive)) return false;
    DrawArray& a = *d->array;
    a.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    a.SetCountParameter("Parameters");
    a.Begin();
    if (textured) {
        a.SetParameter("MyMatrix", &ZOLT::ViewPort::gpModelViewProjectionMatrix, 0);
        a.SetParameter("InterleavedVertices", gTexturedQuad, sizeof(TexturedVertex));
    } else {
        a.SetParameter("WVP", &ZOLT::ViewPort::gpModelViewProjectionMatrix, 0);
        a.SetParameter("ModelMatrix", &ZOLT::ViewPort::gpModelMatrix, 0);
        a.SetParameter("ViewMatrix", &ZOLT::ViewPort::gpViewMatrix, 0);
        a.SetParameter("ProjectionMatrix", &ZOLT::ViewPort::gpProjectionMatrix, 0);
        a.SetParameter("InterleavedVertices", gColourQuad, sizeof(ColourVertex));
    }
    a.SetParameter("Indices", gQuadIndices, sizeof(uint16_t));
    a.SetParameter("State", state, 0);
    a.End();
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    a.SetModelMatrix(&identity);
    return true;
}

void FreeDraw(EffectDraw* d) {
    delete d->array;
    if (d->primitive) ZOLT::Free(d->primitive, d->primitiveSize);
    if (d->method) {
        d->method->~RenderMethod();
        ZOLT::Free(d->method, sizeof(RenderMethod));
    }
    *d = {};
}

// The vertices change between draws: a fresh edit keeps the draw from
// counting them as already uploaded.
void Draw(int which, ZOLT::TAR* texture = nullptr) {
    DrawArray& a = *gEffect.draws[which].array;
    a.Begin();
    if (texture) a.SetParameter("Texture", texture, 48);
    a.End();
    a.Draw(kQuadVertices);
}

bool Ready() { return gEffect.owner != nullptr; }

}  // namespace

bool RenderContext::CreateVisibilityEffect() {
    if (!ZOLT::GetDevice()) {
        ASSERT_failed("rendercontext", __LINE__, "pDevice");
        return false;
    }
    if (Ready()) DestroyVisibilityEffect();
    gEffect = {};
    InitStates();
    namespace BuiltIn = ZOLT::BuiltInRenderMethods;
    bool made = true;
    for (int i = 0; i < kDraws && made; ++i) {
        const bool textured = i == kHalve || i == kOverlay;
        made = MakeDraw(&gEffect.draws[i], textured ? BuiltIn::Textured() : BuiltIn::Untextured(), textured,
                        &gStates[i]);
    }
    for (int i = 0; i < 2 && made; ++i) {
        gEffect.targets[i] = mDevice->CreateTextureRenderContext();
        gEffect.targetViewports[i] = gEffect.targets[i] ? gEffect.targets[i]->CreateViewport() : nullptr;
        made = gEffect.targetViewports[i] != nullptr;
    }
    if (made) gEffect.screenViewport = CreateViewport();
    gEffect.owner = this;
    if (!made || !gEffect.screenViewport) {
        ZOLT::Report(0, "ERROR: RenderContext::CreateVisibilityEffect - out of memory.\n");
        DestroyVisibilityEffect();
        return false;
    }
    return true;
}

void RenderContext::DestroyVisibilityEffect() {
    if (!ZOLT::GetDevice()) {
        ASSERT_failed("rendercontext", __LINE__, "pDevice");
        return;
    }
    if (gEffect.owner != this) return;
    DestroyViewport(gEffect.screenViewport);
    for (int i = 1; i >= 0; --i) {
        if (!gEffect.targets[i]) continue;
        gEffect.targets[i]->DestroyViewport(gEffect.targetViewports[i]);
        mDevice->DestroyTextureRenderContext(gEffect.targets[i]);
    }
    for (int i = kDraws - 1; i >= 0; --i) FreeDraw(&gEffect.draws[i]);
    gEffect = {};
}

ZOLT::TAR* RenderContext::CopyBackBufferRegion(int left, int top, int width, int height) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    if (!device || width <= 0 || height <= 0) return nullptr;
    // Only what lies on the screen is copied; the texture keeps the size asked for.
    RECT source = {std::max(left, 0), std::max(top, 0), std::min(left + width, mWidth), std::min(top + height, mHeight)};
    if (source.right <= source.left || source.bottom <= source.top) return nullptr;
    ZOLT::TAR* tar = ZOLT::CreateTAR(width, height, 32);
    if (!tar || !tar->GetTexture()) {
        ZOLT::DestroyTAR(tar);
        return nullptr;
    }
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* level = nullptr;
    HRESULT hr = device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (SUCCEEDED(hr)) hr = tar->GetTexture()->GetSurfaceLevel(0, &level);
    const POINT at = {source.left - left, source.top - top};
    if (SUCCEEDED(hr)) hr = device->CopyRects(back, &source, 1, level, &at);
    if (level) level->Release();
    if (back) back->Release();
    if (FAILED(hr)) {
        ZOLT::DestroyTAR(tar);
        return nullptr;
    }
    return tar;
}

void RenderContext::DrawVisibilityEffect(ZOLT::TAR* texture, int x, int y, float quadSize, float sampleSize) {
    if (gEffect.owner != this || !texture || mActualColourDepth != 32 || mDisplayMode != MODE_FULLSCREEN) return;
    // The marks live in the back buffer's alpha: without an alpha channel
    // there is nothing to measure (and the copy into a texture with alpha
    // would be refused).
    if (mBackBufferFormat != D3DFMT_A8R8G8B8) return;
    if (!gEffect.sized) {
        GetResolution(&gEffect.width, &gEffect.height);
        gEffect.halfWidth = gEffect.width / 2.0f;
        gEffect.halfHeight = gEffect.height / 2.0f;
        gEffect.sized = true;
    }
    // The sample square must lie on the screen (NaN fails the test too).
    if (!(sampleSize >= 1.0f && sampleSize <= gEffect.width && sampleSize <= gEffect.height)) return;
    const int size = static_cast<int>(sampleSize);
    const int left = x - size / 2, top = y - size / 2;
    if (left < 0 || top < 0 || float(left + size) > gEffect.width || float(top + size) > gEffect.height) return;

    // Alpha 255 where the quad, at the far plane, is not hidden by the scene.
    ZOLT::Viewport* screen = gEffect.screenViewport;
    screen->SetViewport(0, 0, gEffect.width, gEffect.height, 1.0f, 1.0f);  // every depth drawn is the far plane
    screen->SetScreenOrthographic(0.0f, 1.0f);
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    screen->SetViewMatrix(&identity);
    const uint32_t colourWrites = GetColourWriteEnable();
    screen->Begin();
    SetColourWriteEnable(D3DCOLORWRITEENABLE_ALPHA);
    const float h = quadSize / 2.0f;
    ColourQuad(float(x) - h, float(y) - h, float(x) + h, float(y) + h, -0.5f, 0x00000000u);
    Draw(kHide);
    ColourQuad(float(x) - h, float(y) - h, float(x) + h, float(y) + h, -0.5f, 0xFF000000u);
    Draw(kReveal);
    ZOLT::TAR* sample = CopyBackBufferRegion(left, top, size, size);
    SetColourWriteEnable(colourWrites);
    screen->End();
    if (!sample) return;

    // Halve on the card until the next step would be 3 texels or fewer.
    ZOLT::TAR* source = sample;
    int side = size;
    for (int step = 0; side / 2 > kSmallest; ++step) {
        const int half = side / 2;
        ZOLT::TAR* target = ZOLT::CreateRenderTargetTAR(half, half, 32);
        if (!target) break;
        TextureRenderContext* context = gEffect.targets[step & 1];
        ZOLT::Viewport* viewport = gEffect.targetViewports[step & 1];
        context->SetRenderTarget(target, nullptr);
        viewport->SetViewport(0, 0, float(half), float(half), 0.0f, 1.0f);
        viewport->SetScreenOrthographic(0.0f, 1.0f);
        viewport->SetViewMatrix(&identity);
        context->BeginFrame();
        viewport->Begin();
        TexturedQuad(0.0f, 0.0f, float(half), float(half), 0xFFFFFFFFu);
        Draw(kHalve, source);
        viewport->End();
        context->EndFrame();
        ZOLT::DestroyTAR(source);
        source = target;
        side = half;
    }

    // The average alpha of what is left (4 x 4 texels for the usual sizes).
    const size_t bytes = size_t(side) * size_t(side) * 4;
    auto* pixels = static_cast<uint8_t*>(ZOLT::Alloc(bytes, "Final Image Buffer"));
    // A lost device lets copies and locks succeed with nothing in them: its
    // state is asked for after the read.
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    const bool read = pixels && SUCCEEDED(source->ReadTexture(pixels, bytes)) && device &&
                      device->TestCooperativeLevel() == D3D_OK;
    uint32_t sum = 0;
    if (read)
        for (size_t i = 3; i < bytes; i += 4) sum += pixels[i];
    if (pixels) ZOLT::Free(pixels, bytes);
    ZOLT::DestroyTAR(source);
    if (!read) return;
    const uint32_t level = sum / uint32_t(side * side);
    const uint32_t tint = level * 0x01010101u;

    screen->Begin();
    TexturedQuad(0.0f, 0.0f, gEffect.width, gEffect.height, tint);
    Draw(kOverlay, texture);
    screen->End();
}
