// GStaticImage and GAnimImage: a driver shape drawn stretched, tiled,
// flipped, rotated and blended, and a driver animation stepped by a toolkit
// timer.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GImage.h"
#include "nixa/math.h"

// Draws a shape into the widget's rectangle by one of three driver calls: tiled, plain, or as a
// quad when it is flipped or turned. GAnimImage has its own GetShape, which prefers the current
// frame of its animation to the plain shape. Its timer calls OnTimer, which advances the frame and
// sets the wait until the next one. Rotation, shape, animation, speed and frame can also be set by
// IEVENT_ events, whose arguments are 16.16 numbers, plain integers or pointers depending on the
// event.
const GFlagEntry gStaticImageStyleFlags[] = {
    {"SIS_FLIPV", 0, SIS_FLIPV},
    {"SIS_FLIPH", 0, SIS_FLIPH},
    {"SIS_ROTATE90", 0, SIS_ROTATE90},
    {"SIS_ROTATE180", 0, SIS_ROTATE180},
    {"SIS_ROTATE270", 0, SIS_ROTATE270},
    {"SIS_SHAPE_OFFSET", 0, SIS_SHAPE_OFFSET},
    {"SIS_PRESERVE_YASPECT", 0, SIS_PRESERVE_YASPECT},
    {"SIS_PRESERVE_XASPECT", 0, SIS_PRESERVE_XASPECT},
    {"SIS_BLEND_ADD", 0, SIS_BLEND_ADD},
    {"SIS_BLEND_ATTENUTATE", 0, SIS_BLEND_ATTENUTATE},
    {"SIS_BLEND_MODUALTE", 0, SIS_BLEND_MODUALTE},
    {"SIS_NOXSCALE", 0, SIS_NOXSCALE},
    {"SIS_NOYSCALE", 0, SIS_NOYSCALE},
    {"SIS_TILE", 0, SIS_TILE},
    {nullptr, 0, 0},
};

const GFlagEntry gAnimImageStyleFlags[] = {
    {"AIS_NOLOOP", 0, AIS_NOLOOP},
    {nullptr, 0, 0},
};

namespace {

// Event arguments marked 16.16 carry a signed fixed-point number.
float FromFixed(GParam a) { return float(int32_t(uint32_t(a))) * (1.0f / 65536.0f); }

// The modes do not combine: with several flags set, add wins over attenuate, and attenuate over
// modulate.
int BlendMode(uint32_t style) {
    if (style & SIS_BLEND_ADD) return GBLEND_ADD;
    if (style & SIS_BLEND_ATTENUTATE) return GBLEND_ATTENUATE;
    if (style & SIS_BLEND_MODUALTE) return GBLEND_MODULATE;
    return GBLEND_NORMAL;
}

template <class T>
void Swap(T& a, T& b) {
    T t = a;
    a = b;
    b = t;
}

}  // namespace

// ---------------------------------------------------------------- GStaticImage

void GStaticImage::ReadOwnKeys(GPropertyStore* store) {
    store->ReadShape("GStaticImage.mShape", mShape);
    store->ReadFlags("GStaticImage.mSIStyle", mSIStyle, gStaticImageStyleFlags, 0);
    store->ReadFloat("GStaticImage.mTileX", mTileX, 1.0f);
    store->ReadFloat("GStaticImage.mTileY", mTileY, 1.0f);
}

void GStaticImage::WriteOwnKeys(GPropertyStore* store) {
    store->WriteShape("GStaticImage.mShape", GetShape());
    store->WriteFlags("GStaticImage.mSIStyle", mSIStyle, gStaticImageStyleFlags, 0);
    store->WriteFloat("GStaticImage.mTileX", mTileX, 2, 1.0f);
    store->WriteFloat("GStaticImage.mTileY", mTileY, 2, 1.0f);
}

int GStaticImage::ReadProperties(GPropertyStore* store) {
    if (store) ReadOwnKeys(store);
    return GImage::ReadProperties(store);
}

