// A ".o" image from the object writer, copied below 4 GiB and linked for the
// length of one test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/elfobject.h"

namespace animtest {

class LinkedImage {
public:
    explicit LinkedImage(const elfobj::ObjectWriter& writer, ZOLT::AddressCallback callback = nullptr) {
        const Bytes bytes = writer.Build();
        mSize = uint32_t(bytes.size());
        mpData = testsupport::LowCopy(bytes.data(), bytes.size());
        mpLoader = std::make_unique<ZOLT::DynamicLoader>(mpData, mSize, callback);
    }
    ~LinkedImage() {
        mpLoader.reset();
        testsupport::LowFree(mpData);
    }
    LinkedImage(const LinkedImage&) = delete;
    LinkedImage& operator=(const LinkedImage&) = delete;

    template <typename T>
    T* Object(const char* type, const char* name) const {
        void* p = nullptr;
        return mpLoader->GetAddr(type, name, &p) ? static_cast<T*>(p) : nullptr;
    }
    // A ".data" record by its offset there (the writer's return value).
    template <typename T>
    T* Data(const char* anchor, const char* anchorType, uint32_t anchorOffset, uint32_t offset) const {
        uint8_t* base = Object<uint8_t>(anchorType, anchor) - anchorOffset;
        return reinterpret_cast<T*>(base + offset);
    }
    ZOLT::DynamicLoader& Loader() { return *mpLoader; }

private:
    void* mpData = nullptr;
    uint32_t mSize = 0;
    std::unique_ptr<ZOLT::DynamicLoader> mpLoader;
};

// Records emitted by a test, linked, and bound to the animation objects made
// for them; the animation library runs for the length of the test.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ZOLTAnim::Init(100000)); }
    void TearDown() override {
        for (ZOLTAnim::FnAnim* a : mObjects) ZOLTAnim::ReleaseObject(a);
        mpImage.reset();
        ZOLTAnim::Shutdown();
    }
    // Names the record just emitted so that it can be found after linking.
    void Name(const char* name, uint32_t at) { mWriter.AddTypedSymbol("TestRecord", name, mWriter.Data(), at, 4); }
    void Link() { mpImage = std::make_unique<LinkedImage>(mWriter); }
    template <typename T>
    T* Bind(int32_t type, const char* name) {
        ZOLTAnim::FnAnim* a = ZOLTAnim::FnAnimFactory::Create(type);
        EXPECT_NE(a, nullptr);
        mObjects.push_back(a);
        static_cast<ZOLTAnim::FnDataAnim*>(a)->SetData(mpImage->Object<uint8_t>("TestRecord", name));
        return static_cast<T*>(a);
    }
    elfobj::ObjectWriter mWriter;
    std::unique_ptr<LinkedImage> mpImage;
    std::vector<ZOLTAnim::FnAnim*> mObjects;
};

}  // namespace animtest
