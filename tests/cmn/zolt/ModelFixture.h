// Shared by the model and draw-array tests: a file image below 4 GiB and a
// library started on the null back end with an open context.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tests/support/ZoltReportCapture.h"
#include "tools/formats/bytes.h"
#include "tests/cmn/zolt/ModelObjects.h"

namespace modeltest {

// The model a loaded file names, or null.
inline ZOLT::Model* FindModel(const ZOLT::DynamicLoader& loader, const char* name) {
    // GetAddr's answer decides the result, so the address is looked at only after the lookup
    // succeeded.
    void* address = nullptr;
    return loader.GetAddr("Model", name, &address) ? static_cast<ZOLT::Model*>(address) : nullptr;
}

// The lines are run together with nothing between them, so a text search can match across the edge
// of two lines.
inline std::string Joined(const testsupport::CapturedLines& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

// Owns one low copy of the bytes from construction to destruction. Copying is deleted because two
// owners would free the same block.
class LowImage {
public:
    explicit LowImage(const Bytes& bytes)
        : mSize(bytes.size()), mpData(testsupport::LowCopy(bytes.data(), bytes.size())) {}
    ~LowImage() { testsupport::LowFree(mpData); }
    LowImage(const LowImage&) = delete;
    LowImage& operator=(const LowImage&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(mpData); }
    uint32_t size() const { return static_cast<uint32_t>(mSize); }
    // Goes through memcpy, so the offset need not be a multiple of 4. Nothing checks the range:
    // offset + 4 must not exceed size().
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

class NullZolt : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override {
        reports.clear();
        // The low heap is in place before the device is made and is taken away only after the
        // device is deleted.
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
        // Cleared last, so a test's log starts without the calls that opening the context made.
        D3D8_CallLog().Clear();
    }

    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp, perhaps before any device was made.
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        D3D8_ResetNullConfig();
        // The back end is global state, so the GL one is put back for whatever test runs next.
        D3D8_SetBackend(D3D8Backend::GL);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    HWND mWindow = 0x77;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

}  // namespace modeltest
