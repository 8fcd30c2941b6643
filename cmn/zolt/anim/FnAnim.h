// Animation objects: the common base classes, the memory pool they are carved
// from, and the factory. Objects bound to data read a record inside an
// animation bank in place; every record begins with a 16-bit type number and
// a 16-bit identifier.
//
// Every target comes with its size (floats of a pose or buffer, entries of a
// handler table, bytes of an attribute buffer): records from files name their
// own output places, and one that names a place beyond the target writes
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZOLTAnim {

class BoneMask;

enum AnimType : int32_t {
    kTypeSignatureChannel = 0,
    kTypeEventTrack = 1,
    kTypeRawChannel = 2,
    kTypeTimeWrap = 3,
    kTypeSequence = 4,
    kTypeGroup = 5,
    kTypePoseBlender = 6,
    kTypeMirror = 7,
    kTypeLocomotion = 8,
    kTypeCycleBlender = 9,
    kTypeDeltaFrameChannel = 10,
    kTypeDeltaFrameQuatChannel = 11,
    kTypeDeltaKeyChannel = 12,
    kTypeDeltaKeyQuatChannel = 13,
    kTypeFacingCurve = 14,
    kTypeComposite = 15,
    kTypeAttributeTrack = 16,
    kTypeQuat15Channel = 17,
    kTypeQuat12Channel = 18,
    kTypeAxisRotationChannel = 19,
    kTypeVectorChannel = 20,
    kTypeScalarChannel = 21,
    kTypeCount = 22,
};

// Types a bank record may hold.
inline bool IsDataType(uint32_t type) { return type <= 2 || (type >= 10 && type <= 21); }

// A handler of timed events: receives (time, the event's 16-byte entry, user value).
class EventHandler {
public:
    virtual void OnEvent(float time, const void* entry, uint32_t user) = 0;

protected:
    ~EventHandler() = default;
};

// Decides on one decoded attribute record (64-byte buffer).
class AttributePredicate {
public:
    virtual bool Accept(const uint8_t* record) = 0;

protected:
    ~AttributePredicate() = default;
};

class FnAnim {
public:
    virtual ~FnAnim() = default;
    virtual uint16_t GetId() const { return 0; }
    virtual void SetTimeScaled(bool) {}
    virtual void Evaluate(float t0, float t1, void* target, uint32_t targetCount);
    virtual bool GetLength(float* length) const;
    virtual bool FindCrossing(const float* query, float* out);
    virtual bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask);
    virtual bool SampleCurve(float t, float* out);
    virtual bool Sample(float t, float* out, uint32_t outFloats);
    virtual bool FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user);
    virtual bool SampleAt(float t, float* out, uint32_t outFloats);
    virtual bool DecodeAttributes(float t, uint8_t* out, uint32_t outBytes);
    virtual bool FindNextEvent(AttributePredicate* predicate, float t, float* time);
    virtual const uint8_t* GetFacingCurve() const { return nullptr; }
    virtual const void* GetAttributeTable() const { return nullptr; }

    int32_t GetType() const { return mType; }

    uint32_t mUnused = 0;
    int32_t mType = 0;
};

class FnDataAnim : public FnAnim {
public:
    uint16_t GetId() const override;
    // Binds the record. A record that fails its checks is kept but marks the
    // object bad: a bad object evaluates to nothing.
    virtual void SetData(const void* record);
    virtual const void* GetData() const { return mpData; }
    bool IsBad() const { return mBad; }

protected:
    const uint8_t* mpData = nullptr;
    bool mBad = false;
};

// ---- Pool and factory

// Starts the library with a pool of that many bytes; false when the block
// cannot be had.
bool Init(uint32_t poolBytes);
void Shutdown();
bool IsInitialised();
void ResetMemoryPool();
uint32_t GetMemoryUsed();

// Arrays of up to 4,095 bytes in 16-byte size classes. Null (with a report)
// when the request is too large or the pool is full.
void* PoolAlloc(uint32_t bytes);
void PoolFree(void* p);

class FnAnimFactory {
public:
    // Null (with a report) for a type outside 0..21 or a full pool.
    static FnAnim* Create(int32_t type);
};
// Destroys the object and keeps its memory for the next one of its type.
void ReleaseObject(FnAnim* object);

// Key index of a time: truncation toward zero as the data expect it.
int32_t KeyIndex(float t);

}  // namespace ZOLTAnim
