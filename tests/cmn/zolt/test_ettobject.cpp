// Effects on the null back end: parsing, validation of every technique on
// devices with and without shader versions, choice per slot, the pass states,
// shader objects, and refusal of damaged descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Shaders.h"
#include "tests/cmn/zolt/RenderMethodSupport.h"

namespace {

using rmtest::kFvf;
using rmwriter::Assignment;
using rmwriter::EffectSpec;
using rmwriter::FixedFunctionAssignment;
using rmwriter::PassSpec;
using rmwriter::PixelShaderAssignment;
using rmwriter::StageBlockAssignment;
using rmwriter::StateAssignment;
using rmwriter::TechniqueSpec;
using ZOLT::ETTObject;

// Direct3D 8 shader code is a version token, the instructions and the end token 0x0000FFFF. These
// two carry no instructions: 0xFFFF0101 is pixel shader 1.1 and 0xFFFE0101 vertex shader 1.1.
const std::vector<uint32_t> kPixelShader11 = {0xFFFF0101u, 0x0000FFFFu};
const std::vector<uint32_t> kVertexShader11 = {0xFFFE0101u, 0x0000FFFFu};
// One stream token for stream 0, one token that feeds a three-float value into register 0, and the
// end token 0xFFFFFFFF.
const std::vector<uint32_t> kDeclaration = {0x20000000u, 0x40020000u, 0xFFFFFFFFu};

// Extra assignments go behind the three standard ones inside the pass, so a bad one spoils the
// pass. For an assignment at technique level the caller fills t.assignments instead.
TechniqueSpec FixedTechnique(uint32_t slot, std::vector<Assignment> extra = {}) {
    TechniqueSpec t;
    t.slot = slot;
    PassSpec pass;
    pass.assignments = {FixedFunctionAssignment(kFvf), PixelShaderAssignment({}),
                        StageBlockAssignment(rmwriter::DefaultStageBlock())};
    for (Assignment& a : extra) pass.assignments.push_back(a);
    t.passes.push_back(pass);
    return t;
}

TechniqueSpec PixelShaderTechnique(uint32_t slot) {
    TechniqueSpec t;
    t.slot = slot;
    PassSpec pass;
    pass.assignments = {FixedFunctionAssignment(kFvf), PixelShaderAssignment(kPixelShader11),
                        StageBlockAssignment(rmwriter::DefaultStageBlock())};
    t.passes.push_back(pass);
    return t;
}

TechniqueSpec VertexShaderTechnique(uint32_t slot) {
    TechniqueSpec t;
    t.slot = slot;
    PassSpec pass;
    pass.assignments = {rmwriter::VertexShaderAssignment(kVertexShader11), PixelShaderAssignment({}),
                        StageBlockAssignment(rmwriter::DefaultStageBlock())};
    t.passes.push_back(pass);
    return t;
}

// Owns each effect made through Make or MakeFromWords and deletes it in TearDown. A test that
// deletes an effect itself must take it out of mEffects first.
class EffectTest : public rmtest::NullDevice {
protected:
    ETTObject* Make(const EffectSpec& spec) { return MakeFromWords(spec.Words()); }
    ETTObject* MakeFromWords(const std::vector<uint32_t>& words) {
        const uint32_t* description = Low(words);
        ETTObject* effect = new ETTObject(description, words.size());
        mEffects.push_back(effect);
        return effect;
    }
    // Effects are deleted before the base class teardown. Emptying the list makes a second call
    // harmless, which matters because some tests call TearDown in the middle and the framework
    // calls it again at the end.
    void TearDown() override {
        for (ETTObject* effect : mEffects) delete effect;
        mEffects.clear();
        NullDevice::TearDown();
    }
    // Reopens on a device that runs version 1.1 shaders.
    void ReopenWithShaders() {
        // The caps are changed between teardown and OpenDevice so that the new device opens with
        // them. Effects made before this call are deleted here, so pointers to them must not be
        // used afterwards.
        TearDown();
        D3D8_NullConfig().caps.VertexShaderVersion = 0xFFFE0101u;
        D3D8_NullConfig().caps.PixelShaderVersion = 0xFFFF0101u;
        D3D8_NullConfig().validateDevice = [](DWORD* passes) {
            *passes = 1;
            return D3D_OK;
        };
        OpenDevice();
    }
    std::vector<ETTObject*> mEffects;
};

TEST_F(EffectTest, ShaderTechniqueIsChosenOnlyOnADeviceThatRunsShaders) {
    EffectSpec spec;
    // Three techniques compete for slot 0. Without shaders technique 0 fails and 1 is chosen; with
    // shaders 0 is chosen. Technique 2 is valid too but loses both times, because the first valid
    // one wins.
    spec.techniques = {PixelShaderTechnique(0), FixedTechnique(0), FixedTechnique(0)};
    struct Case {
        bool shaders;
        int32_t chosen;
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        if (c.shaders) ReopenWithShaders();
        ETTObject* effect = Make(spec);
        ASSERT_TRUE(effect->IsGood());
        // The count is of slots, not of techniques: three techniques are described here, all for
        // slot 0, and the answer is 1.
        EXPECT_EQ(effect->GetNumTechniques(), 1);
        EXPECT_EQ(effect->GetTechnique(0), c.chosen) << (c.shaders ? "with" : "without") << " shaders";
        EXPECT_EQ(effect->IsTechniqueValid(0), c.shaders);
        EXPECT_TRUE(effect->IsTechniqueValid(1));
    }
}

TEST_F(EffectTest, VertexShaderObjectsAreMadeAndCountedButNeverChosenHere) {
    EffectSpec spec;
    spec.declaration = kDeclaration;
    spec.techniques = {VertexShaderTechnique(0), FixedTechnique(0)};
    ETTObject* effect = Make(spec);
    ASSERT_TRUE(effect->IsGood());
    EXPECT_EQ(effect->GetTechnique(0), 1);
    D3D8ResourceCounts counts;
    ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
    // Beside those the built-in render methods made at the open.
    EXPECT_EQ(counts.vertexShaders, 1u + mBuiltInVertexShaders);
    // Counts the objects in front of the list head noted at the open, which are those this effect
    // added. There are two objects but just one more device shader, because the fixed-function
    // object adds none to the device's count.
    int objects = 0;
    for (ZOLT::VertexShader* s = ZOLT::VertexShader::First(); s && s != mBuiltInVertexHead; s = s->mpNext) ++objects;
    EXPECT_EQ(objects, 2);  // the programmable one and the fixed-function one
    // The effect is deleted by hand below, so the list is emptied first; otherwise TearDown would
    // delete it a second time.
    mEffects.clear();
    delete effect;
    ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
    EXPECT_EQ(counts.vertexShaders, mBuiltInVertexShaders);
    EXPECT_EQ(ZOLT::VertexShader::First(), mBuiltInVertexHead);
}

TEST_F(EffectTest, PassThatNeedsTwoDevicePassesIsNotSelected) {
    int calls = 0;
    TearDown();
    // The first validation answers two device passes and later ones answer one, so technique 0
    // fails although the call itself returns D3D_OK.
    D3D8_NullConfig().validateDevice = [&calls](DWORD* passes) {
        *passes = ++calls == 1 ? 2 : 1;
        return D3D_OK;
    };
    OpenDevice();
    // Validations made while the device opens would use up the first answer, so counting starts
    // again here. The two calls expected below are one for each single-pass technique.
    calls = 0;
    EffectSpec spec;
    spec.techniques = {FixedTechnique(0), FixedTechnique(0)};
    ETTObject* effect = Make(spec);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(effect->IsTechniqueValid(0));
    EXPECT_EQ(effect->GetTechnique(0), 1);
}

TEST_F(EffectTest, SlotsTakeTheirFirstValidTechniqueAndSlotsWithoutOneHaveNoIndex) {
    const Assignment badDepthTest = StateAssignment(16, 9);  // compare functions run 1 to 8
    struct Case {
        const char* name;
        std::vector<TechniqueSpec> techniques;
        uint32_t slots;
        std::vector<int32_t> chosen;
    };
    // The expected numbers index the effect's whole technique list, not the slot's own part of it:
    // in AllValid slot 1 gets 2. In SlotTakesALaterSlotsTechnique technique 0 is invalid, so slot
    // 0 goes on to technique 1, which slot 1 uses as well. The search does not go backwards, so a
    // last slot without a valid technique gets -1.
    const Case cases[] = {
        {"InvalidFirstFallsBack", {FixedTechnique(0, {badDepthTest}), FixedTechnique(0), FixedTechnique(1)}, 2, {1, 2}},
        {"AllValid", {FixedTechnique(0), FixedTechnique(0), FixedTechnique(1)}, 2, {0, 2}},
        {"LastSlotWithoutValid", {FixedTechnique(0), FixedTechnique(1, {badDepthTest})}, 2, {0, -1}},
        {"SlotTakesALaterSlotsTechnique", {FixedTechnique(0, {badDepthTest}), FixedTechnique(1)}, 2, {1, 1}},
        {"ThreeSlots", {FixedTechnique(0), FixedTechnique(1), FixedTechnique(2, {badDepthTest})}, 3, {0, 1, -1}},
    };
    for (const Case& c : cases) {
        EffectSpec spec;
        spec.slots = c.slots;
        spec.techniques = c.techniques;
        ETTObject* effect = Make(spec);
        // An out-of-range state value costs just its technique. The effect stays good, unlike one
        // whose description is damaged.
        ASSERT_TRUE(effect->IsGood()) << c.name;
        std::vector<int32_t> chosen;
        for (uint32_t s = 0; s < c.slots; ++s) {
            chosen.push_back(effect->GetTechnique(int32_t(s)));
            EXPECT_EQ(effect->GetSelectedTechnique(int32_t(s)) == nullptr, chosen.back() < 0) << c.name;
        }
        EXPECT_EQ(chosen, c.chosen) << c.name;
    }
    EXPECT_TRUE(reports.contains({"assertion", "compare function"}));
}

TEST_F(EffectTest, BeginAppliesTechniqueStatesButNotATechniqueLevelStageBlock) {
    EffectSpec spec;
    TechniqueSpec t = FixedTechnique(0);
    // These sit on the technique, outside its pass. The block carries colour operation 7 where the
    // pass's own block carries 4, so the value read back tells which block was applied.
    t.assignments = {StateAssignment(16, ZOLT::CMP_GREATER), StageBlockAssignment(rmwriter::DefaultStageBlock(7))};
    spec.techniques = {t};
    ETTObject* effect = Make(spec);
    ASSERT_EQ(effect->GetTechnique(0), 0);
    IDirect3DDevice8* d = ZOLT::GetD3DDevice();
    DWORD op = 0;
    ASSERT_EQ(d->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    const DWORD before = op;
    ZOLT::GeoPrimState state;
    uint32_t passes = 0;
    // Begin is given no slot, so the test sets the current one directly.
    effect->mCurrentSlot = 0;
    ASSERT_TRUE(effect->Begin(&passes, &state));
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(state.mDepthTestMethod, ZOLT::CMP_GREATER);
    ASSERT_EQ(d->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    EXPECT_EQ(op, before);  // technique-level block ignored
    // Guards the check above: had the stage held 7 from the start, an unchanged value would prove
    // nothing.
    EXPECT_NE(op, 7u);
    effect->Pass(0, &state);
    ASSERT_EQ(d->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    EXPECT_EQ(op, 4u);  // the pass's block (modulate)
    effect->End();
}

TEST_F(EffectTest, ValidationLeavesTheTexturesTheLastDrawBoundAlone) {
    // What a draw left in the p-code's slot may belong to a module freed
    // since: judging a new effect must not use it.
    ZOLT::TAR left(nullptr);
    // Stage 1 serves as a mark. The effect below binds p-code slot 0 to stage 3, so if validation
    // used this texture its stage would no longer be 1.
    left.SetStage(1);
    ZOLT::TAR* const saved = ZOLTInternal::gPcode.textures[0];
    ZOLTInternal::gPcode.textures[0] = &left;
    EffectSpec spec;
    spec.techniques = {FixedTechnique(0, {rmwriter::TextureAssignment(3, 0)})};
    ETTObject* effect = Make(spec);
    // The old pointer goes back before the checks, since left is a local object and the global
    // must not keep its address.
    ZOLTInternal::gPcode.textures[0] = saved;
    EXPECT_TRUE(effect->IsGood()) << "the stage still judged, with the placeholder";
    EXPECT_EQ(left.GetStage(), 1u);
}

TEST_F(EffectTest, DamagedDescriptionsAreRefusedWhole) {
    const std::vector<uint32_t> good = rmwriter::FixedFunctionEffect(kFvf).Words();
    EffectSpec withShader;
    withShader.declaration = kDeclaration;
    withShader.techniques = {VertexShaderTechnique(0), FixedTechnique(0)};
    const std::vector<uint32_t> shaderWords = withShader.Words();
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    // Both helpers take the words by value, so each case damages its own copy and the good
    // description stays whole.
    auto with = [](std::vector<uint32_t> words, size_t at, uint32_t value) {
        words[at] = value;
        return words;
    };
    auto cut = [](std::vector<uint32_t> words, size_t keep) {
        words.resize(keep);
        return words;
    };
    // Fixed-function layout: S, reserved, D=0, T, technique (1, slot, A, B), passes, pass (0, A, B, 548), kinds...
    const Case cases[] = {
        {"Empty", {}},
        {"NoSlots", with(good, 0, 0)},
        {"DeclarationBeyondTheEnd", with(good, 2, 1000)},
        {"TechniqueCountBeyondTheEnd", with(good, 3, 0x10000000)},
        {"AssignmentCountBeyondTheEnd", with(good, 6, 0x7FFFFFFF)},
        {"PassCountBeyondTheEnd", with(good, 8, 0x10000)},
        {"UnknownKind", with(good, 13, 9)},
        {"TruncatedInAPass", cut(good, 20)},
        {"TruncatedStageBlock", cut(good, good.size() - 10)},
        {"ShaderEffectTruncatedAfterItsShader", cut(shaderWords, 24)},
    };
    for (const Case& c : cases) {
        // The empty case is passed as a single zero word, so the constructor gets a length of 1
        // and a slot count of 0.
        ETTObject* effect = MakeFromWords(c.words.empty() ? std::vector<uint32_t>{0} : c.words);
        EXPECT_FALSE(effect->IsGood()) << c.name;
        // A refused effect may still report slots; whatever the count, none may have a chosen
        // technique.
        for (int32_t s = 0; s < effect->GetNumTechniques(); ++s) EXPECT_EQ(effect->GetTechnique(s), -1) << c.name;
    }
    // A state written at an offset outside the state block is refused too.
    EffectSpec outside;
    outside.techniques = {FixedTechnique(0, {StateAssignment(68, 1)})};
    EXPECT_FALSE(Make(outside)->IsGood());
    EffectSpec unaligned;
    // Offset 18 is refused because it is not a multiple of four; the depth test at offset 16 is
    // accepted elsewhere in these tests.
    unaligned.techniques = {FixedTechnique(0, {StateAssignment(18, 1)})};
    EXPECT_FALSE(Make(unaligned)->IsGood());
    EffectSpec badStage;
    // Stages run from 0 to 7, so 8 is the first one refused. The case below does the same for the
    // p-code texture slot.
    badStage.techniques = {FixedTechnique(0, {rmwriter::TextureAssignment(8, 0)})};
    EXPECT_FALSE(Make(badStage)->IsGood());
    EffectSpec badSlot;
    badSlot.techniques = {FixedTechnique(0, {rmwriter::TextureAssignment(0, 8)})};
    EXPECT_FALSE(Make(badSlot)->IsGood());
    // Deleted here and not left to TearDown, so that the shader list can be checked while the
    // device is still open.
    for (ETTObject* effect : mEffects) delete effect;
    mEffects.clear();
    EXPECT_EQ(ZOLT::VertexShader::First(), mBuiltInVertexHead);  // shaders made before the refusal are gone
}

}  // namespace
