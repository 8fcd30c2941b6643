// The render methods built into the library, on the null device (no shader
// versions): prepared at the first open, fixed-function technique chosen,
// and what their programs send when they draw. Also attribute tables.
#include <cstring>
#include <new>

#include "cmn/zolt/AttributeTable.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/Viewport.h"
#include "tests/cmn/zolt/RenderMethodSupport.h"

namespace {

using rmtest::CallsNamed;
using ZOLT::RenderMethod;
namespace BuiltIn = ZOLT::BuiltInRenderMethods;

// What each test expects of one built-in method. The technique count includes the shader technique
// at index 0, so a row with 3 leaves techniques 1 and 2 to run here. The parameter count also
// tells the single-matrix method (6) from those that take separate matrices.
struct MethodCase {
    const char* name;
    RenderMethod& (*method)();
    uint32_t parameters;
    int32_t techniques;
    bool textured;
    bool fog;
};
const MethodCase kMethods[] = {
    {"Textured", &BuiltIn::Textured, 6, 3, true, false},
    {"Untextured", &BuiltIn::Untextured, 8, 2, false, false},
    {"ImmediateUntextured", &BuiltIn::ImmediateUntextured, 9, 5, false, true},
    {"ImmediateTextured", &BuiltIn::ImmediateTextured, 10, 5, true, true},
};

// Distinct matrices: a translation whose x tells them apart.
ZOLT::Matrix4 Marked(float x) {
    ZOLT::Matrix4 m;
    // Indices 0, 5, 10 and 15 are the multiples of 5 below 16, which are the diagonal, so this
    // fills in the identity.
    for (int i = 0; i < 16; ++i) m.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Element 12 opens the fourth row, where Direct3D's row-vector matrices keep the x
    // translation. Marked(0) is therefore the plain identity.
    m.m[12] = x;
    return m;
}

// Opens the null device for each test and undoes two things the tests leave behind: writes to the
// view port's global matrices, and the copies made through Copy().
class BuiltInMethods : public rmtest::NullDevice {
protected:
    void SetUp() override {
        // Saved before the base class opens the device, so TearDown restores the values from
        // before both the open and the test body.
        mSaved[0] = ZOLT::ViewPort::gpModelViewProjectionMatrix;
        mSaved[1] = ZOLT::ViewPort::gpModelMatrix;
        mSaved[2] = ZOLT::ViewPort::gpViewMatrix;
        mSaved[3] = ZOLT::ViewPort::gpProjectionMatrix;
        NullDevice::SetUp();
    }
    void TearDown() override {
        // The copies must go while the device is still open, because they hold buffers created on
        // it. They were built by placement new in LowAlloc memory, so each needs an explicit
        // destructor call and then LowFree; a plain delete would not match.
        for (RenderMethod* copy : mCopies) {
            copy->~RenderMethod();
            testsupport::LowFree(copy);
        }
        mCopies.clear();
        NullDevice::TearDown();
        ZOLT::ViewPort::gpModelViewProjectionMatrix = mSaved[0];
        ZOLT::ViewPort::gpModelMatrix = mSaved[1];
        ZOLT::ViewPort::gpViewMatrix = mSaved[2];
        ZOLT::ViewPort::gpProjectionMatrix = mSaved[3];
    }

