// Animation banks ("AnimationBank" objects of ".o" images), the composite
// that drives one animation's channels, the event registry, event tracks and
// attribute tracks.
#pragma once
#include <cstdint>

#include "cmn/zolt/anim/FnAnim.h"
#include "platform/addr32.h"

namespace ZOLT {
class DynamicLoader;
}

namespace ZOLTAnim {

class AnimationBank {
public:
    uint32_t mWord0;
    int32_t mCount;
    uint32_t mUserWord;  // the bank's users read it; the library does not
    Addr32<Addr32<const uint8_t>> mpRecords;
    Addr32<Addr32<const char>> mpNames;  // ascending byte order

    // Index of the animation of that name (bytes compared unsigned), or -1.
    int32_t FindAnimation(const char* name) const;
    uint16_t GetRecordId(int32_t index) const;  // 0 for a bad index
    // A composite bound to record i, or null (bad index or record).
    FnAnim* CreateInstance(int32_t index) const;

    // Type constructor: checks every record from the last to the first and
    // reports the bad ones (they are refused again when bound). With the
    // loader, the bank's tables, names and records are measured against the
    // sections holding them first: a record running past its section's end
    // is taken out of the bank (its entry cleared), so it is never read.
    static void Construct(void* object, ZOLT::DynamicLoader* loader);
    static void Destruct(void* object);
    // Number of records the last Construct found bad (for tests).
    static int32_t LastBadRecords();
};
static_assert(sizeof(AnimationBank) == 20, "bank record size");

// Checks a record (and a composite's children) the way binding will.
bool CheckRecord(const uint8_t* record, int depth = 0);
// Checks that a record and the blocks it points at lie inside the sections
// of the loader's image (RoomAt): a composite's child that does not is taken
// out of the composite (its slot cleared). True without a loader.
bool CheckRecordExtent(const uint8_t* record, const ZOLT::DynamicLoader* loader);

// Type 15: one animation of a bank, a list of child records.
class FnComposite : public FnDataAnim {
public:
    FnComposite() { mType = kTypeComposite; }
    ~FnComposite() override;
    uint16_t GetId() const override;
    void SetTimeScaled(bool flag) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool FindCrossing(const float* query, float* out) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;
    bool SampleCurve(float t, float* out) override;
    bool Sample(float t, float* out, uint32_t outFloats) override;
    bool FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user) override;
    bool SampleAt(float t, float* out, uint32_t outFloats) override;
    bool DecodeAttributes(float t, uint8_t* out, uint32_t outBytes) override;
    bool FindNextEvent(AttributePredicate* predicate, float t, float* time) override;
    const uint8_t* GetFacingCurve() const override;
    const void* GetAttributeTable() const override;
    void SetData(const void* record) override;

    uint8_t GetTimeFactor();
    uint32_t ChildCount() const { return mpData && !mBad ? ReadChildCount() : 0; }
    FnAnim* Child(uint32_t k);

    uint8_t mTimeScaled = 0;
    uint8_t mTimeFactor = 0;

private:
    uint32_t ReadChildCount() const;
    bool Children();
    void ReleaseChildren();
    // A factor that is not known (0) counts as 1, as in the length reported.
    float Scale(float t) const { return mTimeScaled && mTimeFactor ? t * float(mTimeFactor) : t; }
    FnAnim** mpChildren = nullptr;
    void* mpChildBlock = nullptr;  // pool arrays are 4-byte aligned; the pointers inside it are 8
    uint32_t mMadeCount = 0;
};

// Event names ("event." + name) to numbers; one instance owned by the game.
class EventRegistry {
public:
    explicit EventRegistry(uint32_t growth = 50) : mGrowth(growth ? growth : 1) {}
    ~EventRegistry();
    EventRegistry(const EventRegistry&) = delete;
    EventRegistry& operator=(const EventRegistry&) = delete;

    bool Register(const char* symbolName, int32_t* number);
    int32_t Find(const char* name) const;  // the bare event name
    const char* NameOf(int32_t number) const;
    uint32_t Count() const { return mCount; }

    // Per-event handler lists: heads indexed by event number, linked
    // through each handler's link field.
    struct ListHandler {
        ListHandler* mpNext = nullptr;
    };
    bool AddHandler(ListHandler** heads, uint32_t headCount, const char* name, ListHandler* handler) const;
    bool RemoveHandler(ListHandler** heads, uint32_t headCount, const char* name, ListHandler* handler) const;
    bool ClearHandlers(ListHandler** heads, uint32_t headCount, const char* name) const;

private:
    struct Mapping {
        char* mpName;
        int32_t mNumber;
    };
    uint32_t Search(const char* name, bool* found) const;
    uint16_t mCount = 0;
    uint32_t mCapacity = 0;
    uint32_t mGrowth;
    Mapping* mpMappings = nullptr;
    char** mpNames = nullptr;
};

// Type 1: timed events delivered to handlers.
class FnEventTrack : public FnDataAnim {
public:
    FnEventTrack() { mType = kTypeEventTrack; }
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user) override;
    void SetData(const void* record) override;

    int32_t mCursor = 0;
    float mLastTime = 0.0f;
};

// Type 16: timed bit-packed attribute records.
class FnAttributeTrack : public FnDataAnim {
public:
    FnAttributeTrack() { mType = kTypeAttributeTrack; }
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool DecodeAttributes(float t, uint8_t* out, uint32_t outBytes) override;
    bool FindNextEvent(AttributePredicate* predicate, float t, float* time) override;

    int32_t mCursor = 0;

private:
    float RecordTime(uint32_t i) const;
    void Decode(uint32_t i, uint8_t* out, uint32_t outBytes) const;
    const uint8_t* mpRecords = nullptr;
};

}  // namespace ZOLTAnim
