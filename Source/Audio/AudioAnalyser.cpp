// A spectrum analyser riding on the music stream: an effect node that passes
// every block on unchanged, collects the samples and transforms every 512 of
// them. Nothing in the game reads the result yet.
#include "Source/Audio/AudioAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Source/Audio/AudioModule.h"
#include "nixa/print.h"

namespace audio {

namespace {

// Taps a sound stream through an effect node and turns its samples into a spectrum. SpectrumEffect
// describes the node to the engine, whose callbacks lead into SpectrumEffectAttach,
// SpectrumEffectProcess and SpectrumEffectDetach. Processed blocks are appended to one input
// buffer, and once that holds 512 samples fft_double writes their transform to reOut and imOut.
// ComputeSpectrum then reduces that output to magnitudes and two levels. The node functions and
// the reduction share this one state, so several nodes would feed the same buffer.
SpectrumState gSpectrum;

// A node as the engine allocates it: its header, then the registration.
struct SpectrumNode {
    // Must stay the first member: the code casts between SNDNODE* and SpectrumNode*, which needs
    // both at the same address.
    SNDNODE header;
    int32_t key;
    int32_t slot;
    int32_t value;
};

void attachNode(SNDNODE* node, void* user, int32_t channel) {
    // The user pointer points at nothing; it carries the registration key that SpectrumEffect
    // packed into it.
    SpectrumEffectAttach(node, int32_t(reinterpret_cast<intptr_t>(user)), channel);
}

int32_t processNode(SNDNODE* node, int32_t count, float* dst, float* scratch, int32_t key) {
    return SpectrumEffectProcess(node, count, dst, scratch, key);
}

// n & (n - 1) clears the lowest set bit: 512 & 511 is 0, but 6 & 5 is 4. Zero would pass that
// test, hence the lower limit.
bool powerOfTwo(uint32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// Moves the lowest bit of index into r on each turn; index 3 with 3 bits gives 1, 3, then 6 (011
// becomes 110).
uint32_t reverseBits(uint32_t index, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i, index >>= 1) r = (r << 1) | (index & 1);
    return r;
}

}  // namespace

SpectrumState& Spectrum() { return gSpectrum; }

SNDEFFECT SpectrumEffect() {
    SNDEFFECT e{};
    e.user = reinterpret_cast<void*>(intptr_t(kSpectrumRegistrationKey));
    // Must cover the whole SpectrumNode, as SpectrumEffectAttach writes the fields behind the
    // header.
    e.nodesize = uint32_t(sizeof(SpectrumNode));
    e.key = kSpectrumEffectKey;
    e.init = attachNode;
    e.process = processNode;
    e.release = SpectrumEffectDetach;
    return e;
}

void SpectrumEffectAttach(SNDNODE* node, int32_t key, int32_t slot) {
    if (!node) return;
    SpectrumNode* n = reinterpret_cast<SpectrumNode*>(node);
    n->key = key;
    n->slot = slot;
    n->value = 0;
    if (key != kSpectrumRegistrationKey) return;
    // Takes the first empty entry. With all six taken the node stays unregistered but still works,
    // since processing never looks at this table.
    for (SNDNODE*& s : gSpectrum.nodes)
        if (!s) {
            s = node;
            return;
        }
}

void SpectrumEffectDetach(SNDNODE* node) {
    for (SNDNODE*& s : gSpectrum.nodes)
        if (s == node) s = nullptr;
}

int32_t SpectrumEffectProcess(SNDNODE* node, int32_t count, float* dst, float* scratch, int32_t key) {
    if (!node || !dst || count <= 0) return count;
    // The node above fills dst first, so the samples read below are its output. If it delivers
    // nothing, nothing is collected.
    if (node->up && node->up->process) {
        const int32_t got = node->up->process(node->up, count, dst, scratch, node->sourcekey);
        if (got <= 0) return got;
    }
    (void)key;
    float* capture = gSpectrum.capture[gSpectrum.captureIndex];
    // The two capture buffers alternate, so the block just written is at captureIndex ^ 1 after
    // this.
    gSpectrum.captureIndex ^= 1;
    std::copy_n(dst, std::min(count, kSpectrumCapture), capture);
    // Only what the input still has room for: a large block never runs past it.
    const int32_t room = kSpectrumInput - gSpectrum.fill;
    const int32_t take = std::clamp(count, 0, room);
    std::copy_n(dst, take, gSpectrum.re + gSpectrum.fill);
    std::fill_n(gSpectrum.im + gSpectrum.fill, take, 0.0f);
    gSpectrum.fill += take;
    // With blocks of 128 samples every fourth call transforms. The reset keeps fill below 512
    // between calls, so there is always room for the next samples.
    if (gSpectrum.fill >= kSpectrumBlock) {
        fft_double(kSpectrumBlock, true, gSpectrum.re, gSpectrum.im, gSpectrum.reOut, gSpectrum.imOut);
        gSpectrum.fill = 0;
        ++gSpectrum.transforms;
    }
    return count;
}

int32_t NumberOfBitsNeeded(uint32_t size) {
    if (size < 2) {
        PRINT_printf(PRINTCH_GENERAL, ">>> Error in fftmisc: argument %u to NumberOfBitsNeeded is too small.\n", size);
        return -1;
    }
    // Finds the lowest set bit, which is log2 only for a power of two: 512 gives 9. It ends
    // because size is at least 2.
    for (int32_t i = 0;; ++i)
        if (size & (1u << i)) return i;
}

bool fft_double(uint32_t size, bool inverse, const float* reIn, const float* imIn, float* reOut, float* imOut) {
    if (!powerOfTwo(size)) {
        PRINT_printf(PRINTCH_GENERAL, "Error in fft():  NumSamples=%u is not power of two\n", size);
        return false;
    }
    const char* missing = !reIn ? "RealIn" : !reOut ? "RealOut" : !imOut ? "ImagOut" : nullptr;
    if (missing) {
        PRINT_printf(PRINTCH_GENERAL, "Error in fft_double():  %s == NULL\n", missing);
        return false;
    }
    const uint32_t bits = uint32_t(NumberOfBitsNeeded(size));
    // Bit-reversed order lets the passes below work in place. The outputs must not overlap the
    // inputs, which are still being read here.
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t j = reverseBits(i, bits);
        reOut[j] = reIn[i];
        imOut[j] = imIn ? imIn[i] : 0.0f;
    }
    const double angle = inverse ? -2.0 * M_PI : 2.0 * M_PI;
    for (uint32_t blockEnd = 1, blockSize = 2; blockSize <= size; blockEnd = blockSize, blockSize <<= 1) {
        const double delta = angle / double(blockSize);
        // Starting values for a recurrence that replaces a sine and cosine call per step: the
        // first step gives 2·cos²(delta) - cos(2·delta) = 1 and a sine of 0.
        const double sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
        const double w = 2 * cm1;
        for (uint32_t i = 0; i < size; i += blockSize) {
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (uint32_t j = i, n = 0; n < blockEnd; ++j, ++n) {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const uint32_t k = j + blockEnd;
                const double tr = ar0 * reOut[k] - ai0 * imOut[k];
                const double ti = ar0 * imOut[k] + ai0 * reOut[k];
                // Entry k is written first because both results need the old value of entry j.
                reOut[k] = float(reOut[j] - tr);
                imOut[k] = float(imOut[j] - ti);
                reOut[j] = float(reOut[j] + tr);
                imOut[j] = float(imOut[j] + ti);
            }
        }
    }
    if (inverse)
        for (uint32_t i = 0; i < size; ++i) {
            reOut[i] /= float(size);
            imOut[i] /= float(size);
        }
    return true;
}

