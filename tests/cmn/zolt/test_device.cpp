// Device start-up and shut-down against the null back end, the host hooks,
// the report level and the platform-version warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DeviceTestSeam.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "nixa/cpu.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

// Collects everything printed through CapturePrint. It only grows, so a test clears it before each
// text it wants to compare exactly.
std::string gPrinted;
// Returns the length vsnprintf computed, which the tests then expect back from Print and Report
// ("a-1" gives 3). Text past 1023 characters would be cut in gPrinted, though the returned length
// would still count it.
QRZ_PRINTF(1, 0) int CapturePrint(const char* format, va_list args) {
    char text[1024];
    int n = vsnprintf(text, sizeof text, format, args);
    gPrinted += text;
    return n;
}

// What was asked for at allocation, kept so that the size given at release can be compared with
// it.
struct Block {
    size_t size;
    std::string tag;
};
// Blocks handed out and not yet correctly returned; whatever is left after a shut-down is a leak.
std::map<void*, Block> gLive;
// Tags of all tracked allocations in call order. Releases do not remove them, so an empty list
// means the hook was not called.
std::vector<std::string> gTags;
int gBadFrees = 0;

// A null tag is recorded as an empty string, since a std::string cannot be built from a null
// pointer.
void* TrackAlloc(size_t size, const char* tag) {
    void* p = malloc(size);
    gLive[p] = {size, tag ? tag : ""};
    gTags.push_back(tag ? tag : "");
    return p;
}

// A release counts as bad when the block is unknown or its size differs from the one allocated;
// after a wrong size the record stays in gLive and shows up as a leak as well. A null pointer
// would also count as bad, which is how AllocationHooks checks that ZOLT::Free keeps null away
// from the hook.
void TrackFree(void* p, size_t size) {
    auto it = gLive.find(p);
    if (it == gLive.end() || it->second.size != size) {
        ++gBadFrees;
    } else {
        gLive.erase(it);
    }
    free(p);
}

// Each of these names must be found after Init and be gone after Shutdown.
const char* const kConstantNames[] = {
    "&ZOLT::RenderMethodConstants::gReflectionConstants", "&ZOLT::RenderMethodConstants::gSkinningConstants",
    "&ZOLT::RenderMethodConstants::gZeroOneTwoThree",     "&ZOLT::RenderMethodConstants::gShadowColour",
    "&ZOLT::RenderMethodConstants::gShadowProjectionMatrix", "&ZOLT::RenderMethodConstants::gEnvMapConstants",
    "&ZOLT::RenderMethodConstants::gScreenInfo",          "&ZOLT::RenderMethodConstants::gFogParameters",
};

// Puts the library's global state (hooks, report level, back end, remembered capabilities) into a
// known condition before each test and restores it afterwards, so the tests do not depend on their
// order.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // Both values are read before anything below changes them; TearDown puts them back.
        mSavedReportLevel = ZOLT::GetReportLevel();
        mSavedBackend = D3D8_GetBackend();
        gPrinted.clear();
        gLive.clear();
        gTags.clear();
        gBadFrees = 0;
        // The library's pools outlive the tests: whatever an earlier test left
        // in them goes back through the allocator that made it, before this
        // test counts its own allocations.
        ZOLT::GlobalSymbolPool().Release();
        ZOLT::TypeConstructorPool().Release();
        ZOLT::RuntimeAllocPool().Release();
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        D3D8_CallLog().Clear();
        // Capabilities remembered from an earlier test would hide whether this one probed:
        // InitFailsWithoutDirect3D expects GetDeviceCaps() to be null.
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(CapturePrint);
        ZOLT::SetReportLevel(10);
    }
    void TearDown() override {
        // Back to the default allocator, so that later allocations no longer reach the tracking
        // maps.
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(nullptr);
        ZOLT::SetDirect3DCreateHook(nullptr);
        ZOLT::SetReportLevel(mSavedReportLevel);
        ZOLT::ForgetDeviceCaps();
        D3D8_ResetNullConfig();
        D3D8_SetBackend(mSavedBackend);
    }

    int mSavedReportLevel = 0;
    D3D8Backend mSavedBackend = D3D8Backend::GL;
};

