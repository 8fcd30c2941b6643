// Handle objects over the current display driver. Each holds at most one
// driver reference, taken on load, create or copy and dropped on release,
// reassignment or destruction.
#include "gui/GResource.h"

#include "gui/GDisplayDriver.h"
#include "gui/GToolkit.h"

// ---------------------------------------------------------------- GShape

GShape::GShape(const GShape& other) : GObject(other) { TakeReference(other.mHandle); }

// Equal handles, including two empty shapes, need no work because this object already holds its
// own reference. For different handles the old reference is dropped first, which also clears the
// rectangle and hot spot, so assigning an empty shape leaves this one empty.
GShape& GShape::operator=(const GShape& other) {
    if (this == &other || mHandle == other.mHandle) return *this;
    Release();
    TakeReference(other.mHandle);
    return *this;
}

GShape::~GShape() { Release(); }

// Clears the fields without telling the driver. It fits only where the reference has already been
// given back or went away with the driver; called on a live handle, it would lose the reference
// without releasing it.
void GShape::Reset() {
    mHandle = 0;
    mRect = GRect();
    mHotSpot = GPoint();
}

// Expects an empty shape, since it overwrites mHandle without releasing it. With a zero handle or
// no driver it changes nothing.
void GShape::TakeReference(GHandle handle) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!handle || !driver) return;
    // The handle kept is the one AddRefShape returns, not the argument, so a 0 from the driver
    // leaves the shape empty.
    mHandle = driver->AddRefShape(handle);
    if (mHandle) RefreshInfo();
}

// The driver fills locals, and the members change only once the outcome is known. A failed query
// zeroes both members but keeps the handle, so Release can still give the reference back. Without
// a handle or driver the old values stay.
int GShape::RefreshInfo() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return 0;
    GRect rect;
    GPoint hotSpot;
    if (!driver->GetShapeInfo(mHandle, &rect, &hotSpot)) {
        mRect = GRect();
        mHotSpot = GPoint();
        return 0;
    }
    mRect = rect;
    mHotSpot = hotSpot;
    return 1;
}

void GShape::Release() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    // Without a driver the reference went with it.
    if (mHandle && driver) driver->ReleaseShape(mHandle);
    Reset();
}

int GShape::Load(const GUIStr& name) {
    // The old image goes before the new one is looked up, so a failed load leaves an empty shape
    // rather than the previous picture.
    Release();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    mHandle = driver->LoadShape(name);
    if (!mHandle) return GUI_ERR_NORESOURCE;
    return RefreshInfo() ? GUI_OK : GUI_ERR_INVALID;
}

int GShape::SetFromAnimFrame(GHandle anim, int frame) {
    Release();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    // The handle from GetAnimFrame is held like a loaded one: Release later hands it to
    // ReleaseShape.
    mHandle = driver->GetAnimFrame(anim, frame);
    return (mHandle && RefreshInfo()) ? GUI_OK : GUI_ERR_INVALID;
}

int GShape::Create(uint32_t a, uint32_t b) {
    Release();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    mHandle = driver->CreateShape(a, b);
    return (mHandle && RefreshInfo()) ? GUI_OK : GUI_ERR_INVALID;
}

GUIStr GShape::GetName() const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return GUIStr();
    return driver->GetShapeName(mHandle);
}

// ---------------------------------------------------------------- GAnim

GAnim::GAnim(const GAnim& other) : GObject(other) { CopyFrom(other); }

GAnim& GAnim::operator=(const GAnim& other) {
    if (this == &other || mHandle == other.mHandle) return *this;
    Release();
    CopyFrom(other);
    return *this;
}

GAnim::~GAnim() {
    Release();
    // A frame shape that was not the animation's own goes with mFrameShape.
}

// Expects a released or new object. The new reference is taken first, and frame data is copied
// only if the driver grants it. The frame shape is then requested from the driver for this handle
// and frame instead of being copied from the other object.
void GAnim::CopyFrom(const GAnim& other) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!other.mHandle || !driver) return;
    mHandle = driver->AddRefAnim(other.mHandle);
    if (!mHandle) return;
    mFrame = other.mFrame;
    mFrameCount = other.mFrameCount;
    mFrameShape.SetFromAnimFrame(mHandle, mFrame);
}

