// Animation tables: a character's or a car's animation bank ("animbank.o")
// loaded once, each animation made into an animation object and filed under
// the id its name gives. Also the game's animation events: the registry of
// event names, the routing table that event tracks fire into, and the
// receiver (the actor being advanced) that the routed events reach.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/World/Characters/NodeList.h"
#include "cmn/zolt/anim/FnAnim.h"

namespace ZOLT {
class DynamicLoader;
}
namespace ZOLTAnim {
class AnimationBank;
class EventRegistry;
}

// Offsets that tell a second animation and an event track from the base.
constexpr int32_t kAnimSecondOffset = 1000000;
constexpr int32_t kAnimEventOffset = 2000000;
// The length of an animation that cannot tell its own.
constexpr float kAnimUnknownLength = 255.0f;

class AnimTableEntry : public ListNode {
public:
    AnimTableEntry();
    const char* GetName() const override { return mName; }
    // Also renames the entry after the id.
    void SetId(int32_t id);

    float mLength = 0.0f;  // cars only
    ZOLTAnim::FnAnim* mpAnimation = nullptr;
    int32_t mId = 0;
    char mName[36];
    // Filed as an event track: played into the routing table, never a pose.
    bool mEventTrack = false;
};

// The id an animation's name gives: "<prefix>%d_q" n, "_t" n + 1000000,
// "_e" n + 2000000; otherwise "E_t%d" + 2000000 for an event track (type 1)
// and 0 for anything else. prefix is "t" for characters, "anim_damage" for cars.
int32_t ParseAnimationId(const char* name, int32_t type, bool carBank);

class AnimTable : public NodeList {
public:
    static constexpr size_t kNameLength = 16;

    AnimTable();
    ~AnimTable() override;

    // "<folder of the path index><name>\animbank.o". A missing or unusable
    // bank leaves the table empty (false).
    bool Load(const char* name, int32_t pathIndex, int32_t memoryClass);
    // A car's bank: ids from "anim_damage%d_" names, lengths kept.
    bool LoadDamage(const char* name, int32_t pathIndex, int32_t memoryClass);
    // Files the animations of a linked module's bank. With owns set the
    // table destroys module and image with itself (DestroyRenderModule).
    // A damaged bank is said once, naming its file (the table's name when
    // the module came from no file).
    bool Fill(ZOLT::DynamicLoader* module, void* image, bool owns, bool carBank, int32_t memoryClass);

    // Lets every entry and the module go; the table is empty and unnamed.
    void Clear();

    AnimTableEntry* FindEntry(int32_t id) const;
    // Cut to the field (15 characters and the terminator).
    void SetName(const char* name);
    const char* Name() const { return mName; }

    RefCounted mUse;
    ZOLT::DynamicLoader* mpModule = nullptr;
    void* mpImage = nullptr;
    ZOLTAnim::AnimationBank* mpBank = nullptr;
    bool mOwnsModule = false;
    char mName[kNameLength] = {};

private:
    bool load(const char* name, int32_t pathIndex, int32_t memoryClass, bool carBank);
    void release();
    // Names the bank's file (or the table) once as damaged data.
    void sayDamaged(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // The file a load is reading, while it does.
    const char* mpLoadingPath = nullptr;
};

// ---- Animation events

constexpr int32_t kEventRoutingSlots = 100;

// What routed events reach: the actor being advanced.
class AnimEventReceiver {
public:
    virtual void DispatchAnimEvent(int32_t event, int32_t value) = 0;

protected:
    ~AnimEventReceiver() = default;
};

// The registry (made on first use, growth step 50) and its end at exit.
ZOLTAnim::EventRegistry* GetAnimEventRegistry();
void ShutdownAnimEvents();
// The routing table that event tracks are evaluated into (100 slots).
ZOLTAnim::EventHandler* const* GetEventRouting();
// Points every slot from 0 to the registry's event count at the event sink.
void ResetEventRouting();
void SetAnimEventReceiver(AnimEventReceiver* receiver);
AnimEventReceiver* GetAnimEventReceiver();

// The symbol resolver of bank modules: the animation buffer, or an event
// name numbered in the registry. A name the registry refuses, and a new name
// past the routing table's 100 slots, is not found (address 0).
void* ResolveAnimBankSymbol(const char* name, int32_t* found);