// Builds the complete expected warning. Only the running version varies, and the tests compare the
// whole text, so a change in wording or white space has to be made here too.
std::string Warning(const char* running) {
    return std::string("/// WARNING ///\n\tNIXA version 4.30 patch 0 to 5.1 patch 28 is needed.  You are running on "
                       "NIXA version ") +
           running + "\n\tThe version of NIXA you are using may be incompatible.\n\tProceed with Caution\n";
}

}  // namespace

// Every test gives the report level back as it found it, so it is the
// default here whichever test ran before.
TEST(DeviceReport, DefaultLevelIsTen) {
    // This is a plain TEST because the DeviceTest fixture sets level 10 itself and would hide a
    // wrong default.
    EXPECT_EQ(ZOLT::GetReportLevel(), 10);
    ZOLT::SetPrintHook(CapturePrint);
    gPrinted.clear();
    EXPECT_GT(ZOLT::Report(10, "ten %d", 10), 0);
    EXPECT_EQ(ZOLT::Report(11, "eleven"), 0);
    EXPECT_EQ(gPrinted, "ten 10");
    ZOLT::SetPrintHook(nullptr);
}

// A message is printed when its level is not above the report level, and negative values follow
// the same rule: at report level -1, level 0 is dropped and level -5 is printed. A dropped message
// returns 0, a printed one its length, 4 for "x=42".
TEST_F(DeviceTest, ReportLevels) {
    struct Case {
        int reportLevel, level;
        bool printed;
    } cases[] = {
        {10, 0, true}, {10, 10, true}, {10, 11, false}, {0, 0, true}, {0, 1, false}, {-1, 0, false}, {-1, -5, true},
    };
    for (const Case& c : cases) {
        gPrinted.clear();
        ZOLT::SetReportLevel(c.reportLevel);
        int n = ZOLT::Report(c.level, "x=%d", 42);
        SCOPED_TRACE(testing::Message() << "report level " << c.reportLevel << ", level " << c.level);
        EXPECT_EQ(gPrinted, c.printed ? "x=42" : "");
        EXPECT_EQ(n, c.printed ? 4 : 0);
    }
}

TEST_F(DeviceTest, PrintHooks) {
    EXPECT_EQ(ZOLT::Print("%s-%d", "a", 1), 3);
    EXPECT_EQ(gPrinted, "a-1");

    // Null restores standard output.
    ZOLT::SetPrintHook(nullptr);
    testing::internal::CaptureStdout();
    ZOLT::Print("to stdout %d\n", 7);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 7\n");
    // Still the earlier text: once the hook is removed, output no longer reaches it.
    EXPECT_EQ(gPrinted, "a-1");
}

TEST_F(DeviceTest, AllocationHooks) {
    // Without hooks: malloc and free (the sanitizer checks the pairing).
    void* plain = ZOLT::Alloc(24, "plain");
    ASSERT_NE(plain, nullptr);
    // Writing all 24 bytes lets the sanitizer notice a block that is too small.
    memset(plain, 1, 24);
    ZOLT::Free(plain, 24);
    EXPECT_TRUE(gTags.empty());

    // The plain block was released before this switch; a block has to go back through the same
    // pair of hooks that supplied it.
    testsupport::SetZoltHeap(TrackAlloc, TrackFree);
    void* p = ZOLT::Alloc(40, "RenderContext new");
    ASSERT_EQ(gTags.size(), 1u);
    EXPECT_EQ(gTags[0], "RenderContext new");
    // Looking up an unknown pointer with [] would insert a record of size 0, so this also fails if
    // Alloc returned something other than the hook's block.
    EXPECT_EQ(gLive[p].size, 40u);
    ZOLT::Free(p, 40);
    EXPECT_TRUE(gLive.empty());
    EXPECT_EQ(gBadFrees, 0);
    ZOLT::Free(nullptr, 12);  // nothing to give back
    EXPECT_EQ(gBadFrees, 0);
}