int GStaticImage::WriteProperties(GPropertyStore* store) {
    if (store) WriteOwnKeys(store);
    return GImage::WriteProperties(store);
}

// Adjusts the bounds from the shape before the base layout, which then starts from them. Shrink to
// fit overrides the aspect styles, and keeping the height in proportion overrides keeping the
// width.
void GStaticImage::Layout(uint32_t flags) {
    const GShape& shape = GetShape();
    const GRect& s = shape.GetRect();
    GRect b = mBounds;
    if (flags & LAYOUT_SHRINKTOFIT) {
        // A quarter turn lays the shape on its side, so a 64 by 32 shape needs bounds of 32 by 64.
        const bool quarter = (mSIStyle & (SIS_ROTATE90 | SIS_ROTATE270)) != 0;
        b.width = quarter ? s.height : s.width;
        b.height = quarter ? s.width : s.height;
    } else if ((mSIStyle & SIS_PRESERVE_YASPECT) && s.width != 0) {
        // Width 100 with a 64 by 32 shape gives height 100 * 32 / 64 = 50. The product is taken in
        // 64 bits, and the zero test above protects the division.
        b.height = int(int64_t(b.width) * s.height / s.width);
    } else if ((mSIStyle & SIS_PRESERVE_XASPECT) && s.height != 0) {
        b.width = int(int64_t(b.height) * s.width / s.height);
    }
    if (mSIStyle & SIS_SHAPE_OFFSET) {
        b.x = s.x;
        b.y = s.y;
    }
    mBounds = b;
    GImage::Layout(flags);
}

GResult GStaticImage::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case IEVENT_SETTRANSFORM:
            // Degrees in 16.16: 0x5A0000 is 90.
            mRotation = FromFixed(a);
            return 1;
        case IEVENT_SETBITMAP:
            // The argument is used as a GShape pointer without a check of its type; 0 drops the
            // current shape.
            if (a)
                mShape = *reinterpret_cast<const GShape*>(a);
            else
                mShape.Release();
            return 1;
        default:
            return GImage::HandleEvent(event, a, b);
    }
}

