// The System Manager: the 35 slots of game subsystems, the operations that run
// one life-cycle step over all of them, and the start-up error state. This is
// all a subsystem needs to reach another: the slot and the other's own header.
#pragma once
#include "Source/Core/Subsystem.h"

enum SubsystemSlot {
    SLOT_CRC = 0, SLOT_PATH = 1, SLOT_DEDICATEDCONSOLE = 2, SLOT_PLATFORM = 3, SLOT_FONTSMANAGER = 4,
    SLOT_LEVELMANAGER = 5, SLOT_AUDIOLOADER = 6, SLOT_ENVIROREFLECTION = 7, SLOT_TRACK = 8,
    SLOT_TRACKMANAGER = 9, SLOT_SKELETON = 10, SLOT_CHARACTER = 11, SLOT_VEHICLEMANAGER = 12,
    SLOT_WORLDLIGHT = 13, SLOT_EVENTMANAGER = 14, SLOT_PARTICLES = 15, SLOT_CARMANAGER = 16,
    SLOT_GAMERULES = 17, SLOT_AI = 18, SLOT_AUDIO = 19, SLOT_SPEECH = 20, SLOT_EMPTY21 = 21,
    SLOT_RACEMANAGER = 22, SLOT_FRONTEND = 23, SLOT_INPUT = 24, SLOT_NETWORKGAME = 25, SLOT_SERVER = 26,
    SLOT_CLIENT = 27, SLOT_SKIDS = 28, SLOT_CAMERAS = 29, SLOT_SHADOWS = 30, SLOT_FOG = 31, SLOT_REPLAY = 32,
    SLOT_STARTLINE = 33, SLOT_LOD = 34,
    SLOT_COUNT = 35,
};

class SystemManager : public MemObject {
public:
    // Every slot empty (tests fill them with SetSlot).
    SystemManager();

    // Game main: the whole set of subsystems, created, then initialised.
    static SystemManager* Create();
    static void Destroy();
    void CreateSubsystems();

    // Init on slots 0..34, stopping after the first slot that leaves
    // InitErrorCode non-zero; true when every Init succeeded. Each Init is a
    // start-up step: asked to quit, the slots after the one under way are
    // not started (false, InitErrorCode still 0).
    bool InitSlots();
    // PostInit on slots 0..34, each a start-up step: asked to quit, the
    // late loading stops after the slot under way.
    void PostInitAll();
    void LevelInitAll();
    void LevelDeInitAll();
    void LevelResetAll();
    void FrontEndInitAll();
    void FrontEndDeInitAll();
    // Present beside Create and Destroy, which do their work themselves.
    void InitAll();
    void DeInitAll();
    void DestroyAll();

    // The slot's subsystem as the start-up log names it.
    static const char* SlotName(int slot);

    Subsystem* Get(int slot) const { return (slot >= 0 && slot < SLOT_COUNT) ? mSlots[slot] : nullptr; }
    void SetSlot(int slot, Subsystem* s) { mSlots[slot] = s; }

private:
    Subsystem* mSlots[SLOT_COUNT];
};

extern SystemManager* gSystemManager;

// The subsystem in a slot as its own class; null when the slot is empty or
// holds something else.
template <typename T>
inline T* GetSubsystem(int slot) {
    return gSystemManager ? dynamic_cast<T*>(gSystemManager->Get(slot)) : nullptr;
}

// The start-up error code (1 to 8); the first Init that fails sets it.
extern int InitErrorCode;
// Sets the start-up error code while it is still 0.
void SetInitError(int code);
// The Windows version as start-up notes it; never set on this platform.
extern bool WindowsNT5OrLater, IsWindows2000, IsWindowsXPOrLater;