// Drops the animation's reference, then the frame shape's if the driver says the shape belongs to
// this animation. A shape that does not belong stays in mFrameShape until it is replaced or
// destroyed. Without a driver both are only cleared.
void GAnim::Release() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (driver) {
        if (mHandle) {
            // Asked before the animation's reference goes, while it surely exists.
            bool ownFrame =
                mFrameShape.mHandle && driver->IsAnimFrame(mHandle, mFrameShape.mHandle) == 1;
            driver->ReleaseAnim(mHandle);
            if (ownFrame) mFrameShape.Release();
        }
    } else {
        // The driver took every reference with it.
        mFrameShape.Reset();
    }
    mHandle = 0;
    // SetFrame rejects negative frames, so -1 can't equal a requested one. The first SetFrame
    // after a load therefore gets past the "already shown" shortcut and reaches the driver.
    mFrame = -1;
    mFrameCount = 0;
}

int GAnim::Load(const GUIStr& name, int frame) {
    Release();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    mHandle = driver->LoadAnim(name);
    if (!mHandle) return GUI_OK;
    int count = 0;
    if (!driver->GetAnimFrameCount(mHandle, &count)) return GUI_ERR_INVALID;
    mFrameCount = count;
    if (mFrameShape.SetFromAnimFrame(mHandle, frame) != GUI_OK) return GUI_ERR_INVALID;
    // SetFrame adds the range check and records the current frame. With 4 frames, 0 to 3 can
    // succeed, while 4 gives GUI_ERR_INVALID with the animation's handle still held.
    return SetFrame(frame) ? GUI_OK : GUI_ERR_INVALID;
}

int GAnim::Create(uint32_t a, uint32_t b, int frame, uint32_t c) {
    Release();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    mHandle = driver->CreateAnim(a, b, c);
    if (!mHandle) return GUI_OK;
    int count = 0;
    if (!driver->GetAnimFrameCount(mHandle, &count)) return GUI_ERR_INVALID;
    mFrameCount = count;
    return mFrameShape.SetFromAnimFrame(mHandle, frame) == GUI_OK ? GUI_OK : GUI_ERR_INVALID;
}

// Reuses the frame shape when it belongs to this animation, and otherwise fetches one first. With
// 4 frames and frame 1 shown, SetFrame(1) returns 1 without refilling, SetFrame(3) refills the
// shape, and SetFrame(4) returns 0 before any query about the shape.
int GAnim::SetFrame(int frame) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || frame < 0 || frame >= mFrameCount || !driver) return 0;
    if (mFrameShape.mHandle && driver->IsAnimFrame(mHandle, mFrameShape.mHandle) == 1) {
        // The frame shape is refilled rather than replaced.
        if (frame == mFrame) return 1;
    } else if (mFrameShape.SetFromAnimFrame(mHandle, frame) != GUI_OK) {
        return 0;
    }
    // Zero means success here, unlike the driver calls above that return nonzero when they work.
    // mFrame is written only after this succeeds, so a failure keeps the old frame number.
    if (driver->SetFrameShape(mHandle, mFrameShape.mHandle, frame) != 0) return 0;
    // The handle stays the same while its content changes, so the cached rectangle and hot spot
    // have to be read again.
    mFrameShape.RefreshInfo();
    mFrame = frame;
    return 1;
}

int GAnim::SetFrameByName(const GUIStr& name) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    // An empty name would come back as the driver's "missing argument" code,
    // which reads like a frame index.
    if (!mHandle || !driver || name.GetLength() == 0) return 0;
    // The driver's result needs no check here, because SetFrame turns down an index below 0 or at
    // or beyond mFrameCount.
    return SetFrame(driver->FindAnimFrame(mHandle, name));
}

GUIStr GAnim::GetName() const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return GUIStr();
    return driver->GetAnimName(mHandle);
}