TEST_F(DeviceTest, VersionRange) {
    // The version number is major times 100 plus minor: 513 reads as 5.13, 501 as 5.1 and 430 as
    // 4.30. The running text is empty for accepted versions, which must print nothing. The 420
    // case expects the word "build" where the other refused ones expect "patch".
    struct Case {
        int version, patch;
        bool inRange;
        const char* running;
    } cases[] = {
        {501, 27, false, "5.1 patch 27"}, {501, 28, true, ""},           {430, 0, true, ""},
        {430, -1, false, "4.30 patch -1"}, {502, 0, false, "5.2 patch 0"}, {429, 9, false, "4.29 patch 9"},
        {513, 3, false, "5.13 patch 3"},  {450, 0, true, ""},            {420, 5, false, "4.20 build 5"},
    };
    for (const Case& c : cases) {
        gPrinted.clear();
        SYSVERSION v = {c.version, c.patch};
        SCOPED_TRACE(testing::Message() << c.version << " patch " << c.patch);
        EXPECT_EQ(ZOLT::CheckPlatformVersion(&v), c.inRange);
        EXPECT_EQ(gPrinted, c.inRange ? std::string() : Warning(c.running));
    }

    // The warning goes out at level 0: a negative report level silences it.
    gPrinted.clear();
    ZOLT::SetReportLevel(-1);
    SYSVERSION old = {400, 0};
    // The result does not depend on the report level: the version is still refused when the
    // warning is silenced.
    EXPECT_FALSE(ZOLT::CheckPlatformVersion(&old));
    EXPECT_EQ(gPrinted, "");
}

TEST_F(DeviceTest, ConstructionDefaults) {
    // Any non-null pointer will do here; the null check below then shows that constructing a
    // device cleared the current context.
    ZOLT::SetRenderContext(reinterpret_cast<RenderContext*>(&gPrinted));
    // Resets the processor information first, so a vendor string left by an earlier test cannot
    // satisfy the check below.
    CPU_reset();
    ZOLT::Device device;
    EXPECT_EQ(ZOLT::GetDevice(), &device);
    EXPECT_EQ(ZOLT::GetRenderContext(), nullptr);
    EXPECT_EQ(device.GetCurrentRenderContext(), nullptr);
    EXPECT_EQ(device.GetCurrentTextureRenderContext(), nullptr);
    EXPECT_NE(CPU_getinfo()->vendor[0], 0);  // processor detection ran

    EXPECT_EQ(device.GetDynamicVertexBufferSize(), 16384);
    EXPECT_EQ(device.GetDynamicIndexBufferSize(), 16384);
    EXPECT_EQ(device.GetVertexBufferCount(), 255);
    EXPECT_EQ(device.GetIndexBufferCount(), 255);
    EXPECT_EQ(device.GetFontBatchLimit(), 1024);
    EXPECT_FALSE(device.GetWindowedCapsPreference());
    EXPECT_EQ(device.RenderContextList(), nullptr);
    EXPECT_EQ(device.TextureRenderContextList(), nullptr);

    // The five numbers all differ, so a setter that wrote to another setting's field would show in
    // the getters.
    device.SetVertexBufferCount(7500);
    device.SetIndexBufferCount(7400);
    device.SetDynamicVertexBufferSize(1);
    device.SetDynamicIndexBufferSize(2);
    device.SetFontBatchLimit(3);
    device.PreferWindowedCaps();
    EXPECT_EQ(device.GetVertexBufferCount(), 7500);
    EXPECT_EQ(device.GetIndexBufferCount(), 7400);
    EXPECT_EQ(device.GetDynamicVertexBufferSize(), 1);
    EXPECT_EQ(device.GetDynamicIndexBufferSize(), 2);
    EXPECT_EQ(device.GetFontBatchLimit(), 3);
    EXPECT_TRUE(device.GetWindowedCapsPreference());

    // A second device becomes the current one.
    ZOLT::Device other;
    EXPECT_EQ(ZOLT::GetDevice(), &other);
    // The devices are locals about to be destroyed, so the global pointer must not keep referring
    // to one.
    ZOLT::SetDevice(nullptr);
}