void ComputeSpectrum() {
    SpectrumState& s = gSpectrum;
    if (!s.started) {
        std::fill(std::begin(s.magnitude), std::end(s.magnitude), 0.0f);
        s.started = true;
        s.fill = 0;
    }
    for (int i = 1; i < 256; ++i) {
        const double m = std::sqrt(double(s.reOut[i]) * s.reOut[i] + double(s.imOut[i]) * s.imOut[i]);
        // Rounds, then divides by 8: 20.4 becomes 2, and anything below 7.5 becomes 0. Bin 0, the
        // constant part, is left out of the loop.
        s.magnitude[i] = float(int32_t(std::lround(m)) >> 3);
    }
    // Jumps up at once and falls by half the gap: 8 with silence goes to 4, 2, 1 and then stays.
    auto follow = [](float& level, float value) {
        if (value > level) level = value;
        else if (level > 1.0f) level = level - (level - value) * 0.5f;
    };
    follow(s.bass, s.magnitude[1] + s.magnitude[2]);
    float band = 0.0f;
    for (int i = 16; i <= 47; ++i) band += s.magnitude[i];
    follow(s.band, band);
}

void ResetSpectrum() {
    SNDNODE* nodes[kSpectrumNodes];
    std::copy(std::begin(gSpectrum.nodes), std::end(gSpectrum.nodes), nodes);
    gSpectrum = SpectrumState{};
    std::copy(std::begin(nodes), std::end(nodes), gSpectrum.nodes);
}

}  // namespace audio

void Audio::AttachSpectrum(int32_t stream) {
    if (stream < 0) return;
    const SNDEFFECT effect = audio::SpectrumEffect();
    SndLock lock;
    Snd().StreamSetEffect(stream, &effect);
}

void Audio::DetachSpectrum(int32_t stream) {
    if (stream < 0) return;
    SndLock lock;
    Snd().StreamRemoveEffect(stream, audio::kSpectrumEffectKey);
}