float GAnim::GetFrameRate(int frame) const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return 0.0f;
    return driver->GetAnimFrameRate(mHandle, frame);
}

// ---------------------------------------------------------------- GFont

int GFont::Load(const GUIStr& name) {
    // The result is a status code; the handle itself is read with GetHandle. The old handle is
    // overwritten in each case, so a failed load leaves the font empty.
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    mHandle = driver ? driver->GetFont(name) : 0;
    if (!driver) return GUI_ERR_NODRIVER;
    return mHandle ? GUI_OK : GUI_ERR_NORESOURCE;
}

GUIStr GFont::GetName() const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return GUIStr();
    return driver->GetFontName(mHandle);
}

int GFont::GetHeight() const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return 0;
    // The driver measures whichever font is selected, so this one is selected for the query and
    // the previous one put back. A return added between the two calls would leave the wrong font
    // selected for later drawing.
    GHandle previous = driver->SelectFont(mHandle);
    int height = driver->GetFontHeight();
    driver->SelectFont(previous);
    return height;
}

int GFont::MeasureText(const GUIStr& text, GRect* rect) const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!mHandle || !driver) return 0;
    GHandle previous = driver->SelectFont(mHandle);
    int result = driver->MeasureText(text, rect);
    driver->SelectFont(previous);
    return result;
}

int GFont::Create(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
                  const GUIStr& face, int height, int height2) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) {
        mHandle = 0;
        return GUI_ERR_NODRIVER;
    }
    mHandle = driver->CreateFont(size, bold, italic, underline, dropShadow, strikeout, face, height,
                                 height2);
    return mHandle ? GUI_OK : GUI_ERR_INVALID;
}

// Reads the other font's description into locals before Create replaces mHandle, so passing this
// same font works. From heights 12 and 16, a call with 20 creates a font with 20 and 16. If the
// description can't be read, this font keeps its handle, whereas a failure inside Create sets it
// to 0.
int GFont::CreateVariant(const GFont& font, int height) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    int size = 0, bold = 0, italic = 0, underline = 0, dropShadow = 0, strikeout = 0;
    int oldHeight = 0, height2 = 0;
    GUIStr face;
    if (!driver->GetFontInfo(font.mHandle, &size, &bold, &italic, &underline, &dropShadow,
                             &strikeout, &face, &oldHeight, &height2))
        return GUI_ERR_INVALID;
    return Create(size, bold, italic, underline, dropShadow, strikeout, face, height, height2);
}

int GFont::GetInfo(int* size, int* bold, int* italic, int* underline, int* dropShadow,
                   int* strikeout, GUIStr* face, int* height, int* height2) const {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    return driver->GetFontInfo(mHandle, size, bold, italic, underline, dropShadow, strikeout, face,
                               height, height2);
}

int GFont::SetInfo(int size, int bold, int italic, int underline, int dropShadow, int strikeout,
                   const GUIStr& face) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return GUI_ERR_NODRIVER;
    return driver->SetFontInfo(mHandle, size, bold, italic, underline, dropShadow, strikeout,
                               face);
}

// ---------------------------------------------------------------- G3DInterface

void G3DInterface::PushQuat(const GQuat& q) {
    // The depth is both the number of entries and the next free slot, and stays within 0 to 32.
    // After a 33rd push the 32nd value is still on top. The vector and float stacks work the same
    // way.
    if (mQuatDepth < kStackDepth) mQuats[mQuatDepth++] = q;
}

// Returns a reference into the stack, so a pop followed by a push can change the value behind it.
// Copy it if it must last. An empty stack gives the shared null value.
const GQuat& G3DInterface::GetQuat() {
    return mQuatDepth > 0 ? mQuats[mQuatDepth - 1] : GUI_NullQuat();
}

int G3DInterface::PopQuat() {
    // Popping an empty stack leaves the depth at 0, so an extra pop can't make the index negative.
    if (mQuatDepth > 0) --mQuatDepth;
    return mQuatDepth;
}

