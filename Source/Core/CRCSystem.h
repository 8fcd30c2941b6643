// The CRC System subsystem: a table-driven CRC of configurable width,
// polynomial, initial value, final XOR and bit order. The game runs it as the
// common CRC-32 to check profiles, track compartments and car files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"

class CRCSystem : public Subsystem {
public:
    // width is taken into 8..32 bits.
    CRCSystem(int width, uint32_t polynomial, uint32_t initial, uint32_t finalXor, bool reflected);

    // Builds the table and resets the running value.
    void Init() override;
    void DeInit() override {}
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}

    void Reset() { mValue = mInitial; }
    void Update(const void* data, size_t length);
    void UpdateString(const char* text);
    // The finished CRC of a text (a null text counts as empty).
    uint32_t StringChecksum(const char* text);
    // value with its lowest `bits` bits in reverse order; the bits above stay.
    static uint32_t Reflect(uint32_t value, int bits);

    // Callers finish a run themselves: (mValue ^ mFinalXor) & mMask.
    uint32_t mTable[256];
    int mWidth;
    uint32_t mMask;
    uint32_t mPolynomial;
    uint32_t mInitial;
    bool mReflect;
    uint32_t mFinalXor;
    uint32_t mValue;

private:
    void Feed(uint8_t c);
};