    // A primitive for the method, each parameter bound by its name: the
    // matrices get Marked(1..4), a triangle of three vertices and indices.
    ZOLT::GeoPrim* TrianglePrimitive(RenderMethod* method, bool textured) {
        std::vector<ZOLT::GeoPrimParam> params;
        // Bytes per vertex. The zeroed buffer below comes to 3 * 24 = 72 bytes for a textured
        // method and 3 * 16 = 48 for an untextured one.
        const uint32_t stride = textured ? 24 : 16;
        // Parameters are matched to the method by position, so each pass must push exactly one
        // entry. That is why names with nothing to bind still get NoParam(): skipping one would
        // shift all the later parameters.
        for (uint32_t i = 0; i < method->GetParameterCount(); ++i) {
            const std::string name = method->mpParameterNames.get()[i].get();
            auto matrix = [&](float x) {
                const ZOLT::Matrix4 m = Marked(x);
                // The sixteen floats count as one element, a whole matrix, whereas the vertices
                // and indices below are passed with a count of 3.
                return Param(std::vector<float>(m.m, m.m + 16), 1);
            };
            if (name == "Parameters") params.push_back(DrawParam(3, 3, 1));
            else if (name == "WVP" || name == "MyMatrix") params.push_back(matrix(1));
            else if (name == "ModelMatrix") params.push_back(matrix(2));
            else if (name == "ViewMatrix") params.push_back(matrix(3));
            else if (name == "ProjectionMatrix") params.push_back(matrix(4));
            else if (name == "FogParams") params.push_back(Param(std::vector<float>{0, 0, 0, 0.5f}, 1));
            else if (name == "InterleavedVertices") params.push_back(Param(std::vector<uint8_t>(3 * stride, 0), 3));
            else if (name == "Indices") params.push_back(Param(std::vector<uint16_t>{0, 1, 2}, 3));
            else params.push_back(NoParam());  // state and texture: none
        }
        return Primitive(method, params);
    }

    static bool TransformIs(D3DTRANSFORMSTATETYPE which, const ZOLT::Matrix4& expected) {
        // Zeroed first, so if GetTransform fails the comparison fails too: the matrices expected
        // here all have ones on the diagonal. The state is read back from the device, which shows
        // the value that arrived and not just that a call was made.
        D3DMATRIX m = {};
        EXPECT_EQ(ZOLT::GetD3DDevice()->GetTransform(which, &m), D3D_OK);
        return std::memcmp(&m, expected.m, sizeof m) == 0;
    }

    // Drawing goes through copies, as the library's users draw: each copy
    // owns the buffers its draws make and gives them back when it goes.
    RenderMethod* Copy(RenderMethod& parent) {
        auto* copy = new (testsupport::LowAlloc(sizeof(RenderMethod))) RenderMethod(parent);
        // Recorded at once, so TearDown frees the copy even when an ASSERT leaves the test early.
        mCopies.push_back(copy);
        return copy;
    }

