// The 23 road surfaces: per surface id the values the cars need (material,
// grip, force feedback, skid marks, wheel bumps, wheel particles), and the
// vertical bump of each wheel from the surface under it.
#pragma once
#include <cstdint>

class IniHandle;

struct SurfaceInfo {
    int32_t material;
    float grip1;
    float grip2;
    int32_t burnoutFeedback;
    int32_t normalFeedback;
    int32_t skidKind;
    float bumpAmplitude;
    float bumpFrequency;
    int32_t slipEmitter;
    int32_t rollEmitter;
    float rollFrom;
    float rollFull;
};

constexpr int kSurfaceCount = 23;

// The row of the id; row 0 for an id outside 0..22.
const SurfaceInfo* SURFACE_getinfo(int id);
// The key names of the surfaces in "RumbleValues.ini"; null outside 0..22.
const char* SURFACE_name(int id);
// Reads the two feedback columns; absent keys keep their values.
void SURFACE_loadfeedback(const IniHandle& ini);
// The same from a file; false when it cannot be read.
bool SURFACE_loadfeedback(const char* iniPath);
// Puts the feedback columns back to the built-in values (a new run's state).
void SURFACE_resetfeedback();

// The surface id under a road contact's face byte: its low 5 bits.
inline int SURFACE_idOf(uint8_t faceSurface) { return faceSurface & 0x1F; }
// The road zone of a face byte: its high 3 bits (0 ordinary road; the sound
// plays rumble in zones 4 and 6 and takes its reverb from the zone).
inline int SURFACE_zoneOf(uint8_t faceSurface) { return faceSurface >> 5; }

// What the wheel bumps read of a car and its four wheels, and where they
// write; the car fills it for each dynamics step.
struct WheelBumpWheel {
    bool onGround;
    bool tyreBlown;
    float rotation;           // radians
    float radius;
    float suspensionTravel;
    int surface;              // surface id of the wheel's contact
    float bump;               // kept between steps
};
struct WheelBumpCar {
    float distance;           // travelled
    float forwardSpeed;       // along the car's length
    WheelBumpWheel wheel[4];
};
void ComputeWheelSurfaceBumps(WheelBumpCar* car);
