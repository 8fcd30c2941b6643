// Value objects over display-driver handles. Copying, assigning and
// destroying them keeps the driver's reference counts right, so widgets copy
// them freely. Every operation uses the driver current at the time of the
// call; without one, releases are skipped and loads give 13.
#pragma once
#include <cstdint>

#include "gui/GColor.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"
#include "gui/GVariant.h"

class GDisplayDriver;

// An image with its rectangle and hot spot (all zero without a shape).
class GShape : public GObject {
public:
    GShape() = default;
    GShape(const GShape& other);
    GShape& operator=(const GShape& other);
    ~GShape() override;

    // 0, 13 no driver, 9 not found, 4 info failed (the handle stays).
    int Load(const GUIStr& name);
    // 0, 13 no driver, 4 no frame or no info.
    int SetFromAnimFrame(GHandle anim, int frame);
    // 0, 13 no driver, 4 no shape or no info.
    int Create(uint32_t a, uint32_t b);
    GUIStr GetName() const;
    void Release();

    GHandle GetHandle() const { return mHandle; }
    const GRect& GetRect() const { return mRect; }
    const GPoint& GetHotSpot() const { return mHotSpot; }
    int GetWidth() const { return mRect.width; }
    int GetHeight() const { return mRect.height; }
    // Re-reads rectangle and hot spot from the driver; 1 when it could.
    int RefreshInfo();

private:
    friend class GAnim;
    void Reset();
    void TakeReference(GHandle handle);

    GHandle mHandle = 0;
    GRect mRect;
    GPoint mHotSpot;
};

// An animation shown one frame at a time through one reused frame shape.
class GAnim : public GObject {
public:
    GAnim() = default;
    GAnim(const GAnim& other);
    GAnim& operator=(const GAnim& other);
    ~GAnim() override;

    void Release();
    // 0 (also when no animation has that name: the object stays empty),
    // 13 no driver, 4 frame count, frame or info failed.
    int Load(const GUIStr& name, int frame);
    // As Load, through the driver's CreateAnim; the current frame stays -1.
    int Create(uint32_t a, uint32_t b, int frame, uint32_t c);
    // 1 when frame is shown, 0 on failure (current frame unchanged).
    int SetFrame(int frame);
    int SetFrameByName(const GUIStr& name);
    GUIStr GetName() const;
    float GetFrameRate(int frame) const;

    GHandle GetHandle() const { return mHandle; }
    int GetFrame() const { return mFrame; }
    int GetFrameCount() const { return mFrameCount; }
    const GShape& GetFrameShape() const { return mFrameShape; }

private:
    void CopyFrom(const GAnim& other);

    GHandle mHandle = 0;
    int mFrame = -1;
    int mFrameCount = 0;
    GShape mFrameShape;
};

// A font handle. The driver owns fonts: nothing is referenced or released.
class GFont : public GObject {
public:
    GFont() = default;
    explicit GFont(GHandle handle) : mHandle(handle) {}
    GFont(const GFont& other) = default;
    GFont& operator=(const GFont& other) = default;
    ~GFont() override = default;

    // The handle of the named font, 0 when unknown or without driver.
    int Load(const GUIStr& name);
    GUIStr GetName() const;
    int GetHeight() const;
    int MeasureText(const GUIStr& text, GRect* rect) const;
    int Create(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
               const GUIStr& face, int height, int height2);
    // A font with the other's description and its first height replaced.
    int CreateVariant(const GFont& font, int height);
    // Pass-through to the driver; 13 without driver.
    int GetInfo(int* size, int* bold, int* italic, int* underline, int* dropShadow,
                int* strikeout, GUIStr* face, int* height, int* height2) const;
    int SetInfo(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
                const GUIStr& face);

    GHandle GetHandle() const { return mHandle; }
    void SetHandle(GHandle handle) { mHandle = handle; }

private:
    GHandle mHandle = 0;
};

// The optional 3D interface of a driver: three small stacks and abstract
// entity operations. The game's driver has none.
class G3DInterface : public GObject {
public:
    G3DInterface() = default;
    ~G3DInterface() override = default;
    G3DInterface(const G3DInterface&) = delete;
    G3DInterface& operator=(const G3DInterface&) = delete;

    // Pushes beyond 32 are ignored; pops return the new depth.
    virtual void PushQuat(const GQuat& q);
    virtual const GQuat& GetQuat();
    virtual int PopQuat();
    virtual void PushVector(const GVector& v);
    virtual const GVector& GetVector();
    virtual int PopVector();
    virtual void PushFloat(float f);
    virtual float GetFloat();
    virtual int PopFloat();

    virtual void SetParamValue(uint32_t param, const GVariant& value) = 0;
    virtual int GetParamValue(uint32_t param, GVariant* value) = 0;  // 1 on success
    virtual int GetParamName(uint32_t param, GUIStr* name) = 0;      // 1 on success
    virtual int GetParamCount(uint32_t entity) = 0;
    virtual uint32_t GetParam(uint32_t entity, int index) = 0;       // 0 when none
    virtual void ReservedA() = 0;
    virtual uint32_t LoadEntity(const char* name) = 0;               // 0 when not found
    virtual uint32_t AddRefEntity(uint32_t entity) = 0;
    virtual void ReleaseEntity(uint32_t entity) = 0;
    virtual const GUIStr& GetEntityName(uint32_t entity) = 0;
    virtual void ReservedB() = 0;

    static constexpr int kStackDepth = 32;

private:
    GVector mVectors[kStackDepth];
    int mVectorDepth = 0;
    GQuat mQuats[kStackDepth];
    int mQuatDepth = 0;
    float mFloats[kStackDepth] = {};
    int mFloatDepth = 0;
};

// An entity of the current driver's 3D interface; every operation does
// nothing (or gives the empty result) without one.
class G3DEntity : public GObject {
public:
    G3DEntity() = default;
    G3DEntity(const G3DEntity& other);
    G3DEntity& operator=(const G3DEntity& other);
    ~G3DEntity() override;

    void Release();
    // 0, 13 without driver or interface, 9 not found.
    int Load(const GUIStr& name);
    const GUIStr& GetName() const;
    int GetParamCount() const;
    uint32_t GetParam(int index) const;
    // Without interface: 0 and the outputs untouched.
    int GetParamName(uint32_t param, GUIStr* name) const;
    int GetParamValue(uint32_t param, GVariant* value) const;
    int SetParamValue(uint32_t param, const GVariant& value);

    uint32_t GetHandle() const { return mHandle; }

private:
    uint32_t mHandle = 0;
};
