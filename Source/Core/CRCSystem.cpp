/*
 * Computes a CRC a byte at a time from a 256-entry table, shifting right for the reflected bit
 * order and left otherwise. Init must run before data is fed, since the constructor leaves the
 * table and the mask zero. Feeding carries on from mValue, so Reset starts a new run.
 */
#include "Source/Core/CRCSystem.h"

#include <cstring>

CRCSystem::CRCSystem(int width, uint32_t polynomial, uint32_t initial, uint32_t finalXor, bool reflected)
    : mWidth(width < 8 ? 8 : (width > 32 ? 32 : width)),  // the byte-wise table needs 8..32
      mMask(0),
      mPolynomial(polynomial),
      mInitial(initial),
      mReflect(reflected),
      mFinalXor(finalXor),
      mValue(initial) {
    memset(mTable, 0, sizeof mTable);
}

void CRCSystem::Init() {
    // Shifting a 32-bit value by 32 is undefined in C++, so width 32 gets its mask directly.
    mMask = mWidth >= 32 ? 0xFFFFFFFFu : (1u << mWidth) - 1u;
    const uint32_t top = 1u << (mWidth - 1);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t b = mReflect ? Reflect(i, 8) : i;
        b <<= (mWidth - 8);
        for (int k = 0; k < 8; ++k) b = (b & top) ? (b << 1) ^ mPolynomial : b << 1;
        if (mReflect) b = Reflect(b, mWidth);
        mTable[i] = b & mMask;
    }
    mValue = mInitial;
}

// Unreflected widths under 32 leave stray bits above the width in mValue; the index drops them
// here and mMask at the end.
inline void CRCSystem::Feed(uint8_t c) {
    if (mReflect)
        mValue = mTable[(mValue ^ c) & 0xFF] ^ (mValue >> 8);
    else
        mValue = (mValue << 8) ^ mTable[((mValue >> (mWidth - 8)) ^ c) & 0xFF];
}

void CRCSystem::Update(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) Feed(p[i]);
}

void CRCSystem::UpdateString(const char* text) {
    if (!text) return;
    for (; *text; ++text) Feed(static_cast<uint8_t>(*text));
}

uint32_t CRCSystem::StringChecksum(const char* text) {
    Reset();
    UpdateString(text);
    return (mValue ^ mFinalXor) & mMask;
}

uint32_t CRCSystem::Reflect(uint32_t value, int bits) {
    if (bits <= 0) return value;
    if (bits > 32) bits = 32;
    uint32_t r = value;
    for (int i = 0; i < bits; ++i) {
        const uint32_t to = 1u << (bits - 1 - i);
        if ((value >> i) & 1)
            r |= to;
        else
            r &= ~to;
    }
    return r;
}