TEST_F(DeviceTest, InitRegistersAndShutdownRemoves) {
    // The hooks go in before the device exists, so that everything Init allocates is tracked and
    // can be matched with its release in Shutdown.
    testsupport::SetZoltHeap(TrackAlloc, TrackFree);
    // Spoils the shared matrix on purpose; the comparison with a fresh identity below then proves
    // that Init sets it again.
    ZOLT::SharedIdentityMatrix().SetScale(3, 3, 3, 3);
    ZOLT::Device device;
    ZOLT::Device other;  // Init makes the initialised device current again
    ASSERT_TRUE(device.Init());
    EXPECT_EQ(ZOLT::GetDevice(), &device);

    // Direct3D 8 with SDK version 220, then the capability probe.
    ASSERT_NE(ZOLT::GetD3D(), nullptr);
    ASSERT_GE(D3D8_CallLog().Size(), 1u);
    EXPECT_EQ(D3D8_CallLog()[0].Text(), "Direct3DCreate8(220)");
    EXPECT_GE(D3D8_CallLog().Count("CreateDevice"), 1u);

    // This platform reports 5.13 patch 3: the warning is always printed.
    EXPECT_EQ(gPrinted, Warning("5.13 patch 3"));

    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    EXPECT_EQ(0, memcmp(ZOLT::SharedIdentityMatrix().m, identity.m, sizeof identity.m));

    // Constants by name, at the library's own blocks.
    int32_t found = 0;
    void* shadow = ZOLT::FindGlobalSymbol("&ZOLT::RenderMethodConstants::gShadowColour", &found);
    EXPECT_EQ(found, 1);
    // The symbol must resolve to the library's own array, not to a copy, so that code linked by
    // name sees the same values.
    EXPECT_EQ(shadow, static_cast<void*>(ZOLT::RenderMethodConstants::gShadowColour));
    const float* s = static_cast<const float*>(shadow);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 0.01f);
    const float* m = static_cast<const float*>(
        ZOLT::FindGlobalSymbol("&ZOLT::RenderMethodConstants::gShadowProjectionMatrix", &found));
    ASSERT_EQ(found, 1);
    EXPECT_EQ(0, memcmp(m, identity.m, sizeof identity.m));
    const float* env =
        static_cast<const float*>(ZOLT::FindGlobalSymbol("&ZOLT::RenderMethodConstants::gEnvMapConstants", &found));
    ASSERT_EQ(found, 1);
    EXPECT_EQ(env[1], 0.25f);
    EXPECT_EQ(env[3], 0.75f);
    for (const char* name : kConstantNames) {
        ZOLT::FindGlobalSymbol(name, &found);
        EXPECT_EQ(found, 1) << name;
    }
    ZOLT::FindGlobalSymbol("ZOLT::ViewPort::gpViewMatrix", &found);
    EXPECT_EQ(found, 1);

    // Symbol entries come through the host's allocator with the tag and size of the name.
    size_t entries = 0;
    for (const auto& kv : gLive) {
        if (kv.second.tag != "ZOLT::SymbolEntry") continue;
        ++entries;
        // The entry lies at the start of its block, and the block is 5 bytes longer than the name:
        // "Model" takes 10.
        EXPECT_EQ(kv.second.size, strlen(static_cast<const ZOLT::SymbolEntry*>(kv.first)->mName) + 5);
    }
    // A lower bound of 24, so registering further symbols does not break the test.
    EXPECT_GE(entries, 8u + 6u + 2u * 5u);

    ZOLT::TypePool& types = ZOLT::TypeConstructorPool();
    for (const char* type : {"ZOLT::TAR", "RenderMethod", "Model"}) {
        EXPECT_NE(types.FindConstructor(type), nullptr) << type;
        EXPECT_NE(types.FindDestructor(type), nullptr) << type;
    }
    ZOLT::TypePool& runtime = ZOLT::RuntimeAllocPool();
    for (const char* type : {"ZOLT::GeoPrimState", "ZOLT::TAR"}) {
        EXPECT_NE(runtime.FindConstructor(type), nullptr) << type;
    }
    // The two pools are separate: Model has a constructor in the type pool but none in the runtime
    // pool.
    EXPECT_EQ(runtime.FindConstructor("Model"), nullptr);

    // Contexts made by the factory are destroyed by the shut-down.
    RenderContext* context = device.CreateRenderContext();
    // Neither context is deleted by the test. Shutdown has to do it, and both pointers are dead
    // after that call.
    TextureRenderContext* texture = device.CreateTextureRenderContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(texture, nullptr);

    device.Shutdown();
    EXPECT_EQ(ZOLT::GetD3D(), nullptr);
    EXPECT_EQ(device.RenderContextList(), nullptr);
    EXPECT_EQ(device.TextureRenderContextList(), nullptr);
    for (const char* name : kConstantNames) {
        ZOLT::FindGlobalSymbol(name, &found);
        EXPECT_EQ(found, 0) << name;
    }
    EXPECT_EQ(ZOLT::GlobalSymbolPool().GetCount(), 0u);
    EXPECT_EQ(types.Constructors().GetCount(), 0u);
    EXPECT_EQ(runtime.Destructors().GetCount(), 0u);
    EXPECT_EQ(types.FindConstructor("ZOLT::TAR"), nullptr);
    // Everything goes back to the host, slot arrays too: the host's heap may
    // be gone before the pools' static destructors run.
    for (const auto& kv : gLive) ADD_FAILURE() << kv.second.tag << " still allocated";
    // Each tracked release named a live block and the size it was allocated with.
    EXPECT_EQ(gBadFrees, 0);
    ZOLT::SetDevice(nullptr);
}

