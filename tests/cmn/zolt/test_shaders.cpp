// Vertex and pixel shader objects on the null back end: created, shared,
// counted, released and re-created around a device reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/StateCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

// Drives shader objects through an opened device and context, and checks them from two sides: the
// library's own linked lists, walked from First() through mpNext, and the device's call log and
// resource counts. The fixture records the vertex shaders present after the open as a baseline and
// clears the log, so a test sees its own calls. Shaders made through the Make helpers belong to
// mVertex and mPixel; TearDown frees what is still there and then expects the baseline again. A
// test that frees a shader itself must therefore take it out of its vector.
int SilentShaders(const char*, va_list) { return 0; }

using ZOLT::PixelShader;
using ZOLT::VertexShader;

const DWORD kDeclarationShaders[] = {0x20000000, 0x40020000, 0xFFFFFFFF};  // stream 0, one register, end
const DWORD kVertexFunction[] = {0xFFFE0101, 0x0000FFFF};           // vs.1.1, end
const DWORD kPixelFunction[] = {0xFFFF0101, 0x0000FFFF};            // ps.1.1, end
constexpr DWORD kFvfShaders = D3DFVF_XYZ | D3DFVF_NORMAL;

// Copies the list from newest to oldest, so membership and order can be checked with one
// comparison. The pointers are borrowed; an empty list gives an empty vector.
std::vector<VertexShader*> VertexList() {
    std::vector<VertexShader*> list;
    for (VertexShader* shader = VertexShader::First(); shader; shader = shader->mpNext) list.push_back(shader);
    return list;
}

std::vector<PixelShader*> PixelList() {
    std::vector<PixelShader*> list;
    for (PixelShader* shader = PixelShader::First(); shader; shader = shader->mpNext) list.push_back(shader);
    return list;
}

