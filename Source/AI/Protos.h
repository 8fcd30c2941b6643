// AI prototypes: what kind of entity each "entity%d" section of
// "AIRacers.ini" makes, its car and skin, and how its driver behaves. Read
// once at AI Init into a table of at most 45.
#pragma once
#include <cstdint>

#include "Source/AI/Appearance.h"
#include "Source/Core/Memory.h"

class IniHandle;

namespace AI {

class AIRacerProto;
class AIPlayerProto;
class PlayerCopProto;
class AICopProto;
class PerpProto;
class TrafficCarProto;
class HelicopterProto;
class SpikestripProto;

// ---- driving styles and attitudes
// The number of a name (exact, case-sensitive), 0 when absent; the name of
// a number, "???" when absent.
int GetStyleByName(const char* name);
const char* GetStyleName(int style);
int GetAttitudeByName(const char* name);
const char* GetAttitudeName(int attitude);
enum Attitude : int32_t { kAttitudeTimid = 1, kAttitudeCautious, kAttitudeNeutral, kAttitudeAggressive, kAttitudeAngry };

// Personality of an AI racer or perpetrator.
struct RacerAttributes {
    int16_t skill = 0;   // 0..10
    int32_t colour = 2;  // paint colour id; -1 for a name not in the table
    int32_t attitude = 0;
    int32_t style = 0;
};

class Proto : public MemObject {
public:
    virtual ~Proto() = default;
    virtual int GetType() const = 0;
    virtual AIRacerProto* AsRacerProto() { return nullptr; }
    virtual AIPlayerProto* AsPlayerProto() { return nullptr; }
    virtual PlayerCopProto* AsPlayerCopProto() { return nullptr; }
    virtual AICopProto* AsCopProto() { return nullptr; }
    virtual PerpProto* AsPerpProto() { return nullptr; }
    virtual TrafficCarProto* AsTrafficProto() { return nullptr; }
    virtual HelicopterProto* AsHelicopterProto() { return nullptr; }
    virtual SpikestripProto* AsSpikestripProto() { return nullptr; }
    virtual bool IsSpikestripProto() const { return false; }
    int GetId() const { return mId; }
    // For a prototype made in code rather than read.
    void SetId(int id) { mId = id; }
    // Takes the id from the section's name ("entity%d"); returns 0.
    virtual int Load(const IniHandle& ini, const char* section);

protected:
    int32_t mId = -1;
};

// A prototype of a vehicle: the description of Appearance.h.
class VehicleProto : public Proto {
public:
    int Load(const IniHandle& ini, const char* section) override;
    VehicleDescription mDescription;
};

class AIRacerProto : public VehicleProto {
public:
    int GetType() const override { return 0; }
    AIRacerProto* AsRacerProto() override { return this; }
    int Load(const IniHandle& ini, const char* section) override;
    RacerAttributes mAttributes;
};

class AIPlayerProto : public VehicleProto {
public:
    int GetType() const override { return 1; }
    AIPlayerProto* AsPlayerProto() override { return this; }
};

class CopProto : public VehicleProto {};

class PlayerCopProto : public CopProto {
public:
    int GetType() const override { return 2; }
    PlayerCopProto* AsPlayerCopProto() override { return this; }
};

class AICopProto : public CopProto {
public:
    int GetType() const override { return 3; }
    AICopProto* AsCopProto() override { return this; }
};

class TrafficCarProto : public VehicleProto {
public:
    int GetType() const override { return 4; }
    TrafficCarProto* AsTrafficProto() override { return this; }
    int Load(const IniHandle& ini, const char* section) override;
    TrafficAttributes mTraffic;
};

// Made of the racer prototype's parts, but not a racer prototype.
class PerpProto : public VehicleProto {
public:
    int GetType() const override { return 5; }
    PerpProto* AsPerpProto() override { return this; }
    int Load(const IniHandle& ini, const char* section) override;
    RacerAttributes mAttributes;
};

class HelicopterProto : public Proto {
public:
    int GetType() const override { return 7; }
    HelicopterProto* AsHelicopterProto() override { return this; }
    // "maxspeed" in mph; a value that is not a positive speed keeps 300 mph.
    int Load(const IniHandle& ini, const char* section) override;
    float mMaxSpeed = 134.10901f;  // m/s
};

class SpikestripProto : public Proto {
public:
    int GetType() const override { return 8; }
    SpikestripProto* AsSpikestripProto() override { return this; }
    bool IsSpikestripProto() const override { return true; }
};

// The prototypes in file order.
constexpr int kMaxProtos = 45;
struct ProtoTable {
    Proto* protos[kMaxProtos] = {};
    int32_t count = 0;

    // False when the table is full (the prototype stays the caller's).
    bool Add(Proto* proto);
    Proto* Get(int i) const { return (i >= 0 && i < count) ? protos[i] : nullptr; }
    // Destroys every prototype.
    void DestroyAll();
};

// A new prototype of an entity type (0..5, 7, 8), tagged with its class
// name; null for the types that have none (6, 9) and any other number.
Proto* CreateProto(int type);

// Reads "AIRacers.ini" of the AI data folder into the table (which should be
// empty): sections "entity0", "entity1", ... up to the first without a
// "type". Returns the number of sections read, -1 when there is no file.
// Sections of a type that makes no prototype are skipped and prototypes past
// the 45th discarded; the first damaged value is said once, naming the file.
int LoadProtos(ProtoTable* table);
int LoadProtosFrom(const char* path, ProtoTable* table);

}  // namespace AI
