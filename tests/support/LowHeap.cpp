/*
 * Hands out whole pages from LOWMEM_alloc and keeps a table, keyed by address, of the blocks still
 * out. LowAlloc enters a block, LowFree takes it out and returns the pages, and LowLiveBlocks
 * counts what is left; gLock guards the table.
 */
#include "tests/support/LowHeap.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/lowmem.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRZ_LOWHEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QRZ_LOWHEAP_ASAN 1
#endif
#if QRZ_LOWHEAP_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace testsupport {
namespace {
struct Block {
    size_t size;
    size_t room;
    std::string tag;
};
std::mutex gLock;
std::map<void*, Block>& Blocks() {
    static auto* blocks = new std::map<void*, Block>();
    return *blocks;
}
constexpr size_t kPage = 4096;
}  // namespace

void* LowAlloc(size_t size, const char* tag) {
    // Sizes 0 and 100 give 4096 and size 4096 gives 8192, so even a full page has a byte behind it
    // to poison.
    const size_t room = (size + kPage) / kPage * kPage;  // at least one byte of slack
    void* p = LOWMEM_alloc(room);
    if (!p) return nullptr;
#if QRZ_LOWHEAP_ASAN
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + size, room - size);
#endif
    std::lock_guard<std::mutex> hold(gLock);
    Blocks()[p] = {size, room, tag ? tag : ""};
    return p;
}

void LowFree(void* pointer) {
    if (!pointer) return;
    {
        std::lock_guard<std::mutex> hold(gLock);
        auto it = Blocks().find(pointer);
        if (it == Blocks().end()) __builtin_trap();  // not ours, or freed twice
#if QRZ_LOWHEAP_ASAN
        ASAN_UNPOISON_MEMORY_REGION(pointer, it->second.room);
#endif
        // The entry goes before the memory does: once LOWMEM_free has run, another thread may get
        // the same address, and erasing then would drop its block.
        Blocks().erase(it);
    }
    LOWMEM_free(pointer);
}

size_t LowLiveBlocks(const std::string& tagPrefix) {
    std::lock_guard<std::mutex> hold(gLock);
    size_t n = 0;
    for (const auto& entry : Blocks())
        if (entry.second.tag.compare(0, tagPrefix.size(), tagPrefix) == 0) ++n;
    return n;
}

void* LowCopy(const void* bytes, size_t size) {
    void* p = LowAlloc(size, "copy");
    if (p && size) memcpy(p, bytes, size);
    return p;
}

}  // namespace testsupport
