// The start-finish lines: for every start-line record of the level a
// checkered band of translucent squares laid across the road and dropped onto
// it, drawn near the camera after the track. A band whose road is not
// resident yet is built on a later tick.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class GouraudArray;

class StartLineStrip : public MemObject {
public:
    static constexpr float kSquare = 1.5f;      // side of a square
    static constexpr int kMaxWalk = 20;         // probes each way along the band's axis
    static constexpr float kMargin = 2.0f;      // kept clear at each end of the road
    static constexpr float kLift = 0.04f;       // above the road, against z-fighting
    static constexpr float kDrawDistance = 300.0f;
    static constexpr uint32_t kLight = 0x4FFFFFFFu;  // ARGB
    static constexpr uint32_t kDark = 0x9F0F0F1Fu;

    StartLineStrip(const VECTOR3& position, const MATRIX3& orientation, StartLineStrip* next);
    // Deletes the rest of the chain, then the band.
    virtual ~StartLineStrip();
    StartLineStrip(const StartLineStrip&) = delete;
    StartLineStrip& operator=(const StartLineStrip&) = delete;

    // Builds the band when there is a device, no band yet and road under the
    // position; otherwise nothing (a later call tries again).
    void Build();
    // The number of squares a band of the two reaches gets (0 when the road
    // is 4 units wide or less) and where the first starts.
    static int SquareCount(float forwardReach, float backwardReach, float* startOffset);

    GouraudArray* mMesh = nullptr;
    StartLineStrip* mNext;
    VECTOR3 mPosition;
    MATRIX3 mOrientation;  // rows: across the road, up, along the road
    uint32_t mColourA = kLight;
    uint32_t mColourB = kDark;
};

class StartLine : public EmptySubsystem {
public:
    ~StartLine() override;
    void LevelInit() override;
    void LevelDeInit() override;
    // On odd ticks: builds the bands still missing.
    void Tick();
    // Bands within reach of the eye (simulation frame), last of the chain first.
    void Draw(const VECTOR3& eye);

    StartLineStrip* Head() const { return mHead; }
    int StripCount() const;

private:
    template <typename F>
    void forEachFromLast(F f);
    StartLineStrip* mHead = nullptr;
};