void GStaticImage::Draw(GDisplayDriver* driver) {
    const GShape& shape = GetShape();
    const GHandle handle = shape.GetHandle();
    if (!handle) return;
    GRect r = driver->GetWidgetRect();
    if (mSIStyle & SIS_NOXSCALE) r.width = shape.GetWidth();
    if (mSIStyle & SIS_NOYSCALE) r.height = shape.GetHeight();
    const int blend = BlendMode(mSIStyle);
    const GColor color(mColor);

    // Tiling returns before the flips and turns, so those styles and mRotation have no effect on a
    // tiled image.
    if (mSIStyle & SIS_TILE) {
        const int w = shape.GetWidth(), h = shape.GetHeight();
        if (w == 0 || h == 0) return;
        // How often the shape repeats: a rectangle 128 wide with a shape 64 wide and mTileX 1
        // gives 2. The test above keeps a shape without size from dividing by zero.
        const GTexCoord extent(float(r.width) * mTileX / float(w), float(r.height) * mTileY / float(h));
        driver->DrawShapeTiled(handle, r, &color, GTexCoord(0.0f, 0.0f), extent, blend);
        return;
    }
    const uint32_t turns = SIS_FLIPV | SIS_FLIPH | SIS_ROTATE90 | SIS_ROTATE180 | SIS_ROTATE270;
    // An image that is neither flipped nor turned needs no corner work and takes the plain call.
    if (mRotation == 0.0f && !(mSIStyle & turns)) {
        driver->DrawShape(handle, r, &color, blend);
        return;
    }
    GPoint tl = r.GetTopLeft(), tr = r.GetTopRight(), br = r.GetBottomRight(), bl = r.GetBottomLeft();
    // Flips exchange corner positions before any rotation, so the rotation turns the image that is
    // already flipped.
    if (mSIStyle & SIS_FLIPV) {
        Swap(tl, bl);
        Swap(tr, br);
    }
    if (mSIStyle & SIS_FLIPH) {
        Swap(tl, tr);
        Swap(bl, br);
    }
    if (mRotation != 0.0f) {
        // Twice the centre is summed in 64 bits and then halved, so large coordinates do not
        // overflow: x 10 with width 5 gives 25 / 2 = 12.
        const GPoint c(int((int64_t(r.x) + r.x + r.width) / 2), int((int64_t(r.y) + r.y + r.height) / 2));
        // The angle is passed as a fraction of a full turn, negated. For 90 degrees t is -0.25, sn
        // is -1 and cs is 0, so a corner at (-10, -5) from the centre moves to (5, -10), which is
        // clockwise with y pointing down.
        const float t = -mRotation / 360.0f;
        const float sn = MATH_sin(t), cs = MATH_cos(t);
        for (GPoint* p : {&tl, &tr, &br, &bl}) {
            const float px = float(p->x - c.x), py = float(p->y - c.y);
            *p = GPoint(c.x + GUI_RoundToInt(py * sn + px * cs), c.y + GUI_RoundToInt(py * cs - px * sn));
        }
    }
    // Right-angle turns just change which corner is passed first. For 90 degrees the shape's top
    // left lands on the top right corner. The outline keeps its size, so the shape is stretched to
    // fit it. If several of these styles are set, the smallest angle wins.
    const GPoint* order[4] = {&tl, &tr, &br, &bl};
    if (mSIStyle & SIS_ROTATE90) {
        order[0] = &tr, order[1] = &br, order[2] = &bl, order[3] = &tl;
    } else if (mSIStyle & SIS_ROTATE180) {
        order[0] = &br, order[1] = &bl, order[2] = &tl, order[3] = &tr;
    } else if (mSIStyle & SIS_ROTATE270) {
        order[0] = &bl, order[1] = &tl, order[2] = &tr, order[3] = &br;
    }
    driver->DrawShapeQuad(handle, order[0], order[1], order[2], order[3], &color, blend);
}

// ---------------------------------------------------------------- GAnimImage

GAnimImage::GAnimImage(GUI* parent) : GStaticImage(parent) { mTimerId = GUI_SetTimer(mId, 0.0f); }

GAnimImage::~GAnimImage() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

const GShape& GAnimImage::GetShape() const { return mAnim.GetHandle() ? mAnim.GetFrameShape() : mShape; }

int GAnimImage::ReadProperties(GPropertyStore* store) {
    // The base keys first: the animation then replaces what a shape key loaded.
    const int result = GStaticImage::ReadProperties(store);
    if (!store) return result;
    store->ReadFloat("GAnimImage.mFPS", mFPS, 0.0f);
    store->ReadAnim("GAnimImage.mAnim", mAnim);
    store->ReadLong("GAnimImage.mDefaultFrame", mDefaultFrame, 0);
    store->ReadFlags("GAnimImage.mAnimStyle", mAnimStyle, gAnimImageStyleFlags, 0);
    // Reading the key fills in the field alone; SetFPS is what passes the rate on to the timer.
    if (mFPS >= 0.0f) SetFPS(mFPS);
    // The frame is set after the animation has been read, since it applies to the animation held
    // at that moment.
    mAnim.SetFrame(mDefaultFrame);
    return result;
}

int GAnimImage::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFloat("GAnimImage.mFPS", mFPS, 2, 0.0f);
        store->WriteAnim("GAnimImage.mAnim", mAnim);
        store->WriteLong("GAnimImage.mDefaultFrame", mDefaultFrame, 0);
        store->WriteFlags("GAnimImage.mAnimStyle", mAnimStyle, gAnimImageStyleFlags, 0);
    }
    return GStaticImage::WriteProperties(store);
}

