// Reference counting of the stand-ins' COM-shaped objects (Direct3D and
// DirectInput): AddRef and Release return the count after the change, and
// the last Release hands the object to Destroy, which deletes it - or, for
// an object that must first tell its owner, does that too.
#pragma once
#include <cstdint>

namespace platform {

template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++mRefs; }
    uint32_t Release() override {
        const uint32_t refs = --mRefs;
        if (refs == 0) Destroy();
        return refs;
    }

protected:
    RefCounted() = default;
    // Runs once, when the last reference goes.
    virtual void Destroy() { delete this; }

    uint32_t mRefs = 1;
};

}  // namespace platform