TEST_F(DeviceTest, InitFailsWhenTheProbeCannotCreateADevice) {
    // Makes every CreateDevice call on the null back end fail, and with it the capability probe.
    // TearDown's config reset removes the override again.
    D3D8_NullConfig().createDevice = [](UINT, DWORD, const D3DPRESENT_PARAMETERS&) -> HRESULT {
        return D3DERR_NOTAVAILABLE;
    };
    ZOLT::Device device;
    EXPECT_FALSE(device.Init());
    // What was registered before the failure stays.
    int32_t found = 0;
    ZOLT::FindGlobalSymbol("&ZOLT::RenderMethodConstants::gFogParameters", &found);
    EXPECT_EQ(found, 1);
    EXPECT_NE(ZOLT::TypeConstructorPool().FindConstructor("Model"), nullptr);
    // Shutdown has to work after a failed Init too, and must still let go of the Direct3D object.
    device.Shutdown();
    EXPECT_EQ(ZOLT::GetD3D(), nullptr);
    ZOLT::SetDevice(nullptr);
}

// No Direct3D 8 object (no graphics driver): start-up fails before the probe.
int gDirect3DRequests = 0;
uint32_t gRequestedVersion = 0;
// Stands in for the creation of Direct3D: it records the request and returns null, as on a machine
// without a driver.
IDirect3D8* NoDirect3D(uint32_t sdkVersion) {
    ++gDirect3DRequests;
    gRequestedVersion = sdkVersion;
    return nullptr;
}

TEST_F(DeviceTest, InitFailsWithoutDirect3D) {
    // The counters are globals that the fixture does not reset.
    gDirect3DRequests = 0;
    gRequestedVersion = 0;
    ZOLT::SetDirect3DCreateHook(NoDirect3D);
    ZOLT::Device device;
    EXPECT_FALSE(device.Init());
    // Exactly one request: Init does not try again after a null result.
    EXPECT_EQ(gDirect3DRequests, 1);
    EXPECT_EQ(gRequestedVersion, 220u);
    EXPECT_EQ(ZOLT::GetD3D(), nullptr);
    EXPECT_EQ(ZOLT::GetDeviceCaps(), nullptr) << "no probe without Direct3D";
    EXPECT_EQ(D3D8_CallLog().Count("CreateDevice"), 0u);
    device.Shutdown();
    ZOLT::SetDevice(nullptr);

    // With the hook gone, the null back end starts as usual.
    ZOLT::SetDirect3DCreateHook(nullptr);
    // A new device shows that the earlier failure leaves nothing behind that would stop a later
    // start.
    ZOLT::Device working;
    EXPECT_TRUE(working.Init());
    EXPECT_NE(ZOLT::GetD3D(), nullptr);
    working.Shutdown();
    ZOLT::SetDevice(nullptr);
}
