// Play heads over animation objects, advanced together in game time: each
// channel moves by (ticks since the last advance) x its rate, so a set that
// was not advanced for a while catches up in one step. Actors use three
// channels (base, second animation, event track); car damage and the driver
// use the same record.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"

namespace ZOLTAnim {
class FnAnim;
}

struct AnimationChannel : MemObject {
    AnimationChannel() = default;
    // Animation, rate and frame; the length from the animation itself.
    void Init(ZOLTAnim::FnAnim* animation, float rate, float frame);
    // As Init, but the length is the length source's (0 without one).
    void InitBlend(ZOLTAnim::FnAnim* animation, ZOLTAnim::FnAnim* lengthSource, float rate, float frame);
    // Moves by ticks x rate; true when the channel passed its length (it then
    // starts again at frame 0).
    bool Advance(int32_t ticks);

    float mRate = 1.0f / 3.0f;  // frames per tick
    float mFrame = 0.0f;
    float mPreviousFrame = 0.0f;
    float mLength = 0.0f;  // the last frame
    ZOLTAnim::FnAnim* mpAnimation = nullptr;
};

// The length an animation reports, 0 when it has none (or there is none).
float AnimationLength(ZOLTAnim::FnAnim* animation);

class AnimationChannels : public MemObject {
public:
    AnimationChannels();
    ~AnimationChannels();
    AnimationChannels(const AnimationChannels&) = delete;
    AnimationChannels& operator=(const AnimationChannels&) = delete;

    // Replaces any earlier array. False (and no channels) when the class is full.
    bool Allocate(int32_t count, const char* tag, int32_t memoryClass);
    void Free();

    // An index outside the array is ignored by every operation below.
    void SetChannel(int32_t index, ZOLTAnim::FnAnim* animation, float rate, float frame);
    void SetChannelBlend(int32_t index, ZOLTAnim::FnAnim* animation, ZOLTAnim::FnAnim* lengthSource, float rate,
                         float frame);
    void SetChannelFrame(int32_t index, float frame);
    void SetChannelRate(int32_t index, float rate);
    // From the previous to the current frame into the output (a pose of
    // outputCount floats, or a handler table of outputCount slots).
    void Evaluate(int32_t index, void* output, uint32_t outputCount);
    void EvaluateAt(int32_t index, void* output, uint32_t outputCount, float frame);
    void EvaluatePrevious(int32_t index, void* output, uint32_t outputCount);
    void EvaluateAll(void* output, uint32_t outputCount);
    // One channel by a given number of ticks; true when it passed its length.
    bool AdvanceChannel(int32_t index, int32_t ticks);

    void Restart();
    void Stop();
    // Moves every channel by the ticks since the last restart or advance;
    // true when one of them passed its length.
    bool Advance();

    AnimationChannel* Channel(int32_t index) const;
    int32_t Count() const { return mCount; }

    int32_t mStartFrame;
    int32_t mElapsed = 0;
    uint8_t mStopped = 1;
    uint8_t mAuto = 1;  // cleared by owners to mark a scene's end; never read here
    uint8_t mEnded = 0;
    AnimationChannel* mpChannels = nullptr;
    int32_t mCount = 0;
};
