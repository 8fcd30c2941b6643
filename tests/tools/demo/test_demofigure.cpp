/*
 * Links the demo's skeleton and animation bank with the dynamic loader, then reads the linked
 * records as raw bytes. Each blob is built, copied to low memory, linked, looked up by type and
 * name, and freed after its loader is gone. The bank also needs a resolver, which supplies the
 * number for its event symbol.
 */
#include "tools/demo/demofigure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cmn/zolt/DynamicLoader.h"
#include "tests/support/LowHeap.h"

namespace {

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The demo figure links: its bank's event symbols are numbered by the
// resolver, its animations are found by name and the skeleton is sound.
int32_t gStepNumber = 7;
// Sets found on both paths. The result is a number carried in a pointer, not an address to follow.
void* EventResolver(const char* name, int32_t* found) {
    *found = strcmp(name, "event.step") == 0;
    return *found ? reinterpret_cast<void*>(uintptr_t(gStepNumber)) : nullptr;
}

TEST(AnimWriter, DemoFigureLinks) {
    const Bytes skeleton = animwriter::BuildDemoSkeleton();
    // Linked records hold 32-bit addresses, which U32 reads back as pointers, so the copy must lie
    // where 32 bits can reach it.
    void* s = testsupport::LowCopy(skeleton.data(), skeleton.size());
    {
        // The inner scope ends the loader before LowFree releases the bytes it works on.
        ZOLT::DynamicLoader loader(s, uint32_t(skeleton.size()), nullptr);
        void* p = nullptr;
        ASSERT_TRUE(loader.GetAddr("Skeleton", "DemoFigure", &p));
        EXPECT_EQ(U32(static_cast<uint8_t*>(p) + 8), 5u);
        EXPECT_TRUE(loader.GetAddr("Bone", "arm_r", &p));
    }
    testsupport::LowFree(s);
    const Bytes bank = animwriter::BuildDemoBank();
    void* b = testsupport::LowCopy(bank.data(), bank.size());
    {
        ZOLT::DynamicLoader loader(b, uint32_t(bank.size()), EventResolver);
        void* p = nullptr;
        ASSERT_TRUE(loader.GetAddr("AnimationBank", "DemoFigureBank", &p));
        const uint8_t* head = static_cast<uint8_t*>(p);
        EXPECT_EQ(U32(head + 4), 2u);
        const uint8_t* records = reinterpret_cast<const uint8_t*>(uintptr_t(U32(head + 12)));
        const uint8_t* idle = reinterpret_cast<const uint8_t*>(uintptr_t(U32(records)));
        EXPECT_EQ(U16(idle), 15);
        const uint8_t* events = reinterpret_cast<const uint8_t*>(uintptr_t(U32(idle + 12 + 8)));
        EXPECT_EQ(U16(events), 1);
        EXPECT_EQ(U32(events + 8), 7u) << "event number from the resolver";
    }
    testsupport::LowFree(b);
}

}  // namespace