class ShaderTest : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    void SetUp() override {
        // The back end, its configuration and the print hook are set through free functions, not
        // on the fixture, so TearDown has to set them again for the tests that follow.
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ZOLT::SetPrintHook(&SilentShaders);
        mDevice = new ZOLT::Device();
        // A failed ASSERT in SetUp skips the test body, but gtest still runs TearDown; mDevice is
        // already set by then, so the shutdown there has an object to work on.
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        // The open prepared the built-in render methods: one programmable
        // vertex shader each, and fixed-function objects that own nothing.
        mBuiltInVertex = VertexList();
        // Taken from the device rather than from the list's size, because the list also holds
        // fixed-function objects, which have no shader on the device.
        mBuiltInCount = Counts().vertexShaders;
        EXPECT_EQ(mBuiltInCount, uint32_t(ZOLT::BuiltInRenderMethods::kCount));
        EXPECT_EQ(PixelShader::First(), nullptr);  // pixel shaders beyond the device are never made
        // Drops the calls made while opening, so the counts in the tests start at zero.
        D3D8_CallLog().Clear();
    }

    void TearDown() override {
        // The shaders go before Shutdown, because freeing one that owns a handle issues a delete
        // call on the device.
        for (VertexShader* shader : mVertex) Free(shader);
        for (PixelShader* shader : mPixel) Free(shader);
        // Comparing the whole list catches a shader left behind by the test as well as a built-in
        // one that was lost or moved.
        EXPECT_EQ(VertexList(), mBuiltInVertex);
        EXPECT_EQ(PixelShader::First(), nullptr);
        mDevice->Shutdown();
        delete mDevice;
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // How an effect gives its shaders back.
    template <typename T>
    static void Free(T* shader) {
        // Unlink needs the living object, so it comes first; the destructor then has to cope with
        // an object that is already off the list.
        shader->Unlink();
        delete shader;
    }

    // The fixture owns the result, so a test that stops at a failed ASSERT still has its shader
    // freed. A null function is allowed and gives a shader made from the declaration alone.
    VertexShader* MakeVertex(const DWORD* declaration, const DWORD* function) {
        mVertex.push_back(new VertexShader(declaration, function));
        return mVertex.back();
    }
    VertexShader* MakeFvf(DWORD fvf) {
        mVertex.push_back(new VertexShader(fvf));
        return mVertex.back();
    }
    PixelShader* MakePixel(const DWORD* function) {
        mPixel.push_back(new PixelShader(function));
        return mPixel.back();
    }
    // Gives up ownership without freeing. Needed before a test frees a shader itself, or TearDown
    // would free it a second time. The shader must be in the list: otherwise std::find returns
    // end(), which must not be erased.
    template <typename T>
    void Forget(std::vector<T*>& list, T* shader) {
        list.erase(std::find(list.begin(), list.end(), shader));
    }

    // Asks the device for what it really holds, independent of the library's lists. EXPECT is used
    // because ASSERT works only in functions that return void.
    static D3D8ResourceCounts Counts() {
        D3D8ResourceCounts counts;
        EXPECT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
        return counts;
    }

    // The list and count without the built-in methods' shaders (older, so
    // at the end of the list).
    std::vector<VertexShader*> OwnVertexList() const {
        std::vector<VertexShader*> list = VertexList();
        // New shaders enter at the front, so the built-in ones must form the tail, and the two
        // lists are compared from the back. The size test has to come first, or std::equal would
        // read past the start of a shorter list.
        if (list.size() < mBuiltInVertex.size() ||
            !std::equal(mBuiltInVertex.rbegin(), mBuiltInVertex.rend(), list.rbegin())) {
            ADD_FAILURE() << "the built-in methods' shaders changed";
            return list;
        }
        // Cuts off the tail just checked: with three shaders of the test's own in front, the first
        // three entries remain.
        list.resize(list.size() - mBuiltInVertex.size());
        return list;
    }
    uint32_t OwnVertexShaderCount() const { return Counts().vertexShaders - mBuiltInCount; }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    // Borrowed pointers, kept for comparison only; the fixture never frees them.
    std::vector<VertexShader*> mBuiltInVertex;
    uint32_t mBuiltInCount = 0;
    // Owned, in order of creation, which is the reverse of the order in the library's list.
    std::vector<VertexShader*> mVertex;
    std::vector<PixelShader*> mPixel;
};

TEST_F(ShaderTest, FixedFunctionObjectsShareCountsAndOwnNothing) {
    VertexShader* a = MakeFvf(kFvfShaders);
    // When b is made the list starts with other, then a, so finding the object to share with means
    // stepping past one that has a different code.
    VertexShader* other = MakeFvf(D3DFVF_XYZRHW);
    VertexShader* b = MakeFvf(kFvfShaders);
    EXPECT_EQ(a->mHandle, kFvfShaders);
    EXPECT_EQ(a->mFVF, 1);
    EXPECT_EQ(a->mShareCount, 2);  // b took a's count and raised it
    EXPECT_EQ(b->mShareCount, 1);
    EXPECT_EQ(other->mShareCount, 1);
    EXPECT_EQ(OwnVertexList(), (std::vector<VertexShader*>{b, other, a}));  // newest first

    // Here a stands between other and the built-in shaders, so unlinking it must join its two
    // neighbours.
    Forget(mVertex, a);
    Free(a);
    EXPECT_EQ(OwnVertexList(), (std::vector<VertexShader*>{b, other}));
    // The log has run since SetUp: three objects were made and one freed without a shader call,
    // because the handle is the FVF code itself.
    EXPECT_EQ(D3D8_CallLog().Count("DeleteVertexShader"), 0u);
    EXPECT_EQ(D3D8_CallLog().Count("CreateVertexShader"), 0u);
}

