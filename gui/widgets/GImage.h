// The picture widgets: GImageBox (filled and gradient boxes with bevels,
// frames, shadow and cross: every generated grey look is made of them),
// GStaticImage (a driver shape stretched, tiled, flipped, rotated and
// blended), GAnimImage (a driver animation played on a toolkit timer),
// GImageBar (a three-piece bar), GGripper (an animated handle that drags its
// parent) and GSimpleImage (a minimal shape drawer). All draw through the
// display driver at the widget's screen rectangle.
#pragma once
#include <cstdint>

#include "gui/GResource.h"
#include "gui/GWidget.h"

// IS_ flags ("GImage.mImageStyle").
enum : uint32_t { IS_INHERITCOLOR = 0x1 };

// IBS_ flags ("GImageBox.mBoxStyle").
enum : uint32_t {
    IBS_FILL = 0x1,
    IBS_SHADOW = 0x2,
    IBS_ETCHED = 0x4,
    IBS_BUTTON = 0x8,
    IBS_GOURAUD = 0x10,
    IBS_X = 0x20,
    IBS_THINFRAME = 0x40,
    IBS_THICKFRAME = 0x80,
};

// SIS_ flags ("GStaticImage.mSIStyle"); the names are the layout files'.
enum : uint32_t {
    SIS_SHAPE_OFFSET = 0x1,
    SIS_PRESERVE_YASPECT = 0x2,
    SIS_PRESERVE_XASPECT = 0x4,
    SIS_FLIPV = 0x8,
    SIS_FLIPH = 0x10,
    SIS_ROTATE90 = 0x20,
    SIS_ROTATE180 = 0x40,
    SIS_ROTATE270 = 0x80,
    SIS_BLEND_ADD = 0x100,
    SIS_BLEND_ATTENUTATE = 0x200,
    SIS_BLEND_MODUALTE = 0x400,
    SIS_NOXSCALE = 0x800,
    SIS_NOYSCALE = 0x1000,
    SIS_TILE = 0x2000,
};

// AIS_ flags ("GAnimImage.mAnimStyle").
enum : uint32_t { AIS_NOLOOP = 0x1 };
// Run flags of an animated image.
enum : int { ANIMRUN_PAUSED = 0x1, ANIMRUN_BACKWARDS = 0x2 };
// IBRS_ flags ("GImageBar.mIBarStyle").
enum : uint32_t { IBRS_VERTICAL = 0x1 };
// GRS_ flags ("GGripper.mGripperStyle").
enum : uint32_t { GRS_BRINGTOTOP = 0x1 };
// Cursor shapes of the gripper.
enum : uint32_t { GCURSOR_GRIP = 15, GCURSOR_GRIPPING = 16 };

extern const GFlagEntry gImageStyleFlags[];
extern const GFlagEntry gImageBoxStyleFlags[];
extern const GFlagEntry gStaticImageStyleFlags[];
extern const GFlagEntry gAnimImageStyleFlags[];
extern const GFlagEntry gImageBarStyleFlags[];
extern const GFlagEntry gGripperStyleFlags[];

// Abstract: takes no input, has no class name of its own.
class GImage : public GWidget {
public:
    explicit GImage(GUI* parent);
    ~GImage() override = default;

    GUI_ABSTRACT_KIND(GImage, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int OnSetCursor(GDisplayDriver* driver) override;
    int BeginDraw(GDisplayDriver* driver) override;

    uint32_t mImageStyle = 0;
};

class GImageBox : public GImage {
public:
    explicit GImageBox(GUI* parent) : GImage(parent) {}
    ~GImageBox() override = default;

    GUI_KIND(GImageBox, GImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;

    uint32_t mBoxStyle = 0;
    uint32_t mColorUL = 0;
    uint32_t mColorUR = 0;
    uint32_t mColorBL = 0;
    uint32_t mColorBR = 0;
};

class GStaticImage : public GImage {
public:
    explicit GStaticImage(GUI* parent) : GImage(parent) {}
    ~GStaticImage() override = default;

    GUI_KIND(GStaticImage, GImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Layout(uint32_t flags) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    // The shape drawn.
    virtual const GShape& GetShape() const { return mShape; }

    uint32_t mSIStyle = 0;
    GShape mShape;
    float mRotation = 0.0f;  // degrees
    float mTileX = 1.0f;
    float mTileY = 1.0f;

protected:
    void ReadOwnKeys(GPropertyStore* store);
    void WriteOwnKeys(GPropertyStore* store);
};

class GAnimImage : public GStaticImage {
public:
    explicit GAnimImage(GUI* parent);
    ~GAnimImage() override;

    GUI_KIND(GAnimImage, GStaticImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnTimer(uint32_t timerId) override;
    // The animation's current frame; the plain shape while it has none.
    const GShape& GetShape() const override;
    virtual GAnim& GetAnim() { return mAnim; }

    void StepForward(int wrap, int n);
    void StepBack(int wrap, int n);
    void Pause(int on);
    void SetReverse(int on);
    // Negative rates are ignored; 0 stops.
    void SetFPS(float fps);
    float GetFPS() const { return mFPS; }
    uint32_t GetTimerId() const { return mTimerId; }

    float mFPS = 0.0f;
    GAnim mAnim;
    int mRunFlags = 0;
    int32_t mDefaultFrame = 0;
    uint32_t mAnimStyle = 0;

private:
    uint32_t mTimerId = 0;
};

class GImageBar : public GImage {
public:
    explicit GImageBar(GUI* parent) : GImage(parent) {}
    ~GImageBar() override = default;

    GUI_KIND(GImageBar, GImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    GResult OnBegin() override;

    uint32_t mIBarStyle = 0;
    uint32_t mHeadId = 0;
    uint32_t mMiddleId = 0;
    uint32_t mTailId = 0;
};

class GGripper : public GAnimImage {
public:
    explicit GGripper(GUI* parent);
    ~GGripper() override = default;

    GUI_KIND(GGripper, GAnimImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    int OnSetCursor(GDisplayDriver* driver) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;

    uint32_t mGripperStyle = 0;
};

// Derives from GUI, not GWidget: no tab stop, no standard children.
class GSimpleImage : public GUI {
public:
    explicit GSimpleImage(GUI* parent);
    ~GSimpleImage() override = default;

    GUI_KIND(GSimpleImage, GUI)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Layout(uint32_t flags) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;

    GShape mShape;
};

// A GImageBox child of that box style, as the bars build their grey looks;
// null when memory is short.
GImageBox* GUI_CreateBoxPart(GUI* parent, uint32_t boxStyle);

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGImageBox(void* parentArgument);
GUI* GUI_CreateGStaticImage(void* parentArgument);
GUI* GUI_CreateGAnimImage(void* parentArgument);
GUI* GUI_CreateGImageBar(void* parentArgument);
GUI* GUI_CreateGGripper(void* parentArgument);
GUI* GUI_CreateGSimpleImage(void* parentArgument);
