/*
 * Moves play heads over animations and has the animations evaluated at them. A channel keeps the
 * frame before and after its latest move, and an evaluation passes both on, so it covers the span
 * just played. The set measures the game ticks since its last restart or advance and moves its
 * channels by that difference. It starts out stopped, so Restart has to come before Advance has an
 * effect.
 */
#include "Source/World/Characters/AnimationChannels.h"

#include "Source/Core/GameClock.h"
#include "cmn/zolt/anim/FnAnim.h"

float AnimationLength(ZOLTAnim::FnAnim* animation) {
    float length = 0.0f;
    if (!animation || !animation->GetLength(&length)) return 0.0f;
    return length;
}

void AnimationChannel::Init(ZOLTAnim::FnAnim* animation, float rate, float frame) {
    InitBlend(animation, animation, rate, frame);
}

void AnimationChannel::InitBlend(ZOLTAnim::FnAnim* animation, ZOLTAnim::FnAnim* lengthSource, float rate,
                                 float frame) {
    mpAnimation = animation;
    mRate = rate;
    mFrame = frame;
    mPreviousFrame = frame;
    mLength = AnimationLength(lengthSource);
}

// With a rate of 1/3, 6 ticks move the head 2 frames. From frame 9 of a length of 10 that gives
// 11, so the head returns to 0 and the extra frame is dropped, while the previous frame stays 9.
// Landing exactly on the length does not count as passing it.
bool AnimationChannel::Advance(int32_t ticks) {
    if (!mpAnimation) return false;
    mPreviousFrame = mFrame;
    mFrame += float(ticks) * mRate;
    if (mFrame > mLength) {
        mFrame = 0.0f;
        return true;
    }
    return false;
}

AnimationChannels::AnimationChannels() : mStartFrame(SimTick) {}

AnimationChannels::~AnimationChannels() { Free(); }

bool AnimationChannels::Allocate(int32_t count, const char* tag, int32_t memoryClass) {
    Free();
    if (count <= 0) return true;
    mpChannels = new (tag, memoryClass) AnimationChannel[size_t(count)];
    if (!mpChannels) return false;
    mCount = count;
    return true;
}

void AnimationChannels::Free() {
    delete[] mpChannels;
    mpChannels = nullptr;
    mCount = 0;
}

AnimationChannel* AnimationChannels::Channel(int32_t index) const {
    return index >= 0 && index < mCount ? &mpChannels[index] : nullptr;
}

void AnimationChannels::SetChannel(int32_t index, ZOLTAnim::FnAnim* animation, float rate, float frame) {
    if (AnimationChannel* c = Channel(index)) c->Init(animation, rate, frame);
}

void AnimationChannels::SetChannelBlend(int32_t index, ZOLTAnim::FnAnim* animation, ZOLTAnim::FnAnim* lengthSource,
                                        float rate, float frame) {
    if (AnimationChannel* c = Channel(index)) c->InitBlend(animation, lengthSource, rate, frame);
}

void AnimationChannels::SetChannelFrame(int32_t index, float frame) {
    // Both frames are set, so an evaluation before the next move covers no span and plays nothing
    // in between.
    if (AnimationChannel* c = Channel(index)) c->mFrame = c->mPreviousFrame = frame;
}

void AnimationChannels::SetChannelRate(int32_t index, float rate) {
    if (AnimationChannel* c = Channel(index)) c->mRate = rate;
}

void AnimationChannels::Evaluate(int32_t index, void* output, uint32_t outputCount) {
    AnimationChannel* c = Channel(index);
    if (c && c->mpAnimation) c->mpAnimation->Evaluate(c->mPreviousFrame, c->mFrame, output, outputCount);
}

void AnimationChannels::EvaluateAt(int32_t index, void* output, uint32_t outputCount, float frame) {
    AnimationChannel* c = Channel(index);
    if (c && c->mpAnimation) c->mpAnimation->Evaluate(frame, frame, output, outputCount);
}

void AnimationChannels::EvaluatePrevious(int32_t index, void* output, uint32_t outputCount) {
    AnimationChannel* c = Channel(index);
    if (c) EvaluateAt(index, output, outputCount, c->mPreviousFrame);
}

void AnimationChannels::EvaluateAll(void* output, uint32_t outputCount) {
    for (int32_t i = 0; i < mCount; ++i) Evaluate(i, output, outputCount);
}

bool AnimationChannels::AdvanceChannel(int32_t index, int32_t ticks) {
    AnimationChannel* c = Channel(index);
    return c && c->Advance(ticks);
}

void AnimationChannels::Restart() {
    mStartFrame = SimTick;
    mStopped = 0;
}

// Rewinds as well as stops. Restart leaves the frames alone, so it is this rewind that makes a
// later run begin at frame 0.
void AnimationChannels::Stop() {
    mStopped = 1;
    for (int32_t i = 0; i < mCount; ++i) mpChannels[i].mFrame = mpChannels[i].mPreviousFrame = 0.0f;
}

bool AnimationChannels::Advance() {
    if (mStopped) {
        mElapsed = 0;
        return false;
    }
    const int32_t now = SimTick;
    // Tick counts wrap; the difference still counts forward.
    const int32_t d = int32_t(uint32_t(now) - uint32_t(mStartFrame));
    mElapsed = d;
    // A second call in the same tick moves nothing and leaves mEnded as the earlier call set it.
    if (d == 0) return false;
    mStartFrame = now;
    bool ended = false;
    // The move stands left of the ||, so the remaining channels still move after one has ended.
    for (int32_t i = 0; i < mCount; ++i) ended = mpChannels[i].Advance(d) || ended;
    mEnded = ended;
    return ended;
}