TEST_F(ShaderTest, ProgrammableVertexShadersRunInSoftwareWithoutHardwareShaders) {
    // The rest of the test holds only without hardware vertex processing, so it stops here if the
    // null device offers it.
    ASSERT_FALSE(ZOLT::UseHardwareVertexProcessing());
    VertexShader* shader = MakeVertex(kDeclarationShaders, kVertexFunction);
    EXPECT_EQ(shader->mFVF, 0);
    EXPECT_EQ(shader->mShareCount, 1);
    EXPECT_EQ(shader->mHandle & 1, 1u);  // a device handle, never an FVF code
    // Collects the changes of this one render state and ignores the others. The exact comparison
    // below means it was switched on once and that no switch back to 0 was logged.
    std::vector<std::string> switches;
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetRenderState"))
        if (call.args[0] == D3DRS_SOFTWAREVERTEXPROCESSING) switches.push_back(call.Text());
    EXPECT_EQ(switches,
              std::vector<std::string>{"SetRenderState(" + std::to_string(D3DRS_SOFTWAREVERTEXPROCESSING) + ",1)"});
    // The last logged argument is the usage: the shader must be created for software processing to
    // match the render state above.
    EXPECT_EQ(D3D8_CallLog().Texts("CreateVertexShader"),
              std::vector<std::string>{"CreateVertexShader(1,1," + std::to_string(D3DUSAGE_SOFTWAREPROCESSING) + ")"});
    EXPECT_EQ(OwnVertexShaderCount(), 1u);
    // It draws through the state cache.
    EXPECT_EQ(ZOLT::DeviceStateCache::SetVertexShader(shader), D3D_OK);

    // Saved now, because the expected text is built after the object is gone.
    const DWORD handle = shader->mHandle;
    Forget(mVertex, shader);
    Free(shader);
    EXPECT_EQ(D3D8_CallLog().Texts("DeleteVertexShader"),
              std::vector<std::string>{"DeleteVertexShader(" + std::to_string(handle) + ")"});
    EXPECT_EQ(OwnVertexShaderCount(), 0u);
}

TEST_F(ShaderTest, PixelShadersWithoutAFunctionAreNotLinked) {
    PixelShader* none = MakePixel(nullptr);
    EXPECT_EQ(none->mHandle, 0u);
    EXPECT_EQ(none->mShareCount, 1);
    EXPECT_EQ(PixelShader::First(), nullptr);
    // Made after the object without a function, so a list of exactly one entry shows that the
    // other stays out even once the list is in use.
    PixelShader* real = MakePixel(kPixelFunction);
    EXPECT_NE(real->mHandle, 0u);
    EXPECT_EQ(PixelList(), std::vector<PixelShader*>{real});
    EXPECT_EQ(Counts().pixelShaders, 1u);

    // Free calls Unlink on an object that was never linked; this must leave the list, which now
    // holds real, as it was.
    Forget(mPixel, none);
    Free(none);  // deletes nothing on the device
    EXPECT_EQ(D3D8_CallLog().Count("DeletePixelShader"), 0u);
    const DWORD handle = real->mHandle;
    Forget(mPixel, real);
    Free(real);
    EXPECT_EQ(D3D8_CallLog().Texts("DeletePixelShader"),
              std::vector<std::string>{"DeletePixelShader(" + std::to_string(handle) + ")"});
    EXPECT_EQ(Counts().pixelShaders, 0u);
}