GResult GAnimImage::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case IEVENT_SETANIM:
            if (a) mAnim = *reinterpret_cast<const GAnim*>(a);
            return 1;
        case IEVENT_SETBITMAP:
            if (a) {
                // The animation has to go, or GetShape would go on returning its frame instead of
                // the new shape. Unlike the base class, a 0 argument here leaves everything as it
                // is.
                mAnim.Release();
                mShape = *reinterpret_cast<const GShape*>(a);
            }
            return 1;
        case IEVENT_SETFPS:
            SetFPS(FromFixed(a));
            return 1;
        case IEVENT_SETFRAME:
            return mAnim.SetFrame(int32_t(uint32_t(a)));
        case IEVENT_GETFRAMECOUNT:
            return mAnim.GetFrameCount();
        default:
            return GStaticImage::HandleEvent(event, a, b);
    }
}

void GAnimImage::SetFPS(float fps) {
    // Written as a negated test so that NaN is refused along with negative rates.
    if (!(fps >= 0.0f)) return;
    // The period is in seconds per frame: 25 frames a second give 0.04. A rate of 0 sets the
    // period to 0, and OnTimer then does nothing.
    GUI_SetTimerPeriod(mTimerId, fps > 0.0f ? 1.0f / fps : 0.0f);
    mFPS = fps;
}

void GAnimImage::OnTimer(uint32_t timerId) {
    if (timerId != mTimerId || !IsVisible() || mFPS == 0.0f || (mRunFlags & ANIMRUN_PAUSED)) return;
    const int count = mAnim.GetFrameCount();
    if (count <= 0) return;
    int f = mAnim.GetFrame();
    float rate = mAnim.GetFrameRate(f);
    // A frame without a rate of its own uses the widget's.
    if (rate == 0.0f) rate = mFPS;
    f += (mRunFlags & ANIMRUN_BACKWARDS) ? -1 : 1;
    const bool noLoop = (mAnimStyle & AIS_NOLOOP) != 0;
    // With 8 frames, stepping on from 7 gives 8, which becomes 0, or stays at 7 with AIS_NOLOOP.
    // Backwards from 0 it becomes 7, or stays at 0.
    if (f < 0)
        f = noLoop ? 0 : count - 1;
    else if (f >= count)
        f = noLoop ? count - 1 : 0;
    mAnim.SetFrame(f);
    GUI_SetTimerPeriod(mTimerId, rate > 0.0f ? 1.0f / rate : 0.0f);
}

void GAnimImage::StepForward(int wrap, int n) {
    const int count = mAnim.GetFrameCount();
    if (n == 0 || count <= 0) return;
    int f = mAnim.GetFrame() + n;
    if (wrap) {
        // Frame 6 of 8 plus 5 gives 11 % 8 = 3. The remainder of a negative number is negative in
        // C++, so frame 1 with n = -3 gives -2 and needs count added to reach 6.
        f %= count;
        if (f < 0) f += count;
    } else if (f > count - 1) {
        f = count - 1;
    }
    mAnim.SetFrame(f);
}

void GAnimImage::StepBack(int wrap, int n) {
    const int count = mAnim.GetFrameCount();
    if (n == 0 || count <= 0) return;
    const int f = mAnim.GetFrame() - n;
    if (f < 0)
        mAnim.SetFrame(wrap ? count - 1 : 0);
    else
        mAnim.SetFrame(f);
}

// Sets a flag that OnTimer tests and leaves the timer's period alone. StepForward and StepBack
// still work while paused.
void GAnimImage::Pause(int on) {
    if (on)
        mRunFlags |= ANIMRUN_PAUSED;
    else
        mRunFlags &= ~ANIMRUN_PAUSED;
}

// Affects the timer's direction; StepForward and StepBack do not look at this flag.
void GAnimImage::SetReverse(int on) {
    if (on)
        mRunFlags |= ANIMRUN_BACKWARDS;
    else
        mRunFlags &= ~ANIMRUN_BACKWARDS;
}
