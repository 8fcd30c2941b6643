// End to end on the gl back end, headless: a context opened by the library
// draws a lit, fogged, indexed mesh and a pre-transformed triangle through the
// state caches and the buffer manager; the picture read back matches one
// computed here from the lighting and fog equations, before and after a lost
// device is reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/StateCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/d3d8/d3dx8.h"

#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/Frame.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Silent(const char*, va_list) { return 0; }

constexpr int kSize = 64;

struct Rgb {
    float r, g, b;
};

struct LitVertex {
    float x, y, z, nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Corners bottom-left, top-left, top-right, bottom-right of a rectangle facing +z.
void Quad(std::vector<LitVertex>& out, float x0, float y0, float x1, float y1, float z) {
    out.push_back({x0, y0, z, 0, 0, 1});
    out.push_back({x0, y1, z, 0, 0, 1});
    out.push_back({x1, y1, z, 0, 0, 1});
    out.push_back({x1, y0, z, 0, 0, 1});
}

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The scene: camera at the origin looking down -z (90 degree field of view).
// A rectangle 2 units away covers screen columns and rows 16 to 32 x 16 to 48,
// one 4 units away columns 32 to 48; a pre-transformed triangle sits in the
// top-left corner. Vertex 0 is skipped through the base vertex index.
const float kFogStart = -1.0f, kFogEnd = -5.0f;
const uint32_t kClear = 0xFF204060;
const uint32_t kTriangleColour = 0xFFE0C040;
const float kAmbient = 0.5f * (0x20 / 255.0f), kNDotL = 0.8f;

std::vector<LitVertex> MeshVertices() {
    std::vector<LitVertex> vertices = {{9, 9, 9, 0, 0, 1}};
    Quad(vertices, -1, -1, 0, 1, -2);
    Quad(vertices, 0, -2, 2, 2, -4);
    return vertices;
}
const uint16_t kMeshIndices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
const ScreenVertex kTriangle[3] = {{2, 2, 0.1f, 1, kTriangleColour},
                                   {14, 2, 0.1f, 1, kTriangleColour},
                                   {2, 14, 0.1f, 1, kTriangleColour}};

Rgb Unpack(uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f};
}

// Expected colour of a pixel; false for pixels on an edge, which are not compared.
bool Expected(int column, int row, Rgb* out) {
    const float x = column + 0.5f, y = row + 0.5f;
    auto near = [](float a, float b) { return std::fabs(a - b) < 1.0f; };
    // The triangle: x > 2, y > 2, x + y < 16.
    if (x > 2 && y > 2 && x + y < 16) {
        if (near(x, 2) || near(y, 2) || std::fabs(x + y - 16) < 1.5f) return false;
        *out = Unpack(kTriangleColour);
        return true;
    }
    if (near(x, 2) || near(y, 2) || std::fabs(x + y - 16) < 1.5f) return false;
    auto fogged = [](float z) {
        const Rgb lit = {kAmbient + 0.6f * kNDotL, kAmbient + 0.4f * kNDotL, kAmbient + 0.2f * kNDotL};
        const float f = (kFogEnd - z) / (kFogEnd - kFogStart);
        return Rgb{f * lit.r, f * lit.g, f * lit.b + (1 - f)};  // fog colour blue
    };
    const bool inRows = y > 16 && y < 48;
    const bool onRowEdge = near(y, 16) || near(y, 48);
    if (inRows && x > 16 && x < 48) {
        if (onRowEdge || near(x, 16) || near(x, 32) || near(x, 48)) return false;
        *out = fogged(x < 32 ? -2.0f : -4.0f);
        return true;
    }
    if (onRowEdge && x > 15 && x < 49) return false;
    if ((near(x, 16) || near(x, 48)) && y > 15 && y < 49) return false;
    *out = Unpack(kClear);
    return true;
}

