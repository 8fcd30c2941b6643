// Render-state blocks: defaults and setters, enum names, property strings,
// the runtime constructor, and Apply's cache on the null back end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/printfcheck.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/GeoPrimStateTestSeam.h"
#include "cmn/zolt/Properties.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TextureStageCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/ZoltHeap.h"

namespace {

using ZOLT::GeoPrimState;

// Holds the messages caught by CaptureReport, one string per call, in order. It is shared by both
// fixtures in this file, and each clears it before installing the hook, so a test sees only its
// own reports.
std::vector<std::string> gReportsGeoprimstate;

// The attribute marks argument 1 as a printf format, with 0 because the values arrive as a va_list
// and cannot be checked against it. A message longer than 511 characters is cut off, which would
// make an exact comparison fail.
QRZ_PRINTF(1, 0) int CaptureReport(const char* format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    gReportsGeoprimstate.emplace_back(text);
    return 0;
}

// For tests that need the reports but no device: it only installs the print hook and takes it away
// again.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReportsGeoprimstate.clear();
        ZOLT::SetPrintHook(&CaptureReport);
    }
    void TearDown() override { ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr)); }
};

// Views a state as raw 32-bit words so that one comparison covers every field, including the
// float. It relies on the block being exactly 17 words: a larger one would be copied past the end
// of the vector, and a smaller one would leave zeros at the end. Change the count together with
// the fields.
std::vector<uint32_t> Words(const GeoPrimState& s) {
    std::vector<uint32_t> words(17);
    memcpy(words.data(), &s, sizeof s);
    return words;
}

// ---- The block ---------------------------------------------------------------------------------

TEST(GeoPrimStateBlock, DefaultsAreTheSeventeenDocumentedWords) {
    const GeoPrimState s;
    const float one = 1.0f;
    uint32_t oneBits;
    memcpy(&oneBits, &one, 4);
    // The words follow the order of the fields. The last but one is the patch segment count 1.0f
    // as bits, and the last is the depth write setting, -1, which means unset.
    EXPECT_EQ(Words(s), (std::vector<uint32_t>{4, 1, 0, 1, 4, 1, 1, 16, 5, 0, 1, 3, 1, 5, 6, oneBits, 0xFFFFFFFFu}));
    GeoPrimState copy(s);
    // Moves the copy away from the defaults; without this an assignment that did nothing would
    // still compare equal.
    copy.SetAlphaCompareValue(99);
    GeoPrimState assigned;
    assigned = copy;
    EXPECT_EQ(Words(assigned), Words(copy));
}

