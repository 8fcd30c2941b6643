// The music stream's spectrum analyser: its effect node, the transform and
// the (unused) reduction into magnitude bins. Only the audio code and its
// tests include this.
#pragma once
#include <cstdint>

#include "nixa/sound.h"

namespace audio {

constexpr int32_t kSpectrumRegistrationKey = 123;
constexpr uint16_t kSpectrumEffectKey = 31;
constexpr int32_t kSpectrumBlock = 512;
constexpr int32_t kSpectrumInput = 8192;
constexpr int32_t kSpectrumCapture = 8192;
constexpr int kSpectrumNodes = 6;

struct SpectrumState {
    SNDNODE* nodes[kSpectrumNodes] = {};  // the registered effect nodes
    float re[kSpectrumInput] = {};
    float im[kSpectrumInput] = {};
    int32_t fill = 0;
    float capture[2][kSpectrumCapture] = {};
    int32_t captureIndex = 0;
    float reOut[kSpectrumBlock] = {};
    float imOut[kSpectrumBlock] = {};
    int32_t transforms = 0;
    float magnitude[256] = {};
    float bass = 0.0f, band = 0.0f;
    bool started = false;
};

SpectrumState& Spectrum();
// Clears the samples and the results (the registrations stay).
void ResetSpectrum();
// The descriptor the music stream is given: registration key 123, key 31.
SNDEFFECT SpectrumEffect();
void SpectrumEffectAttach(SNDNODE* node, int32_t key, int32_t slot);
void SpectrumEffectDetach(SNDNODE* node);
int32_t SpectrumEffectProcess(SNDNODE* node, int32_t count, float* dst, float* scratch, int32_t key);
// In-order radix-2 transform; false (with a report) for a size that is not a
// power of two of at least 2 or a missing array (the Im input may be null).
bool fft_double(uint32_t size, bool inverse, const float* reIn, const float* imIn, float* reOut, float* imOut);
// log2 of a power of two; -1 (with a report) below 2.
int32_t NumberOfBitsNeeded(uint32_t size);
// The reduction into 255 bins with bass and band levels (nothing calls it).
void ComputeSpectrum();

}  // namespace audio