class DrawGl : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::SetPrintHook(&Silent);
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(kSize, kSize, &mDevice, &mContext));
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
    }

    void TearDown() override {
        gltest::CloseDevice(&mDevice);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
    }

    // The states a frame's render methods would set.
    static void SetSceneStates() {
        IDirect3DDevice8* device = ZOLT::GetD3DDevice();
        D3DXMATRIX projection, identity;
        D3DXMatrixPerspectiveFovRH(&projection, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
        std::memset(&identity, 0, sizeof identity);
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_WORLD, &identity);
        D3DLIGHT8 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.6f, 0.4f, 0.2f, 1.0f};
        light.Direction = {0.0f, -0.6f, -0.8f};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        device->LightEnable(1, FALSE);
        device->LightEnable(2, FALSE);
        D3DMATERIAL8 material = {};
        material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0x00202020);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGSTART, Bits(kFogStart));
        device->SetRenderState(D3DRS_FOGEND, Bits(kFogEnd));
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
        // Colour straight from the lit diffuse, no texture.
        ZOLT::TextureStageStates untextured;
        untextured.mStates[ZOLT::TextureStageStates::COLOROP][0] = D3DTOP_SELECTARG1;
        untextured.mStates[ZOLT::TextureStageStates::COLORARG1][0] = D3DTA_DIFFUSE;
        untextured.mStates[ZOLT::TextureStageStates::ALPHAOP][0] = D3DTOP_SELECTARG1;
        untextured.mStates[ZOLT::TextureStageStates::ALPHAARG1][0] = D3DTA_DIFFUSE;
        ZOLT::TextureStageStates::Apply(&untextured);
    }

    // One frame: the mesh from static buffers, the triangle from the dynamic one.
    void DrawFrame(ZOLT::VertexBuffer* mesh, ZOLT::IndexBuffer* indices, ZOLT::VertexBuffer* triangle) {
        IDirect3DDevice8* device = ZOLT::GetD3DDevice();
        mContext->BeginFrame();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        SetSceneStates();
        ZOLT::DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLELIST);
        ZOLT::DeviceStateCache::SetVertexShaderHandle(kLitFvf);
        ZOLT::DeviceStateCache::SetStreamSource(0, mesh);
        ZOLT::DeviceStateCache::SetIndices(indices);
        ZOLT::DeviceStateCache::SetBaseVertexIndex(1);
        ZOLT::DeviceStateCache::CommitIndices();
        EXPECT_EQ(ZOLT::DeviceStateCache::DrawIndexedPrimitive(0, 8, 0, 4), D3D_OK);

        // Dynamic data is written every frame.
        ASSERT_EQ(triangle->SetData(kTriangle, sizeof kTriangle), D3D_OK);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ZOLT::DeviceStateCache::SetVertexShaderHandle(kScreenFvf);
        ZOLT::DeviceStateCache::SetStreamSource(0, triangle);
        EXPECT_EQ(ZOLT::DeviceStateCache::DrawPrimitive(0, 1), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    std::vector<uint32_t> ReadBack() { return testsupport::ReadBackBuffer(mContext, kSize, kSize); }

    // Compares with the computed picture; returns the number of pixels compared.
    int ExpectPicture(const char* when) {
        const std::vector<uint32_t> pixels = ReadBack();
        EXPECT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize)) << when;
        if (pixels.size() != static_cast<size_t>(kSize * kSize)) return 0;
        int compared = 0, wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int column = 0; column < kSize; ++column) {
                Rgb want;
                if (!Expected(column, row, &want)) continue;
                ++compared;
                const uint32_t pixel = pixels[row * kSize + column];
                const int got[3] = {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                                    static_cast<int>(pixel & 0xFF)};
                const float wanted[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; ++c) {
                    const long expected = std::lround(std::min(1.0f, std::max(0.0f, wanted[c])) * 255.0f);
                    if (std::labs(got[c] - expected) > 3 && ++wrong <= 5)
                        ADD_FAILURE() << when << ": pixel (" << column << "," << row << ") channel " << c << " is "
                                      << got[c] << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << when;
        return compared;
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

TEST_F(DrawGl, DrawsThroughTheCachesAndSurvivesADeviceLoss) {
    const std::vector<LitVertex> vertices = MeshVertices();
    const uint32_t vertexBytes = static_cast<uint32_t>(vertices.size() * sizeof(LitVertex));
    ZOLT::VertexBuffer* mesh = ZOLT::BufferManager::CreateVertexBufferFromData(
        vertexBytes, sizeof(LitVertex), D3DUSAGE_WRITEONLY, kLitFvf, vertices.data(), ZOLT::PROCESSING_FIXED_FUNCTION);
    uint32_t base = 1;
    ZOLT::IndexBuffer* indices = ZOLT::BufferManager::CreateIndexBufferFromData(
        sizeof kMeshIndices, kMeshIndices, &base, ZOLT::PROCESSING_FIXED_FUNCTION);
    ZOLT::VertexBuffer* triangle = ZOLT::BufferManager::CreateVertexBuffer(
        sizeof kTriangle, sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kScreenFvf,
        ZOLT::PROCESSING_FIXED_FUNCTION);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(indices, nullptr);
    ASSERT_NE(triangle, nullptr);
    // Shader objects the effects would hold; they must come back too.
    const DWORD pixelFunction[] = {0xFFFF0101, 0x0000FFFF};
    auto* pixel = new ZOLT::PixelShader(pixelFunction);
    auto* fixed = new ZOLT::VertexShader(kLitFvf);

    DrawFrame(mesh, indices, triangle);
    EXPECT_GT(ExpectPicture("first frame"), kSize * kSize / 2);
    mContext->EndFrame();

    // Lost at the next present; the context resets the device then.
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    D3D8DataStats before;
    ASSERT_EQ(D3D8_GetDataStats(device, &before), D3D_OK);
    const DWORD oldPixel = pixel->mHandle;
    ASSERT_EQ(D3D8_SimulateDeviceLoss(device, 2, true), D3D_OK);
    mContext->BeginFrame();
    mContext->EndFrame();
    ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_NE(mesh->GetDeviceBuffer(), nullptr);
    // Made again and refilled from its source (an address compared with the
    // old one's would say nothing: the heap may hand the same block back).
    D3D8DataStats after;
    ASSERT_EQ(D3D8_GetDataStats(device, &after), D3D_OK);
    EXPECT_GE(after.bufferObjects - before.bufferObjects, 2u) << "the static mesh and its indices were not made again";
    EXPECT_GE(after.bufferBytes - before.bufferBytes, uint64_t(vertexBytes) + sizeof kMeshIndices);
    EXPECT_NE(indices->GetDeviceBuffer(), nullptr);
    EXPECT_NE(triangle->GetDeviceBuffer(), nullptr);
    EXPECT_NE(pixel->mHandle, 0u);
    EXPECT_NE(pixel->mHandle, oldPixel);
    EXPECT_EQ(fixed->mHandle, kLitFvf);
    D3D8ResourceCounts counts;
    ASSERT_EQ(D3D8_GetResourceCounts(device, &counts), D3D_OK);
    EXPECT_EQ(counts.vertexBuffers, 2u);
    EXPECT_EQ(counts.indexBuffers, 1u);
    EXPECT_EQ(counts.pixelShaders, 1u);

    // The static mesh refilled itself from its source; the same picture comes out.
    DrawFrame(mesh, indices, triangle);
    EXPECT_GT(ExpectPicture("after the reset"), kSize * kSize / 2);
    mContext->EndFrame();

    pixel->Unlink();
    delete pixel;
    fixed->Unlink();
    delete fixed;
}

TEST_F(DrawGl, UserPointerDrawsMatchBufferedOnes) {
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    mContext->BeginFrame();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device->BeginScene();
    SetSceneStates();
    const std::vector<LitVertex> vertices = MeshVertices();
    ZOLT::DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLELIST);
    ZOLT::DeviceStateCache::SetVertexShaderHandle(kLitFvf);
    // Indices relative to vertex 1, as the base vertex index gives the buffered draw.
    EXPECT_EQ(ZOLT::DeviceStateCache::DrawIndexedPrimitiveUP(0, 8, kMeshIndices, &vertices[1], 12, sizeof(LitVertex)),
              D3D_OK);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ZOLT::DeviceStateCache::SetVertexShaderHandle(kScreenFvf);
    EXPECT_EQ(ZOLT::DeviceStateCache::DrawPrimitiveUP(3, kTriangle, sizeof(ScreenVertex)), D3D_OK);
    device->EndScene();
    EXPECT_GT(ExpectPicture("user-pointer draws"), kSize * kSize / 2);
    mContext->EndFrame();
}

}  // namespace