TEST(GeoPrimStateBlock, SettersStoreAndGettersReturn) {
    GeoPrimState s;
    int32_t v = 0;
    uint8_t b = 0;
    // Depth writes have three settings, -1, 0 and 1, so their getter needs a signed type where the
    // other switches use an unsigned byte.
    int8_t z = 0;
    float f = 0;
    // Each value set in this test differs from the field's default, so a setter that only returned
    // true would be caught by the getter. The && keeps the getter from running after a failed set.
    EXPECT_TRUE(s.SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP) && s.GetPrimitiveType(&v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(s.SetShading(ZOLT::S_SPECULAR) && s.GetShading(&v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(s.SetCullEnable(1) && s.GetCullEnable(&b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(s.SetCullDirection(ZOLT::PCCD_CW) && s.GetCullDirection(&v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(s.SetDepthTestMethod(ZOLT::CMP_ALWAYS) && s.GetDepthTestMethod(&v));
    EXPECT_EQ(v, 8);
    EXPECT_TRUE(s.SetAlphaTestEnable(0) && s.GetAlphaTestEnable(&b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(s.SetAlphaCompareValue(200) && s.GetAlphaCompareValue(&v));
    EXPECT_EQ(v, 200);
    EXPECT_TRUE(s.SetAlphaTestMethod(ZOLT::CMP_NOTEQUAL) && s.GetAlphaTestMethod(&v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(s.SetTextureEnable(1) && s.GetTextureEnable(&b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(s.SetTransparencyMethod(ZOLT::TM_CHROMAKEY) && s.GetTransparencyMethod(&v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(s.SetFillMode(ZOLT::PCFM_WIREFRAME) && s.GetFillMode(&v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(s.SetBlendOperation(ZOLT::PCBO_MAX) && s.GetBlendOperation(&v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(s.SetNumPatchSegments(3.5f) && s.GetNumPatchSegments(&f));
    EXPECT_EQ(f, 3.5f);
    EXPECT_TRUE(s.SetZWritesEnable(0) && s.GetZWritesEnable(&z));
    EXPECT_EQ(z, 0);
    int32_t src = 0, dst = 0, op = 0;
    EXPECT_TRUE(s.SetAlphaBlend(ZOLT::PCBF_ONE, ZOLT::PCBF_ZERO, ZOLT::PCBO_MIN) && s.GetAlphaBlend(&src, &dst, &op));
    EXPECT_EQ(std::vector<int32_t>({src, dst, op}), std::vector<int32_t>({2, 1, 4}));

    // Texture coordinate type and chroma colour are not supported: the setters and getters return
    // false, the block stays as it was, and the output argument is not written, so colour keeps
    // its 7.
    const std::vector<uint32_t> before = Words(s);
    uint32_t colour = 7;
    EXPECT_FALSE(s.SetTextureCoordType(1));
    EXPECT_FALSE(s.GetTextureCoordType(&v));
    EXPECT_FALSE(s.SetChromaColour(0xFF00FF));
    EXPECT_FALSE(s.GetChromaColour(&colour));
    EXPECT_EQ(colour, 7u);
    EXPECT_EQ(Words(s), before);
}

TEST(GeoPrimStateBlock, BlendModesSetTheFactorsTheyImply) {
    struct Case {
        int32_t mode, source, destination;
    };
    // Factors use Direct3D's blend numbers: 1 zero, 2 one, 5 source alpha, 6 inverse source alpha,
    // 9 destination colour. Modulate is therefore 9 and 1, the source times the destination with
    // nothing added.
    const Case cases[] = {{ZOLT::ABM_BLEND, 5, 6},    {ZOLT::ABM_ADD, 5, 2},       {ZOLT::ABM_ATTENUATE, 1, 6},
                          {ZOLT::ABM_MODULATE, 9, 1}, {ZOLT::ABM_SUBTRACT, 2, 2},  {ZOLT::ABM_OFF, 11, 12},
                          {ZOLT::ABM_CUSTOM, 11, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GeoPrimState s;
        // 11 and 12 are marks that none of the other modes produces, so finding them afterwards
        // proves that OFF and CUSTOM leave the factors alone. ADD, in contrast, turns them into 5
        // and 2. The operation starts away from its default to show that no mode resets it.
        s.SetAlphaBlend(11, 12, ZOLT::PCBO_REVSUBTRACT);
        s.SetAlphaBlendMode(c.mode);
        int32_t src = 0, dst = 0, op = 0, mode = 0;
        s.GetAlphaBlend(&src, &dst, &op);
        s.GetAlphaBlendMode(&mode);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(src, c.source);
        EXPECT_EQ(dst, c.destination);
        EXPECT_EQ(op, ZOLT::PCBO_REVSUBTRACT);
    }
}

// ---- Enum names -------------------------------------------------------------------------------

TEST_F(ReportsTest, EnumNamesReadAsTheirValues) {
    // Quad lists and sprites have no Direct3D 8 primitive type. Their names are still known, so
    // they read as -1 without a report, unlike an unknown name, which reads as 0.
    const std::pair<const char*, int32_t> names[] = {
        {"ZOLT::PT_POINTLIST", 1},      {"ZOLT::PT_TRIANGLEFAN", 6},   {"ZOLT::PT_QUADLIST", -1},
        {"ZOLT::PT_SPRITE", -1},        {"ZOLT::S_FLAT", 0},           {"ZOLT::S_SPECULAR", 2},
        {"ZOLT::ABM_CUSTOM", 6},        {"ZOLT::ATM_NEVER", 1},        {"ZOLT::DTM_ALWAYS", 8},
        {"ZOLT::DTM_LEQUAL", 4},        {"ZOLT::TM_CHROMAKEY", 2},     {"ZOLT::TCT_UV", 1},
        {"ZOLT::CD_COUNTERCLOCKWISE", 1}, {"ZOLT::DBT_W", 2},
    };
    for (const auto& [name, value] : names) EXPECT_EQ(GeoPrimState::ParseEnumName(name), value) << name;
    // Names with a PC prefix go through a parser of their own, and the two do not accept each
    // other's names.
    const std::pair<const char*, int32_t> pcNames[] = {
        {"ZOLT::PCFM_POINT", 1},      {"ZOLT::PCFM_SOLID", 3},   {"ZOLT::PCCD_CCW", 1},
        {"ZOLT::PCBO_REVSUBTRACT", 3}, {"ZOLT::PCBF_ZERO", 1},   {"ZOLT::PCBF_BOTHINVSRCALPHA", 13},
    };
    for (const auto& [name, value] : pcNames) EXPECT_EQ(GeoPrimState::ParsePCEnumName(name), value) << name;
    // The return value alone cannot tell S_FLAT, which really is 0, from a failed lookup; the
    // empty report list does.
    EXPECT_TRUE(gReportsGeoprimstate.empty());
}

TEST_F(ReportsTest, UnknownEnumNamesAreReportedAndReadAsZero) {
    EXPECT_EQ(GeoPrimState::ParseEnumName("ZOLT::PT_HEXAGONS"), 0);
    EXPECT_EQ(GeoPrimState::ParseEnumName("ZOLT::PCFM_SOLID"), 0);  // a PC name is not a plain one
    // A known name followed by more letters must fail, so the whole name has to match and not just
    // its beginning.
    EXPECT_EQ(GeoPrimState::ParseEnumName("ZOLT::S_FLATTISH"), 0);
    EXPECT_EQ(GeoPrimState::ParsePCEnumName("ZOLT::PCBF_TWO"), 0);
    EXPECT_EQ(GeoPrimState::ParsePCEnumName("ONE"), 0);
    // The two parsers word their messages differently, which shows which of them refused a name.
    // The comparison also fixes the order and allows one report per failed lookup.
    EXPECT_EQ(gReportsGeoprimstate, (std::vector<std::string>{
                            "INTERNAL ERROR: Invalid GeoPrimState function parameter 'ZOLT::PT_HEXAGONS'\n",
                            "INTERNAL ERROR: Invalid GeoPrimState function parameter 'ZOLT::PCFM_SOLID'\n",
                            "INTERNAL ERROR: Invalid GeoPrimState function parameter 'ZOLT::S_FLATTISH'\n",
                            "INTERNAL ERROR: Invalid GeoPrimState value ZOLT::PCBF_TWO\n",
                            "INTERNAL ERROR: Invalid GeoPrimState value ONE\n",
                        }));
}

// ---- Property strings ---------------------------------------------------------------------------

std::vector<std::string> Parse(const char* text) {
    std::vector<std::string> out;
    const ZOLTInternal::PropertyList list(text);
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const ZOLTInternal::Property& p = list.Get(i);
        std::string line = std::string(p.mpKey) + ":";
        for (uint32_t v = 0; v < p.mValueCount; ++v) line += (v ? "|" : "") + std::string(p.mpValues[v]);
        out.push_back(line);
    }
    return out;
}

TEST(PropertyStrings, SplitIntoKeysAndValues) {
    // A key counts only when '=' follows it, so "lonely" and a trailing "x" vanish. A comma before
    // '=' drops what came earlier ("a,b=c" gives key b), and a second '=' replaces the value
    // ("k=a=b" gives b). Spaces are kept as part of keys and values. "j=," holds two empty values,
    // which prints as "|".
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"SetPrimitiveType=ZOLT::PT_TRIANGLELIST;SetAlphaTestEnable=true",
         {"SetPrimitiveType:ZOLT::PT_TRIANGLELIST", "SetAlphaTestEnable:true"}},
        {"k=a=b", {"k:b"}},
        {",;=k=v", {"k:v"}},
        {"k=a,b,c;j=d", {"k:a|b|c", "j:d"}},
        {"k = v ;x", {"k : v "}},
        {"lonely;k=v;", {"k:v"}},
        {"a,b=c", {"b:c"}},
        {"k=;j=,", {"k:", "j:|"}},
        {"k=a,b,c,d,e,f;j=1;l=2,3", {"k:a|b|c|d|e|f", "j:1", "l:2|3"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Parse(text), expected) << text;
}

// One property string with the state it should build. The change is made to a default block, so
// any field the function does not touch must come out at its default.
struct ConstructorCase {
    const char* text;
    std::function<void(GeoPrimState&)> expect;  // applied to a default state
    // How many messages the print hook should catch while the text is read; properties that are
    // skipped add none.
    size_t reports;
};

TEST_F(ReportsTest, PropertyStringsBuildStates) {
    // Expected fields are written directly instead of through the setters, so a faulty setter
    // cannot cancel itself out on both sides. PT_QUADLIST parses without a report, yet building a
    // state from it gives one, so that message comes from a later step than the name lookup.
    const ConstructorCase cases[] = {
        {"SetPrimitiveType=ZOLT::PT_QUADLIST", [](GeoPrimState& s) { s.mPrimitiveType = -1; }, 1},
        {"SetCullEnable=TRUE", [](GeoPrimState& s) { s.mCullEnable = 0; }, 0},
        {"SetCullEnable=true;SetTextureEnable=true;SetAlphaTestEnable=false",
         [](GeoPrimState& s) {
             // Only lower-case "true" switches a flag on. "TRUE" in the case before, and "yes"
             // further down, read as 0 and give no report.
             s.mCullEnable = 1;
             s.mTextureEnable = 1;
             s.mAlphaTestEnable = 0;
         },
         0},
        {"SetAlphaBlendMode=ZOLT::ABM_ADD;PCEXTOBJ_SetBlendOperation=ZOLT::PCBO_MIN",
         [](GeoPrimState& s) {
             // The blend mode brings its factors 5 and 2 along, while the operation comes from its
             // own property and is not disturbed by the mode.
             s.mAlphaBlendMode = 2;
             s.mSourceBlend = 5;
             s.mDestinationBlend = 2;
             s.mBlendOperation = 4;
         },
         0},
        {"PCEXTOBJ_SetAlphaBlend=ZOLT::PCBF_ONE,ZOLT::PCBF_ONE", [](GeoPrimState&) {}, 0},
        {"PCEXTOBJ_SetAlphaBlend=ZOLT::PCBF_ONE,ZOLT::PCBF_ZERO,ZOLT::PCBO_SUBTRACT",
         [](GeoPrimState& s) {
             // The blend property needs all three values: the case before gives only two and
             // changes nothing, without a report. In the same way a property that takes one value
             // is skipped when it is given two.
             s.mSourceBlend = 2;
             s.mDestinationBlend = 1;
             s.mBlendOperation = 2;
         },
         0},
        {"SetShading=ZOLT::S_FLAT;SetDepthTestMethod=ZOLT::DTM_GREATER;SetTransparencyMethod=ZOLT::TM_OPAQUE;"
         "SetAlphaCompareValue=200;SetAlphaTestMethod=ZOLT::ATM_EQUAL",
         [](GeoPrimState& s) {
             s.mShading = 0;
             s.mDepthTestMethod = 5;
             s.mTransparencyMethod = 0;
             s.mAlphaCompareValue = 200;
             s.mAlphaTestMethod = 3;
         },
         0},
        {"PCEXTOBJ_SetCullDirection=ZOLT::PCCD_CW;PCEXTOBJ_SetFillMode=ZOLT::PCFM_WIREFRAME;"
         "PCEXTOBJ_SetNumPatchSegments=2.5;PCEXTOBJ_SetZWritesEnable=true",
         [](GeoPrimState& s) {
             s.mCullDirection = 0;
             s.mFillMode = 2;
             // The number is read as a float, so the fraction survives.
             s.mPatchSegments = 2.5f;
             s.mZWrites = 1;
         },
         0},
        {"PCEXTOBJ_SetZWritesEnable=yes", [](GeoPrimState& s) { s.mZWrites = 0; }, 0},
        {"PCEXTOBJ_SetCullDirection=ZOLT::PCCD_CW,ZOLT::PCCD_CCW;PCEXTOBJ_Unknown=1;Nonsense=ZOLT::PT_LINELIST",
         [](GeoPrimState&) {}, 0},
        {"SetPrimitiveType=ZOLT::PT_LINELIST,ZOLT::PT_LINESTRIP;SetChromaColour=0xFF00FF;SetTextureCoordType=ZOLT::TCT_UV",
         [](GeoPrimState&) {}, 0},
        // Unknown names read as 0 and are reported; a name of the wrong kind too.
        {"SetShading=ZOLT::S_SHINY", [](GeoPrimState& s) { s.mShading = 0; }, 1},
        {"SetShading=ZOLT::PT_LINELIST", [](GeoPrimState& s) { s.mShading = 2; }, 1},
        {"PCEXTOBJ_SetFillMode=ZOLT::PCFM_DOTTED", [](GeoPrimState& s) { s.mFillMode = 0; }, 1},
    };
    for (const ConstructorCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for every case, because the count below is the size of the whole list.
        gReportsGeoprimstate.clear();
        // Both outputs start with values the constructor must not leave behind, 5 and 0, so the
        // later checks for 0 and 1 prove that it writes them.
        uint32_t extra = 5;
        int32_t success = 0;
        void* made = ZOLT::Constructors::RuntimeAllocGeoPrimStateConstructor(c.text, nullptr, &extra, &success);
        ASSERT_NE(made, nullptr);
        GeoPrimState expected;
        c.expect(expected);
        EXPECT_EQ(Words(*static_cast<GeoPrimState*>(made)), Words(expected));
        EXPECT_EQ(gReportsGeoprimstate.size(), c.reports);
        // Freed with its loader whether or not the text has a "UID".
        EXPECT_EQ(success, 1);
        EXPECT_EQ(extra, 0u);
        // The block was allocated by the runtime constructor, so it goes back through the matching
        // destructor, along with the extra value that constructor reported.
        ZOLT::Constructors::RuntimeAllocGeoPrimStateDestructor(made, extra);
    }
}

// ---- Apply on the null back end -----------------------------------------------------------------

class ApplyTest : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        gReportsGeoprimstate.clear();
        ZOLT::SetPrintHook(&CaptureReport);
        mDevice = new ZOLT::Device();
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks the device pointer.
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        // The cache is static and outlives the device, so states applied in an earlier test would
        // suppress calls in this one. The log is cleared last, which removes the calls made while
        // the context was opening.
        GeoPrimState::ResetStateCache();
        D3D8_CallLog().Clear();
    }

    void TearDown() override {
        // Stages may still hold pointers that a test put there, so they are forgotten before the
        // device goes away.
        ZOLT::TextureStageCache::Reset();
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    static std::vector<std::string> RenderStates() { return D3D8_CallLog().Texts("SetRenderState"); }
    // Builds the text in the form the log uses, so expected and recorded calls compare as strings:
    // State(14, 1) gives "SetRenderState(14,1)".
    static std::string State(uint32_t state, uint32_t value) {
        return "SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

TEST_F(ApplyTest, TheFirstApplySetsEveryStateAndAnEqualOneNothing) {
    GeoPrimState s;
    // Left unset, depth writes would follow the context and the first expected call would depend
    // on its setting.
    s.SetZWritesEnable(1);
    EXPECT_TRUE(s.Apply());
    // Patch segments are sent only once they differ from 1.
    EXPECT_EQ(RenderStates(), (std::vector<std::string>{
                                  State(D3DRS_ZWRITEENABLE, 1), State(D3DRS_FILLMODE, 3), State(D3DRS_BLENDOP, 1),
                                  State(D3DRS_CULLMODE, 1), State(D3DRS_SHADEMODE, 2), State(D3DRS_SPECULARENABLE, 0),
                                  State(D3DRS_ZFUNC, 4), State(D3DRS_SRCBLEND, 5), State(D3DRS_DESTBLEND, 6),
                                  State(D3DRS_ALPHATESTENABLE, 1), State(D3DRS_ALPHAREF, 16), State(D3DRS_ALPHAFUNC, 5),
                                  State(D3DRS_ALPHABLENDENABLE, 1)}));
    // The primitive type is not a render state in Direct3D, so it never shows in the log and has
    // to be read from the cache.
    EXPECT_EQ(ZOLT::DeviceStateCache::GetPrimitiveType(), D3DPT_TRIANGLELIST);

    D3D8_CallLog().Clear();
    // A separate object with equal contents is used to show that Apply compares values and not the
    // address of the block.
    GeoPrimState same(s);
    EXPECT_TRUE(same.Apply());
    EXPECT_TRUE(RenderStates().empty());

    GeoPrimState::ResetStateCache();
    same.Apply();
    // Thirteen is the length of the list above: after a reset every state is sent again, and the
    // patch segments, still 1, stay out.
    EXPECT_EQ(RenderStates().size(), 13u);
}

TEST_F(ApplyTest, OnlyChangedStatesReachTheDevice) {
    struct Case {
        const char* what;
        std::function<void(GeoPrimState&)> change;
        std::vector<std::string> calls;
    };
    // Some fields drive a pair of states, and the pair is sent whole: "flat" repeats specular 0
    // and "additive" repeats source factor 5, although the base state had already sent both.
    // Chroma key and 1.5 patch segments send nothing, while 4.0 goes out as its float bits,
    // 0x40800000, followed by the edge style.
    const Case cases[] = {
        {"cull on", [](GeoPrimState& s) { s.SetCullEnable(1); }, {State(D3DRS_CULLMODE, 3)}},
        {"cull clockwise",
         [](GeoPrimState& s) {
             // The enable flag and the direction combine into one device state: off gives 1, on
             // with clockwise gives 2, and on with the default counter-clockwise gives 3.
             s.SetCullEnable(1);
             s.SetCullDirection(ZOLT::PCCD_CW);
         },
         {State(D3DRS_CULLMODE, 2)}},
        {"odd cull direction",
         [](GeoPrimState& s) {
             // 7 is neither direction, so no cull mode is sent and the device keeps the one from
             // the base state, even though culling was switched on.
             s.SetCullEnable(1);
             s.SetCullDirection(7);
         },
         {}},
        {"flat", [](GeoPrimState& s) { s.SetShading(ZOLT::S_FLAT); },
         {State(D3DRS_SHADEMODE, 1), State(D3DRS_SPECULARENABLE, 0)}},
        {"specular", [](GeoPrimState& s) { s.SetShading(ZOLT::S_SPECULAR); },
         {State(D3DRS_SHADEMODE, 2), State(D3DRS_SPECULARENABLE, 1)}},
        {"additive", [](GeoPrimState& s) { s.SetAlphaBlendMode(ZOLT::ABM_ADD); },
         {State(D3DRS_SRCBLEND, 5), State(D3DRS_DESTBLEND, 2)}},
        {"opaque", [](GeoPrimState& s) { s.SetTransparencyMethod(ZOLT::TM_OPAQUE); },
         {State(D3DRS_ALPHABLENDENABLE, 0)}},
        {"chroma key", [](GeoPrimState& s) { s.SetTransparencyMethod(ZOLT::TM_CHROMAKEY); }, {}},
        {"patches", [](GeoPrimState& s) { s.SetNumPatchSegments(1.5f); }, {}},
        {"more patches", [](GeoPrimState& s) { s.SetNumPatchSegments(4.0f); },
         {State(D3DRS_PATCHSEGMENTS, 0x40800000u), State(D3DRS_PATCHEDGESTYLE, 0)}},
        {"alpha test", [](GeoPrimState& s) {
             s.SetAlphaTestEnable(0);
             s.SetAlphaCompareValue(3);
             s.SetAlphaTestMethod(ZOLT::CMP_LESS);
         },
         {State(D3DRS_ALPHATESTENABLE, 0), State(D3DRS_ALPHAREF, 3), State(D3DRS_ALPHAFUNC, 2)}},
        {"fill and op", [](GeoPrimState& s) {
             s.SetFillMode(ZOLT::PCFM_WIREFRAME);
             s.SetBlendOperation(ZOLT::PCBO_MIN);
             s.SetDepthTestMethod(ZOLT::CMP_ALWAYS);
         },
         {State(D3DRS_FILLMODE, 2), State(D3DRS_BLENDOP, 4), State(D3DRS_ZFUNC, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty cache and applies the same base state, then clears the
        // log. What remains afterwards is only the difference between the base and the changed
        // copy, whatever the previous case did.
        GeoPrimState::ResetStateCache();
        GeoPrimState base;
        base.SetZWritesEnable(1);
        base.Apply();
        D3D8_CallLog().Clear();
        GeoPrimState changed(base);
        c.change(changed);
        changed.Apply();
        EXPECT_EQ(RenderStates(), c.calls);
    }
}

TEST_F(ApplyTest, DepthWritesFollowTheContextWhenUnset) {
    // With depth writes unset, Apply takes the setting of the context each time it runs. The
    // context is switched off first so that turning it on later is a real change.
    GeoPrimState s;  // depth writes -1
    mContext->SetZWriteEnable(false);
    D3D8_CallLog().Clear();
    s.Apply();
    D3D8_CallLog().Clear();
    mContext->SetZWriteEnable(true);
    // The context sends its own change at once, without waiting for the next Apply.
    EXPECT_EQ(RenderStates(), (std::vector<std::string>{State(D3DRS_ZWRITEENABLE, 1)}));
    D3D8_CallLog().Clear();
    s.Apply();  // follows the context: already on
    EXPECT_TRUE(RenderStates().empty());
    GeoPrimState off(s);
    off.SetZWritesEnable(0);
    // An explicit setting in the block wins over the context, which still has depth writes on.
    off.Apply();
    EXPECT_EQ(RenderStates(), (std::vector<std::string>{State(D3DRS_ZWRITEENABLE, 0)}));
    // The cache has to record the 0 that was just sent. If it still held the context's 1, the next
    // Apply would see no change and leave depth writes off on the device.
    EXPECT_EQ(ZOLT::GeoPrimStateTestSeam::GetDepthWriteCache(), 0);
    D3D8_CallLog().Clear();
    s.Apply();  // back to the context's setting
    EXPECT_EQ(RenderStates(), (std::vector<std::string>{State(D3DRS_ZWRITEENABLE, 1)}));
}

TEST_F(ApplyTest, TexturingOffUnbindsTheBoundStages) {
    // The addresses of two ints are used as textures, so this test holds only as long as the cache
    // and the null device pass texture pointers along without calling through them.
    int dummy[2];
    ZOLT::TextureStageCache::SetTexture(1, reinterpret_cast<IDirect3DBaseTexture8*>(&dummy[0]));
    ZOLT::TextureStageCache::SetTexture(6, reinterpret_cast<IDirect3DBaseTexture8*>(&dummy[1]));
    GeoPrimState textured;
    textured.SetTextureEnable(1);
    textured.Apply();
    // Zero calls since SetUp cleared the log: filling the stage cache does not touch the device,
    // and neither does a state with texturing on.
    EXPECT_EQ(D3D8_CallLog().Count("SetTexture"), 0u);
    GeoPrimState plain;
    plain.Apply();
    // Texturing is off by default, so applying a fresh state unbinds. Only the two stages that
    // held a texture get a call; the empty ones are skipped.
    EXPECT_EQ(D3D8_CallLog().Texts("SetTexture").size(), 2u);
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(1), nullptr);
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(6), nullptr);
}

TEST_F(ApplyTest, ThePrimitiveTypeIsKeptForTheDraws) {
    GeoPrimState s;
    s.SetPrimitiveType(ZOLT::PT_LINESTRIP);
    s.Apply();
    EXPECT_EQ(ZOLT::DeviceStateCache::GetPrimitiveType(), D3DPT_LINESTRIP);
    // The same object is changed and applied again, and the new type must replace the old one
    // although no other field differs.
    s.SetPrimitiveType(ZOLT::PT_TRIANGLEFAN);
    s.Apply();
    EXPECT_EQ(ZOLT::DeviceStateCache::GetPrimitiveType(), D3DPT_TRIANGLEFAN);
}

}  // namespace
