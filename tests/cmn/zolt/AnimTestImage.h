// A ".o" image from the object writer, copied below 4 GiB and linked for the
// length of one test.
#pragma once
#include <cstdint>
#include <memory>

#include "cmn/zolt/DynamicLoader.h"
#include "tests/support/LowHeap.h"
#include "tools/writers/elfobject.h"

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

}  // namespace animtest