TEST_F(ShaderTest, AResetReleasesAndRecreatesEveryShader) {
    VertexShader* programmable = MakeVertex(kDeclarationShaders, kVertexFunction);
    // With a null function the shader still gets a handle from the device, as the ASSERT below
    // requires, and so counts as a device shader until the reset.
    VertexShader* declarationOnly = MakeVertex(kDeclarationShaders, nullptr);
    VertexShader* fixed = MakeFvf(kFvfShaders);
    PixelShader* pixelA = MakePixel(kPixelFunction);
    PixelShader* pixelB = MakePixel(kPixelFunction);
    ASSERT_NE(declarationOnly->mHandle, 0u);
    const DWORD oldVertex = programmable->mHandle;
    const DWORD oldPixel[] = {pixelA->mHandle, pixelB->mHandle};
    // Two rather than three: the fixed-function object has no shader on the device.
    EXPECT_EQ(OwnVertexShaderCount(), 2u);
    EXPECT_EQ(Counts().pixelShaders, 2u);

    ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 1, true), D3D_OK);
    // Cleared after the simulated loss, so the log covers just the recovery, in which
    // HandleDeviceLost releases, resets and re-creates in one call.
    D3D8_CallLog().Clear();
    mContext->HandleDeviceLost();
    ASSERT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);

    // Released before the reset, re-created after it with new handles the device knows.
    EXPECT_EQ(D3D8_CallLog().Count("DeleteVertexShader"), 2u + mBuiltInCount);  // with the built-in methods' own
    EXPECT_EQ(D3D8_CallLog().Count("DeletePixelShader"), 2u);
    EXPECT_NE(programmable->mHandle, 0u);
    EXPECT_NE(programmable->mHandle, oldVertex);
    EXPECT_EQ(programmable->mShareCount, 1);
    EXPECT_EQ(declarationOnly->mHandle, 0u);  // nothing to re-create it from
    EXPECT_EQ(fixed->mHandle, kFvfShaders);
    for (int i = 0; i < 2; ++i) {
        PixelShader* pixel = i == 0 ? pixelA : pixelB;
        EXPECT_NE(pixel->mHandle, 0u);
        EXPECT_NE(pixel->mHandle, oldPixel[i]);
        EXPECT_EQ(pixel->mShareCount, 1);
        EXPECT_EQ(ZOLT::GetD3DDevice()->SetPixelShader(pixel->mHandle), D3D_OK);
    }
    EXPECT_EQ(ZOLT::GetD3DDevice()->SetVertexShader(programmable->mHandle), D3D_OK);
    // Down from two to one, because the shader with only a declaration did not come back.
    EXPECT_EQ(OwnVertexShaderCount(), 1u);
    EXPECT_EQ(Counts().pixelShaders, 2u);
    EXPECT_EQ(ZOLT::DeviceStateCache::GetPixelShader(), 0u);  // caches forgotten after the reset

    // Giving them back after the reset deletes exactly the live handles.
    D3D8_CallLog().Clear();
    for (VertexShader* shader : mVertex) Free(shader);
    for (PixelShader* shader : mPixel) Free(shader);
    // The shaders are already freed; emptying the vectors keeps TearDown from freeing them again.
    mVertex.clear();
    mPixel.clear();
    // Two of the objects own nothing on the device now, one with handle 0 and one with an FVF
    // code. A delete call for the first would show up here as a zero argument.
    for (const D3D8Call& call : D3D8_CallLog().Calls()) {
        if (call.Is("DeleteVertexShader") || call.Is("DeletePixelShader")) {
            EXPECT_NE(call.args[0], 0u) << call.Text();
        }
    }
    EXPECT_EQ(OwnVertexShaderCount(), 0u);
    EXPECT_EQ(Counts().pixelShaders, 0u);
}

TEST_F(ShaderTest, AnObjectFreedWithoutUnlinkLeavesTheList) {
    VertexShader* first = MakeVertex(kDeclarationShaders, kVertexFunction);
    VertexShader* second = MakeFvf(kFvfShaders);
    // Being the newest, second is the head of the list, so its destructor must move First() on to
    // the next entry; otherwise VertexList would walk into freed memory.
    Forget(mVertex, second);
    delete second;
    EXPECT_EQ(OwnVertexList(), std::vector<VertexShader*>{first});
    PixelShader* pixel = MakePixel(kPixelFunction);
    Forget(mPixel, pixel);
    // The only pixel shader in the list: the destructor alone must leave the list empty and
    // release the device's shader too.
    delete pixel;
    EXPECT_EQ(PixelShader::First(), nullptr);
    EXPECT_EQ(Counts().pixelShaders, 0u);
}

}  // namespace
