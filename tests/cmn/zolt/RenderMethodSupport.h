// Shared by the render-method, effect and handler tests: a null device with
// an open context over the low heap, objects linked from our writer, and
// primitives whose data lives below 4 GiB.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/Shaders.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tests/support/ZoltReportCapture.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/rendermethod.h"

namespace rmtest {

constexpr uint32_t kFvf = 0x42;  // position and diffuse colour
constexpr uint32_t kStride = 16;

inline uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Null device, windowed context, low heap; effect caps read afresh.
class NullDevice : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override { OpenDevice(); }

    // Tests that change the adapter's answers call this again after TearDown.
    void OpenDevice() {
        reports.clear();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ZOLTInternal::ForgetEffectCaps();
        D3D8_SetBackend(D3D8Backend::Null);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(64.0f, 64.0f);
        ASSERT_EQ(mContext->Open(), 1);
        D3D8ResourceCounts counts;
        ASSERT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
        // One programmable technique per built-in method made its shader.
        mBuiltInVertexShaders = counts.vertexShaders;
        mBuiltInVertexHead = ZOLT::VertexShader::First();
        EXPECT_EQ(mBuiltInVertexShaders, uint32_t(ZOLT::BuiltInRenderMethods::kCount));
        D3D8_CallLog().Clear();
    }

    // Unloads the linked objects and frees the copies (the low heap holds a
    // few hundred blocks at once).
    void ReleaseObjects() {
        mLoaders.clear();
        for (void* block : mBlocks) testsupport::LowFree(block);
        mBlocks.clear();
    }

    void TearDown() override {
        ReleaseObjects();
        if (mDevice) {
            D3D8ResourceCounts counts;
            if (ZOLT::GetD3DDevice() && D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts) == D3D_OK) {
                EXPECT_EQ(counts.vertexBuffers, 0u) << "vertex buffers left";
                EXPECT_EQ(counts.indexBuffers, 0u) << "index buffers left";
                // The library's built-in methods keep theirs until the device goes.
                EXPECT_EQ(counts.vertexShaders, mBuiltInVertexShaders) << "vertex shaders left";
            }
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        ZOLTInternal::SetVariantIndex(0);
        ZOLTInternal::ForgetEffectCaps();
        D3D8_ResetNullConfig();
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // A copy of the bytes below 4 GiB, freed at tear-down.
    template <typename T>
    T* Low(const T* data, size_t count) {
        void* block = testsupport::LowCopy(data, sizeof(T) * count);
        mBlocks.push_back(block);
        return static_cast<T*>(block);
    }
    template <typename T>
    T* Low(const std::vector<T>& data) {
        return Low(data.data(), data.size());
    }

    // Links the object; null when the loader refused it.
    ZOLT::DynamicLoader* Link(const elfobj::ObjectWriter& writer) {
        const Bytes bytes = writer.Build();
        auto* image = Low(bytes.data(), bytes.size());
        auto loader = std::make_unique<ZOLT::DynamicLoader>(image, uint32_t(bytes.size()), nullptr);
        ZOLT::DynamicLoader* raw = loader.get();
        mLoaders.push_back(std::move(loader));
        return raw->IsGood() ? raw : nullptr;
    }

    static ZOLT::RenderMethod* Method(ZOLT::DynamicLoader* loader, const char* name) {
        void* address = nullptr;
        if (!loader || !loader->GetAddr("RenderMethod", name, &address)) return nullptr;
        return static_cast<ZOLT::RenderMethod*>(address);
    }

    // A primitive of the method with these parameters (count, data below 4 GiB).
    ZOLT::GeoPrim* Primitive(ZOLT::RenderMethod* method, const std::vector<ZOLT::GeoPrimParam>& params) {
        std::vector<uint32_t> words(1 + 2 * params.size());
        auto* prim = Low(words);
        prim[0] = ToAddr32(method);
        for (size_t i = 0; i < params.size(); ++i) {
            prim[1 + 2 * i] = params[i].mCount;
            prim[2 + 2 * i] = params[i].mpData.raw();
        }
        return reinterpret_cast<ZOLT::GeoPrim*>(prim);
    }

    template <typename T>
    ZOLT::GeoPrimParam Param(const std::vector<T>& data, uint32_t count) {
        ZOLT::GeoPrimParam p;
        p.mCount = count;
        p.mpData = Low(data);
        return p;
    }
    ZOLT::GeoPrimParam DrawParam(uint32_t vertices, uint32_t indices, uint32_t primitives, uint32_t isStatic = 0) {
        return Param(std::vector<uint32_t>{vertices, indices, primitives, isStatic}, 1);
    }
    static ZOLT::GeoPrimParam NoParam() {
        ZOLT::GeoPrimParam p;
        p.mCount = 0;
        p.mpData = nullptr;
        return p;
    }

    // Object with one method assembled from text; `extra` adds data symbols first.
    ZOLT::RenderMethod* LinkMethod(const std::string& program, const std::vector<std::string>& names,
                                   const rmwriter::EffectSpec& effect = rmwriter::FixedFunctionEffect(kFvf),
                                   int32_t techniqueParameter = -1,
                                   const std::vector<std::pair<std::string, std::vector<uint32_t>>>& data = {}) {
        elfobj::ObjectWriter w;
        std::map<std::string, uint32_t> symbols;
        const uint32_t section = w.Data();
        for (const auto& [name, words] : data) {
            const uint32_t at = w.Append(section, words.data(), words.size() * 4, 16);
            symbols[name] = w.AddSymbol(name, section, at, uint32_t(words.size() * 4));
        }
        rmwriter::RenderMethodSpec spec;
        spec.name = "method";
        std::string error;
        EXPECT_TRUE(spec.pcode.Assemble(program, &error)) << error;
        spec.effect = effect;
        spec.parameterNames = names;
        spec.techniqueParameter = techniqueParameter;
        rmwriter::EmitRenderMethod(w, spec, symbols);
        return Method(Link(w), "method");
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    uint32_t mBuiltInVertexShaders = 0;
    ZOLT::VertexShader* mBuiltInVertexHead = nullptr;  // the list's head after the open
    HWND mWindow = 0x77;
    std::vector<std::unique_ptr<ZOLT::DynamicLoader>> mLoaders;
    std::vector<void*> mBlocks;
};

// The logged calls, as text, that match one of the filters: a bare name
// matches that call ("DrawPrimitive" not "DrawPrimitiveUP"); a filter with
// "(" matches the text's start ("SetRenderState(137,").
inline std::vector<std::string> CallsNamed(const std::vector<std::string>& filters) {
    std::vector<std::string> out;
    for (const std::string& text : D3D8_CallLog().Texts())
        for (const std::string& filter : filters) {
            const std::string prefix = filter.find('(') == std::string::npos ? filter + "(" : filter;
            if (text.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(text);
                break;
            }
        }
    return out;
}

}  // namespace rmtest
