// The HUD's track map: the level's road network as a filled outline, the
// start-finish lines as chequered strips and a marker for every car coloured
// by its pursuit state. While tracking it follows player 1's car: the car
// stays in the middle and the map turns with its heading, smoothed.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/GColor.h"
#include "gui/GResource.h"
#include "gui/GWidget.h"
#include "nixa/math.h"

class GouraudArray;
class QVVehicle;
class Race;
namespace AI {
class Entity;
class RoadNetwork;
}  // namespace AI

// HMS_ flags ("HudMap.mHMStyle").
enum : uint32_t { HMS_TRACKING = 0x1 };
extern const GFlagEntry gHudMapStyleFlags[];

class HudMap : public GWidget {
public:
    explicit HudMap(GUI* parent);
    ~HudMap() override;
    GUI_KIND(HudMap, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;

    static constexpr int kHeadingSamples = 4;
    static constexpr float kHeadingRate = 0.5f;     // turns a second the map follows at
    static constexpr float kHeadingReset = 0.25f;   // a bigger jump is taken at once
    static constexpr uint32_t kFrameAlpha = 0x9F;

    // One outline vertex: map x, y and depth, and its colour.
    struct OutlineVertex {
        float x, y, z;
        uint32_t colour;
    };
    // The outline of a road network's segments of class 0 and 1 (each point
    // pair a quad between the road's edges), already in map coordinates;
    // sets the extents. Empty when no segment qualifies.
    void BuildOutline(const AI::RoadNetwork* network, std::vector<OutlineVertex>* out);
    // A road point (x, z) in map coordinates; raw when the outline is flat.
    void MapRoad(float x, float z, float* X, float* Y) const;
    // A physics-world position in map coordinates (its z is the road's negated).
    void MapWorld(const VECTOR3& p, float* X, float* Y) const { MapRoad(p.x, -p.z, X, Y); }
    // The smoothed heading, in turns.
    float FilteredHeading() const;
    // Takes a new heading sample; without smoothing (or for a big jump) every
    // sample becomes it, otherwise the map turns towards it at kHeadingRate.
    void StepHeading(float heading, float seconds, bool smooth);
    // The heading of a body's orientation, in turns (mirrored tracks turn the
    // other way).
    static float HeadingOf(const MATRIX3& orientation, bool mirror);
    // Follows the car (translation and heading); all zero without tracking or car.
    void Track(const QVVehicle* car, float seconds, bool smooth);
    // Whether the map is shown now, from the settings and the view's camera.
    static bool WantVisible();
    // The marker colour of a car; `tick` is the simulation tick counter.
    static uint32_t MarkerColour(const QVVehicle* car, int tick);
    // The car slot of the racer one place ahead of `racer` (placed p > 1)
    // among the AI's race cars that have a name; -1 when none.
    static int FindRacerAhead(const Race& race, int racer);
    // Map (model) matrix: translation, then the heading's turn, then the zoom.
    void GetMapMatrix(MATRIX4* out) const;

    // ---- properties ----
    uint32_t mHMStyle = HMS_TRACKING;
    GShape mCarShape;
    GShape mOppShape;
    GShape mPerpShape;
    GShape mCopShape;
    GColor mBackground = 0;
    GColor mSpline = 0;
    float mZoom = 3.0f;

    // ---- derived ----
    GouraudArray* mOutline = nullptr;
    int32_t mOutlineCount = 0;
    float mHalfWidth = 0.0f, mHalfHeight = 0.0f;
    float mCentreX = 0.0f, mCentreZ = 0.0f;
    bool mMirror = false;
    VECTOR3 mTranslation = {0.0f, 0.0f, 0.0f};
    float mHeading[kHeadingSamples] = {};  // oldest first
    bool mFirstLayout = true;
    bool mWasVisible = false;

private:
    void drawMarker(const QVVehicle* car, const GShape& shape, int tick);
    void drawStartLines();
    void showRacerAhead();
};

GUI* QRZ_CreateHudMap(void* parent);
