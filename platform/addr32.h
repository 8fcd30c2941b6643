// A 32-bit address field inside a byte-exact record or a loaded file image.
// Everything such a field points at lives below 4 GiB (see lowmem.h); storing
// a higher address is a fatal error rather than a silent truncation.
#pragma once
#include <cstdint>

void Addr32Overflow(const void* p);  // fatal; defined in lowmem.cpp

template <typename T>
class Addr32 {
public:
    Addr32() = default;
    Addr32(T* p) { set(p); }  // NOLINT: converts like the pointer it stands for
    Addr32& operator=(T* p) { set(p); return *this; }

    T* get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(mValue)); }
    operator T*() const { return get(); }  // NOLINT
    T* operator->() const { return get(); }
    uint32_t raw() const { return mValue; }
    void setRaw(uint32_t v) { mValue = v; }

private:
    void set(T* p) {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        if (v > 0xFFFFFFFFu) Addr32Overflow(p);
        mValue = static_cast<uint32_t>(v);
    }
    uint32_t mValue = 0;
};
static_assert(sizeof(Addr32<int>) == 4, "Addr32 must stay 4 bytes");

// Narrow a native pointer to a 32-bit address word (fatal when it does not fit).
inline uint32_t ToAddr32(const void* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    if (v > 0xFFFFFFFFu) Addr32Overflow(p);
    return static_cast<uint32_t>(v);
}
template <typename T>
inline T* FromAddr32(uint32_t v) { return reinterpret_cast<T*>(static_cast<uintptr_t>(v)); }
