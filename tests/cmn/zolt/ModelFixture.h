// Shared by the model and draw-array tests: a file image below 4 GiB and a
// library started on the null back end with an open context.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tests/support/ZoltReportCapture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/elfobject.h"

namespace modeltest {

inline std::string Joined(const testsupport::CapturedLines& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

class LowImage {
public:
    explicit LowImage(const Bytes& bytes)
        : mSize(bytes.size()), mpData(testsupport::LowCopy(bytes.data(), bytes.size())) {}
    ~LowImage() { testsupport::LowFree(mpData); }
    LowImage(const LowImage&) = delete;
    LowImage& operator=(const LowImage&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(mpData); }
    uint32_t size() const { return static_cast<uint32_t>(mSize); }
    uint32_t Word(uint32_t offset) const {
        uint32_t v;
        memcpy(&v, data() + offset, 4);
        return v;
    }
    void SetWord(uint32_t offset, uint32_t value) { memcpy(data() + offset, &value, 4); }

private:
    size_t mSize;
    void* mpData;
};

// A render method record "__RenderMethod:::name" drawing with one fixed-
// function technique (FVF XYZ, one pass): parameters "Draw" (the draw
// record) and "State" (a GeoPrimState set as it is); the program sets the
// state and draws the record's primitive count. Returns the record's offset.
inline uint32_t AddPlainDrawMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name) {
    const uint32_t draw = w.AppendString(section, "Draw");
    const uint32_t state = w.AppendString(section, "State");
    const uint32_t names = w.AppendPointer(section, w.SectionSymbol(section), draw);
    w.AppendPointer(section, w.SectionSymbol(section), state);
    w.AppendU32(section, 0);
    // Effect: 1 slot, no declaration, 1 technique (slot 0, no technique-level
    // states, one pass: fixed function XYZ, no pixel shader, point lists).
    const uint32_t description = w.AppendU32(section, 1);
    for (uint32_t word : {0u, 0u, 1u, 1u, 0u, 0u, 0u, 1u, 1u, 0u, 0u, 548u, 8u, 1u, 0x002u, 7u, 0u, 5u, 0u, 1u})
        w.AppendU32(section, word);
    // Program: header (fixed function), a no-op on the draw record, the
    // state, the draw; the end of the program and the block's closing mark.
    const uint32_t pcode = w.AppendU32(section, 69u << 16 | 3);
    for (uint32_t word : {1u, 0xFFFFFFFFu, 1u << 16 | 1, 10u << 16 | 1, 16u << 16 | 1, 0u, 0u, 0u})
        w.AppendU32(section, word);
    const uint32_t record = w.AppendPointer(section, w.SectionSymbol(section), pcode);
    w.AppendU32(section, 0);  // program table
    w.AppendPointer(section, w.SectionSymbol(section), description);
    w.AppendU32(section, 0);  // effect
    w.AppendU32(section, 0);  // link
    w.AppendPointer(section, w.SectionSymbol(section), names);
    for (int i = 0; i < 4; ++i) w.AppendU32(section, 0);  // built-in, copy, parent, stream block
    w.AppendU32(section, 0xFFFFFFFFu);                    // no technique parameter
    w.AddTypedSymbol("RenderMethod", name, section, record, 44);
    return record;
}

// A GeoPrimState record with the defaults and the primitive type given.
inline uint32_t AddStateRecord(elfobj::ObjectWriter& w, uint32_t section, uint32_t primitiveType) {
    const uint32_t at = w.AppendU32(section, primitiveType);
    for (uint32_t word : {1u, 0u, 1u, 4u, 1u, 1u, 16u, 5u, 0u, 1u, 3u, 1u, 5u, 6u, 0x3F800000u, 0xFFFFFFFFu})
        w.AppendU32(section, word);
    return at;
}

class NullZolt : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override {
        reports.clear();
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(64.0f, 64.0f);
        ASSERT_EQ(mContext->Open(), 1);
        D3D8_CallLog().Clear();
    }

    void TearDown() override {
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    HWND mWindow = 0x77;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

}  // namespace modeltest