void G3DInterface::PushVector(const GVector& v) {
    if (mVectorDepth < kStackDepth) mVectors[mVectorDepth++] = v;
}

const GVector& G3DInterface::GetVector() {
    return mVectorDepth > 0 ? mVectors[mVectorDepth - 1] : GUI_NullVector();
}

int G3DInterface::PopVector() {
    if (mVectorDepth > 0) --mVectorDepth;
    return mVectorDepth;
}

void G3DInterface::PushFloat(float f) {
    if (mFloatDepth < kStackDepth) mFloats[mFloatDepth++] = f;
}

float G3DInterface::GetFloat() { return mFloatDepth > 0 ? mFloats[mFloatDepth - 1] : 0.0f; }

int G3DInterface::PopFloat() {
    if (mFloatDepth > 0) --mFloatDepth;
    return mFloatDepth;
}

// ---------------------------------------------------------------- G3DEntity

namespace {

// Gives null both without a driver and with a driver that has no 3D interface, so the entity
// methods need a single test for both cases.
G3DInterface* Current3D() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    return driver ? driver->Get3DInterface() : nullptr;
}

}  // namespace

G3DEntity::G3DEntity(const G3DEntity& other) : GObject(other) {
    G3DInterface* i = Current3D();
    if (i && other.mHandle) mHandle = i->AddRefEntity(other.mHandle);
}

G3DEntity& G3DEntity::operator=(const G3DEntity& other) {
    if (this == &other) return *this;
    // Releasing first is fine even when both objects hold the same entity: the other object keeps
    // its own reference. The count goes from 2 to 1 and back to 2.
    Release();
    G3DInterface* i = Current3D();
    if (i && other.mHandle) mHandle = i->AddRefEntity(other.mHandle);
    return *this;
}

G3DEntity::~G3DEntity() { Release(); }

void G3DEntity::Release() {
    G3DInterface* i = Current3D();
    if (i && mHandle) i->ReleaseEntity(mHandle);
    mHandle = 0;
}

int G3DEntity::Load(const GUIStr& name) {
    Release();
    G3DInterface* i = Current3D();
    if (!i) return GUI_ERR_NODRIVER;
    // The name is const and the interface wants narrow text, so a copy is converted. The copy must
    // outlive the LoadEntity call because text points to its characters; a null pointer is
    // replaced by an empty string.
    GUIStr narrow(name);
    narrow.MakeNarrow();
    const char* text = narrow.GetNarrow();
    mHandle = i->LoadEntity(text ? text : "");
    return mHandle ? GUI_OK : GUI_ERR_NORESOURCE;
}

const GUIStr& G3DEntity::GetName() const {
    G3DInterface* i = Current3D();
    // The method returns a reference, so the empty case needs a shared string object; a local one
    // would be gone on return.
    if (!i || !mHandle) return GUI_EmptyStr();
    return i->GetEntityName(mHandle);
}

int G3DEntity::GetParamCount() const {
    G3DInterface* i = Current3D();
    return (i && mHandle) ? i->GetParamCount(mHandle) : 0;
}

uint32_t G3DEntity::GetParam(int index) const {
    G3DInterface* i = Current3D();
    return (i && mHandle) ? i->GetParam(mHandle, index) : 0;
}

// The parameter id alone selects the parameter. mHandle is not used, so this also works on an
// empty entity, as do the two value methods below.
int G3DEntity::GetParamName(uint32_t param, GUIStr* name) const {
    G3DInterface* i = Current3D();
    return i ? i->GetParamName(param, name) : 0;
}

int G3DEntity::GetParamValue(uint32_t param, GVariant* value) const {
    G3DInterface* i = Current3D();
    return i ? i->GetParamValue(param, value) : 0;
}

int G3DEntity::SetParamValue(uint32_t param, const GVariant& value) {
    G3DInterface* i = Current3D();
    if (!i) return 0;
    i->SetParamValue(param, value);
    // The interface's setter returns nothing, so 1 means only that the value was passed on, not
    // that it was accepted.
    return 1;
}