    ZOLT::Matrix4 mSaved[4];
    std::vector<RenderMethod*> mCopies;
};

TEST_F(BuiltInMethods, EveryMethodIsPreparedAtOpenAndRunsItsFirstFixedFunctionTechnique) {
    for (const MethodCase& c : kMethods) {
        RenderMethod& m = c.method();
        // A method that failed to prepare ends the test here, with the collected report lines in
        // the message, since the checks below would go through a missing effect or program.
        ASSERT_TRUE(m.IsConstructed()) << c.name << ::testing::PrintToString(reports.lines());
        EXPECT_EQ(m.mBuiltIn, 1u) << c.name;
        EXPECT_EQ(m.GetParameterCount(), c.parameters) << c.name;
        ZOLT::ETTObject* effect = m.GetEffect();
        ASSERT_NE(effect, nullptr) << c.name;
        EXPECT_EQ(effect->GetTechniqueCount(), uint32_t(c.techniques)) << c.name;
        // The two counts differ: GetTechniqueCount gives 2, 3 or 5 depending on the method, while
        // this one is 1 for each of them. Slot 0, queried below, is that single entry, and it
        // holds technique index 1.
        EXPECT_EQ(effect->GetNumTechniques(), 1) << c.name;
        // No pixel shaders here: the shader technique is refused, never chosen.
        EXPECT_FALSE(effect->IsTechniqueValid(0)) << c.name;
        for (int32_t t = 1; t < c.techniques; ++t) EXPECT_TRUE(effect->IsTechniqueValid(t)) << c.name << t;
        EXPECT_EQ(effect->GetTechnique(0), 1) << c.name;
        const uint32_t* program = m.GetProgram(0);
        ASSERT_NE(program, nullptr) << c.name;
        EXPECT_EQ(program[0], ZOLT::Pcode::Word(ZOLT::Pcode::TECHNIQUE_HEADER, 3)) << c.name;
        EXPECT_EQ(program[1], 1u) << c.name;  // fixed-function processing
    }
}

TEST_F(BuiltInMethods, CloseReleasesThemAndTheNextOpenPreparesThemAgain) {
    // The methods are reached through references that outlive the device, so they can still be
    // queried after it is deleted. They must then report themselves as not constructed and without
    // an effect, rather than keep pointers into the closed device.
    mDevice->Shutdown();
    delete mDevice;
    mDevice = nullptr;
    for (const MethodCase& c : kMethods) {
        EXPECT_FALSE(c.method().IsConstructed()) << c.name;
        EXPECT_EQ(c.method().GetEffect(), nullptr) << c.name;
    }
    OpenDevice();
    for (const MethodCase& c : kMethods) EXPECT_TRUE(c.method().IsConstructed()) << c.name;
}

// Fixed-function transforms from the matrices; the fog methods draw with the
// render context's fog; nothing goes to shader constants.
TEST_F(BuiltInMethods, FixedFunctionProgramsSetTransformsAndDraw) {
    // Fog is set up once on the context, before the loop. Each row then draws with this state,
    // including the methods that take no fog parameters.
    mContext->SetFogEnable(true);
    mContext->SetFogStart(10.0f);
    mContext->SetFogEnd(100.0f);
    mContext->SetFogVertexMode(3);
    mContext->SetFogTableMode(0);
    const ZOLT::Matrix4 identity = Marked(0.0f);
    for (const MethodCase& c : kMethods) {
        RenderMethod& m = *Copy(c.method());
        ZOLT::GeoPrim* prim = TrianglePrimitive(&m, c.textured);
        // Cleared after the primitive is built, so the log holds only the calls that Execute
        // makes.
        D3D8_CallLog().Clear();
        m.Execute(prim);
        EXPECT_EQ(CallsNamed({"DrawIndexedPrimitive"}).size(), 1u) << c.name;
        EXPECT_TRUE(CallsNamed({"SetVertexShaderConstant"}).empty()) << c.name;
        // Only Textured has six parameters. Its one matrix, Marked(1), goes in whole as the world
        // transform, so view and projection must be identity for it to take effect unchanged. The
        // other methods get matrices 2, 3 and 4 separately and never use matrix 1 here.
        if (c.parameters == 6) {
            // One matrix: the world; view and projection identity.
            EXPECT_EQ(CallsNamed({"SetTransform"}),
                      (std::vector<std::string>{"SetTransform(256)", "SetTransform(3)", "SetTransform(2)"}));
            EXPECT_TRUE(TransformIs(D3DTS_WORLD, Marked(1)));
            EXPECT_TRUE(TransformIs(D3DTS_VIEW, identity));
            EXPECT_TRUE(TransformIs(D3DTS_PROJECTION, identity));
        } else {
            // The order of the calls is compared as well: world, view, projection here, but world,
            // projection, view in the single-matrix case. 256, 2 and 3 are the values of
            // D3DTS_WORLD, D3DTS_VIEW and D3DTS_PROJECTION.
            EXPECT_EQ(CallsNamed({"SetTransform"}),
                      (std::vector<std::string>{"SetTransform(256)", "SetTransform(2)", "SetTransform(3)"}))
                << c.name;
            EXPECT_TRUE(TransformIs(D3DTS_WORLD, Marked(2))) << c.name;
            EXPECT_TRUE(TransformIs(D3DTS_VIEW, Marked(3))) << c.name;
            EXPECT_TRUE(TransformIs(D3DTS_PROJECTION, Marked(4))) << c.name;
        }
        DWORD fog = 0;
        ASSERT_EQ(ZOLT::GetD3DDevice()->GetRenderState(D3DRS_FOGENABLE, &fog), D3D_OK);
        EXPECT_EQ(fog, 1u) << c.name;
        EXPECT_TRUE(CallsNamed({"SetRenderState(137,"}).empty()) << c.name;  // after the block's end: never run
    }
}

// Stage 0 of the fixed-function techniques: the untextured methods select
// the diffuse colour and alpha (a texture left bound shows nowhere), the
// textured ones modulate texture and diffuse.
TEST_F(BuiltInMethods, StageZeroSelectsDiffuseOrModulatesTheTexture) {
    for (const MethodCase& c : kMethods) {
        // The cache is shared by all methods. Without the reset, states left by the previous row
        // could satisfy this row's checks even if its own program set nothing.
        ZOLT::TextureStageStates::Reset();
        RenderMethod& m = *Copy(c.method());
        ZOLT::GeoPrim* prim = TrianglePrimitive(&m, c.textured);
        D3D8_CallLog().Clear();
        m.Execute(prim);
        const ZOLT::TextureStageStates& stages = ZOLT::TextureStageStates::Cache();
        using T = ZOLT::TextureStageStates;
        // SELECTARG2 passes on the second argument alone, and that argument is the diffuse colour.
        // The first argument then has no effect, so it is checked only for the textured methods.
        const uint32_t op = c.textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
        EXPECT_EQ(stages.mStates[T::COLOROP][0], op) << c.name;
        EXPECT_EQ(stages.mStates[T::ALPHAOP][0], op) << c.name;
        EXPECT_EQ(stages.mStates[T::COLORARG2][0], uint32_t(D3DTA_DIFFUSE)) << c.name;
        EXPECT_EQ(stages.mStates[T::ALPHAARG2][0], uint32_t(D3DTA_DIFFUSE)) << c.name;
        if (c.textured) {
            EXPECT_EQ(stages.mStates[T::COLORARG1][0], uint32_t(D3DTA_TEXTURE)) << c.name;
        }
        // A disabled stage ends the texture cascade, so the result of stage 0 is what reaches the
        // frame.
        EXPECT_EQ(stages.mStates[T::COLOROP][1], uint32_t(D3DTOP_DISABLE)) << c.name;
    }
}

// The immediate methods' copies: their own p-code, bound to the view port's
// matrices and the fog constants.
TEST_F(BuiltInMethods, CopiesBindTheViewPortMatrices) {
    // Markers 5 to 8 differ from the 1 to 4 that TrianglePrimitive binds. If the binding below did
    // nothing, the world transform would read back as Marked(2) instead of Marked(6).
    ZOLT::ViewPort::gpModelViewProjectionMatrix = Marked(5);
    ZOLT::ViewPort::gpModelMatrix = Marked(6);
    ZOLT::ViewPort::gpViewMatrix = Marked(7);
    ZOLT::ViewPort::gpProjectionMatrix = Marked(8);
    for (const MethodCase& c : kMethods) {
        if (!c.fog) continue;
        RenderMethod& parent = c.method();
        RenderMethod* copy = Copy(parent);
        ASSERT_TRUE(copy->IsConstructed()) << c.name;
        // A copy has p-code of its own but shares the parent's effect.
        EXPECT_NE(copy->mpPcode.get(), parent.mpPcode.get()) << c.name;
        EXPECT_EQ(copy->GetEffect(), parent.GetEffect()) << c.name;
        ZOLT::GeoPrim* prim = TrianglePrimitive(copy, c.textured);
        // Has to follow TrianglePrimitive, since it replaces the matrices bound there with
        // pointers to the view port's globals.
        BuiltIn::BindViewPortParameters(prim);
        const ZOLT::GeoPrimParam* p = prim->Params();
        // Addresses are compared, not contents: the parameter must point at the global itself, so
        // a later change to the view port reaches the next draw without binding again. Positions 1
        // and 5 are the same in both immediate methods.
        EXPECT_EQ(p[1].mpData.get(), static_cast<void*>(&ZOLT::ViewPort::gpModelViewProjectionMatrix)) << c.name;
        EXPECT_EQ(p[5].mpData.get(), static_cast<void*>(ZOLT::RenderMethodConstants::gFogParameters)) << c.name;
        D3D8_CallLog().Clear();
        copy->Execute(prim);
        EXPECT_EQ(CallsNamed({"DrawIndexedPrimitive"}).size(), 1u) << c.name;
        EXPECT_TRUE(TransformIs(D3DTS_WORLD, Marked(6))) << c.name;
        EXPECT_TRUE(TransformIs(D3DTS_VIEW, Marked(7))) << c.name;
        EXPECT_TRUE(TransformIs(D3DTS_PROJECTION, Marked(8))) << c.name;
    }
}

// ---- Attribute tables ---------------------------------------------------------------
std::vector<uint8_t> Table(const std::vector<ZOLT::AttributeEntry>& entries) {
    // The table is a 4-byte count followed by 8 bytes per entry, so two entries take 20 bytes.
    // Entries are copied in the order given; the caller must list the keys in ascending order for
    // the binary search to work.
    std::vector<uint8_t> bytes(4 + 8 * entries.size());
    const uint32_t count = uint32_t(entries.size());
    std::memcpy(bytes.data(), &count, 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!entries.empty()) std::memcpy(bytes.data() + 4, entries.data(), 8 * entries.size());
    return bytes;
}

TEST(AttributeTable, FindsKeysByBinarySearch) {
    struct Case {
        std::vector<ZOLT::AttributeEntry> entries;
        uint32_t key;
        bool found;
        uint32_t value;
    };
    const std::vector<ZOLT::AttributeEntry> one = {{7, 4, 70}};
    // The lookups below cover the first, middle and last keys, a gap (2), and values below and
    // just above a key (0 and 201). 0x10009 keeps only 0x0009 in its low 16 bits, so it finds key
    // 9 and yields 90.
    const std::vector<ZOLT::AttributeEntry> many = {{1, 4, 10}, {3, 4, 30}, {9, 4, 90}, {200, 4, 2000}, {0xFFFF, 4, 5}};
    const Case cases[] = {
        {one, 7, true, 70}, {one, 6, false, 0}, {one, 8, false, 0}, {{}, 0, false, 0},
        {many, 1, true, 10}, {many, 3, true, 30}, {many, 9, true, 90}, {many, 200, true, 2000},
        {many, 0xFFFF, true, 5}, {many, 0x10009, true, 90},  // only the low 16 bits count
        {many, 0, false, 0}, {many, 2, false, 0}, {many, 201, false, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> table = Table(c.entries);
        // A marker that no entry holds, so the check below also shows that a failed lookup leaves
        // the caller's variable untouched.
        uint32_t value = 0xDEADu;
        EXPECT_EQ(ZOLT::AttributeTable::GetValue(table.data(), c.key, &value), c.found) << c.key;
        EXPECT_EQ(value, c.found ? c.value : 0xDEADu) << c.key;
        const ZOLT::AttributeEntry* e = ZOLT::AttributeTable::Find(table.data(), c.key);
        EXPECT_EQ(e != nullptr, c.found) << c.key;
    }
    uint32_t value = 0;
    // A null table counts as one without the key.
    EXPECT_FALSE(ZOLT::AttributeTable::GetValue(nullptr, 1, &value));
}

TEST(AttributeTable, DataEntriesCopyTheirBytes) {
    // Ten bytes are the nine letters and the terminator. The text sits in low memory because an
    // entry's value field has only 32 bits to hold its address.
    const char* text = static_cast<const char*>(testsupport::LowCopy("attribute", 10));
    // Both kinds of entry: key 2 carries its two bytes in the value field itself, while key 5
    // carries the address of ten bytes stored elsewhere.
    const std::vector<uint8_t> table = Table({{2, 2, 0xBEEF}, {5, 10, ToAddr32(text)}});
    char out[16] = {};
    EXPECT_TRUE(ZOLT::AttributeTable::GetData(table.data(), 5, out));
    EXPECT_STREQ(out, "attribute");
    uint32_t small = 0;
    // The same call serves both kinds: for key 2 it writes the stored value, for key 5 it follows
    // the address and copies the text.
    EXPECT_TRUE(ZOLT::AttributeTable::GetValueOrData(table.data(), 2, &small));
    EXPECT_EQ(small, 0xBEEFu);
    char copied[16] = {};
    EXPECT_TRUE(ZOLT::AttributeTable::GetValueOrData(table.data(), 5, copied));
    EXPECT_STREQ(copied, "attribute");
    EXPECT_FALSE(ZOLT::AttributeTable::GetData(table.data(), 3, out));
    EXPECT_FALSE(ZOLT::AttributeTable::GetValueOrData(table.data(), 3, out));
    // Freed last, because the table holds only the address of the text and every lookup of key 5
    // reads through it.
    testsupport::LowFree(const_cast<char*>(text));
}

}  // namespace
