// The shape module's allocation hooks on the C heap for tests: the address
// sanitizer sees every shape's bounds, and a test can ask how many blocks
// are still alive (none after it freed what it made).
#pragma once
#include <cstdlib>
#include <cstring>
#include <set>

#include "nixa/shape.h"

namespace shapetest {

inline std::set<void*>& LiveBlocks() {
    static std::set<void*> live;
    return live;
}

inline void* Plain(const char*, int32_t size, uint32_t) {
    void* p = std::malloc(size_t(size));
    if (p) LiveBlocks().insert(p);
    return p;
}
inline void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    void* p = std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
    if (p) LiveBlocks().insert(p);
    return p;
}
inline void Release(void* p) {
    if (!p) return;
    if (LiveBlocks().erase(p) == 0) std::abort();  // not a block of ours
    std::free(p);
}

// While alive the hooks are installed; the destructor puts the memory
// manager's back.
class MallocHooks {
public:
    MallocHooks() {
        LiveBlocks().clear();
        SHAPE_setallocator(Plain, Aligned, Release);
    }
    ~MallocHooks() { SHAPE_setallocator(nullptr, nullptr, nullptr); }
    MallocHooks(const MallocHooks&) = delete;
    MallocHooks& operator=(const MallocHooks&) = delete;
    size_t Live() const { return LiveBlocks().size(); }
};

// Owns a shape for the length of a scope.
struct Owned {
    SHAPEHEADER* p = nullptr;
    Owned() = default;
    explicit Owned(SHAPEHEADER* s) : p(s) {}
    ~Owned() { SHAPE_free(p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : p(o.p) { o.p = nullptr; }
    SHAPEHEADER* get() const { return p; }
    SHAPEHEADER* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

}  // namespace shapetest
