// Handle objects over the display driver: every reference taken by a load,
// create or copy is dropped exactly once; animations reuse one frame shape;
// fonts select and restore around their questions; entities go through the
// driver's optional 3D interface.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "RecordingDriver.h"
#include "TestHeap.h"
#include "gui/GDisplayDriver.h"
#include "gui/GResource.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

const GUIHostCallbacks kResourcesHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

std::string ResourceText(const GUIStr& s) { return RecordingDriver::Narrow(s); }

// Each test gets a new driver, which the fixture owns. A test that needs a driver of its own
// deletes this one and sets the pointer to null; TearDown then skips its check for bad releases,
// so such a test has to count references itself and call ReleaseCurrent before it ends.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kResourcesHost, 1 << 20, nullptr, GUI_VERSION), 0);
        driver = new RecordingDriver;
        driver->DefineShape("arrow", 16, 24, GPoint(3, 4));
        driver->DefineShape("panel", 200, 100);
        driver->DefineAnim("spin", {"a", "b", "cc", "dddd"}, 32, 32, 12.5f);
        driver->MakeCurrent();
    }
    void TearDown() override {
        if (driver) {
            EXPECT_EQ(driver->BadReleases(), 0) << "a reference was dropped twice";
            delete driver;
        }
        // TearDown does not call ReleaseCurrent, so deleting the driver has to be enough to make
        // it no longer current.
        EXPECT_EQ(GUI_GetDisplayDriver(), nullptr);
        EXPECT_EQ(GUI_Shutdown(), 0);
    }
    RecordingDriver* driver = nullptr;
};

// ---------------------------------------------------------------- GShape

TEST_F(Resources, ShapeLoadResults) {
    GShape s;
    EXPECT_EQ(s.Load("arrow"), GUI_OK);
    EXPECT_NE(s.GetHandle(), 0u);
    EXPECT_EQ(s.GetRect(), GRect(0, 0, 16, 24));
    EXPECT_EQ(s.GetHotSpot(), GPoint(3, 4));
    EXPECT_EQ(ResourceText(s.GetName()), "arrow");
    EXPECT_EQ(driver->ShapeRefs(s.GetHandle()), 1);

    // A failed load leaves the shape empty and its old reference dropped.
    EXPECT_EQ(s.Load("missing"), GUI_ERR_NORESOURCE);
    EXPECT_EQ(s.GetHandle(), 0u);
    EXPECT_EQ(s.GetRect(), GRect());
    EXPECT_EQ(s.GetHotSpot(), GPoint());
    EXPECT_EQ(driver->LiveShapes(), 0);
    EXPECT_TRUE(s.GetName().IsEmpty());

    // The driver cannot create shapes: nothing to describe.
    EXPECT_EQ(s.Create(1, 2), GUI_ERR_INVALID);
    EXPECT_EQ(s.GetHandle(), 0u);
}

class NoInfoDriver : public RecordingDriver {
public:
    // Reports failure for every shape while loading still works, so Load gets a handle and then
    // cannot describe it.
    int GetShapeInfo(GHandle, GRect*, GPoint*) override { return 0; }
};

TEST_F(Resources, ShapeWhoseInfoFailsKeepsItsHandle) {
    // The fixture's driver goes first so that d is the one current driver, and the null pointer
    // keeps TearDown from deleting it a second time.
    delete driver;
    driver = nullptr;
    NoInfoDriver d;
    d.DefineShape("arrow", 16, 24);
    d.MakeCurrent();
    {
        // The inner block ends the life of s while d is still current, so its release reaches d
        // before the count is read.
        GShape s;
        EXPECT_EQ(s.Load("arrow"), GUI_ERR_INVALID);
        EXPECT_NE(s.GetHandle(), 0u);
        EXPECT_EQ(s.GetRect(), GRect());
    }
    EXPECT_EQ(d.LiveShapes(), 0) << "the held reference is dropped all the same";
    d.ReleaseCurrent();
}

// Counts for arrow: a makes 1, b 2, c 3; assigning other to c leaves 2. Panel goes to 2 and falls
// back to 1 when c takes the empty shape.
TEST_F(Resources, ShapeCopiesTakeAndDropOneReferenceEach) {
    GHandle h;
    {
        GShape a;
        ASSERT_EQ(a.Load("arrow"), GUI_OK);
        h = a.GetHandle();
        GShape b(a);
        EXPECT_EQ(b.GetHandle(), h);
        EXPECT_EQ(b.GetRect(), a.GetRect());
        EXPECT_EQ(b.GetHotSpot(), a.GetHotSpot());
        EXPECT_EQ(driver->ShapeRefs(h), 2);

        GShape c;
        c = a;
        EXPECT_EQ(driver->ShapeRefs(h), 3);
        // Assigning a shape with the same handle must leave the object alone: dropping the old
        // reference first could free the very shape being assigned.
        c = b;  // same handle: nothing changes
        GShape& alias = c;
        c = alias;  // self
        EXPECT_EQ(driver->ShapeRefs(h), 3);

        GShape other;
        ASSERT_EQ(other.Load("panel"), GUI_OK);
        c = other;  // drops one of arrow's, takes one of panel's
        EXPECT_EQ(driver->ShapeRefs(h), 2);
        EXPECT_EQ(driver->ShapeRefs(other.GetHandle()), 2);
        EXPECT_EQ(c.GetRect(), GRect(0, 0, 200, 100));

        GShape empty;
        c = empty;
        EXPECT_EQ(c.GetHandle(), 0u);
        EXPECT_EQ(driver->ShapeRefs(other.GetHandle()), 1);
        GShape copyOfEmpty(empty);
        EXPECT_EQ(copyOfEmpty.GetHandle(), 0u);
    }
    EXPECT_EQ(driver->LiveShapes(), 0);
    // c gives up arrow and later panel in assignments, which makes two; at the end of the block a,
    // b and other release theirs, and the empty shapes release nothing.
    EXPECT_EQ(driver->JournalCount("ReleaseShape"), 5);
}

TEST_F(Resources, WithoutADriverLoadsFailAndReleasesAreSkipped) {
    GShape held;
    ASSERT_EQ(held.Load("arrow"), GUI_OK);
    GHandle h = held.GetHandle();
    driver->ReleaseCurrent();

    GShape s;
    EXPECT_EQ(s.Load("arrow"), GUI_ERR_NODRIVER);
    EXPECT_EQ(s.SetFromAnimFrame(1, 0), GUI_ERR_NODRIVER);
    EXPECT_EQ(s.Create(0, 0), GUI_ERR_NODRIVER);
    // The name comes from the driver, so it is empty here although held still has its handle.
    EXPECT_TRUE(held.GetName().IsEmpty());
    // A copy that kept the handle without a counted reference would later release one it does not
    // own, so it ends up empty.
    GShape copy(held);
    EXPECT_EQ(copy.GetHandle(), 0u) << "no driver to add a reference";
    // Release clears the handle without reaching the driver, whose count therefore stays at 1.
    held.Release();
    EXPECT_EQ(held.GetHandle(), 0u);
    EXPECT_EQ(driver->ShapeRefs(h), 1) << "the reference goes with the driver";

    GAnim a;
    EXPECT_EQ(a.Load("spin", 0), GUI_ERR_NODRIVER);
    EXPECT_EQ(a.SetFrame(0), 0);
    EXPECT_EQ(a.GetFrameRate(0), 0.0f);
    GFont f;
    EXPECT_EQ(f.Load("Body"), GUI_ERR_NODRIVER);
    EXPECT_EQ(f.GetHandle(), 0u);
    EXPECT_EQ(f.GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
              GUI_ERR_NODRIVER);
    EXPECT_EQ(f.SetInfo(10, 0, 0, 0, 0, 0, "x"), GUI_ERR_NODRIVER);

    // The driver still counts the reference of held, so it is made current again and flushed
    // before TearDown deletes it.
    driver->MakeCurrent();
    driver->FlushResources();
}

// ---------------------------------------------------------------- GAnim

TEST_F(Resources, AnimLoadShowsTheFrameThroughOneShape) {
    GAnim a;
    ASSERT_EQ(a.Load("spin", 1), GUI_OK);
    EXPECT_NE(a.GetHandle(), 0u);
    EXPECT_EQ(a.GetFrameCount(), 4);
    EXPECT_EQ(a.GetFrame(), 1);
    EXPECT_EQ(a.GetFrameShape().GetRect(), GRect(0, 0, 32, 32));
    EXPECT_EQ(ResourceText(a.GetName()), "spin");
    EXPECT_FLOAT_EQ(a.GetFrameRate(1), 12.5f);
    GHandle frameShape = a.GetFrameShape().GetHandle();
    ASSERT_NE(frameShape, 0u);
    EXPECT_EQ(driver->GetShape(frameShape)->frame, 1);

    // The current frame again: no driver copy.
    int copies = driver->JournalCount("SetFrameShape");
    EXPECT_EQ(a.SetFrame(1), 1);
    EXPECT_EQ(driver->JournalCount("SetFrameShape"), copies);

    // Another frame refills the same shape.
    int frames = driver->JournalCount("GetAnimFrame ");
    EXPECT_EQ(a.SetFrame(3), 1);
    EXPECT_EQ(a.GetFrame(), 3);
    EXPECT_EQ(a.GetFrameShape().GetHandle(), frameShape);
    EXPECT_EQ(driver->GetShape(frameShape)->frame, 3);
    // Going from frame 1 to 3 costs one copy into the existing shape and no further GetAnimFrame
    // call, so the shape's handle stays the same across frames.
    EXPECT_EQ(driver->JournalCount("SetFrameShape"), copies + 1);
    EXPECT_EQ(driver->JournalCount("GetAnimFrame "), frames);

    // Out of range: refused, the frame stays.
    for (int bad : {4, -1, 1000}) {
        EXPECT_EQ(a.SetFrame(bad), 0) << bad;
        EXPECT_EQ(a.GetFrame(), 3);
    }

    // By name: four characters, shorter names padded with blanks.
    struct Case {
        const char* name;
        int result, frame;
    } cases[] = {
        {"b", 1, 1}, {"cc", 1, 2}, {"dddd", 1, 3}, {"ddddXYZ", 1, 3}, {"a", 1, 0},
        {"c", 0, 0},  // "c   " is not "cc  "
        {"zz", 0, 0}, {"", 0, 0},
    };
    // The cases share one animation and run in order: "a" moves it to frame 0, and the failed
    // names after it expect that frame to stay. "ddddXYZ" counts as "dddd" because what follows
    // the fourth character is ignored.
    for (const Case& c : cases) {
        EXPECT_EQ(a.SetFrameByName(c.name), c.result) << c.name;
        EXPECT_EQ(a.GetFrame(), c.frame) << c.name;
    }

    // An empty name is not taken for the driver's "missing argument" code
    // (9), which would otherwise show frame 9 of a longer animation.
    driver->DefineAnim("long", {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}, 8, 8);
    GAnim longer;
    ASSERT_EQ(longer.Load("long", 2), GUI_OK);
    EXPECT_EQ(longer.SetFrameByName(""), 0);
    EXPECT_EQ(longer.GetFrame(), 2);
    // Frame 9 does exist here, so the refusal above is due to the empty name and not to the range.
    EXPECT_EQ(longer.SetFrameByName("f9"), 1);
    EXPECT_EQ(longer.GetFrame(), 9);
}

TEST_F(Resources, AnimLoadFailures) {
    GAnim a;
    // No animation of that name: success with an empty object.
    EXPECT_EQ(a.Load("nothing", 0), GUI_OK);
    EXPECT_EQ(a.GetHandle(), 0u);
    EXPECT_EQ(a.GetFrame(), -1);
    EXPECT_EQ(a.SetFrameByName("a"), 0);
    EXPECT_TRUE(a.GetName().IsEmpty());
    // A frame the animation does not have.
    EXPECT_EQ(a.Load("spin", 9), GUI_ERR_INVALID);
    // The driver cannot create animations.
    EXPECT_EQ(a.Create(1, 2, 0, 3), GUI_OK);
    // GUI_OK does not promise an animation: after Load or Create the handle has to be checked,
    // since both can succeed and leave the object empty.
    EXPECT_EQ(a.GetHandle(), 0u);
    EXPECT_EQ(a.GetFrame(), -1);
    EXPECT_EQ(driver->LiveAnims(), 0);
    EXPECT_EQ(driver->LiveShapes(), 0);
}

TEST_F(Resources, AnimCopiesAndReleasesBalance) {
    {
        GAnim a;
        ASSERT_EQ(a.Load("spin", 2), GUI_OK);
        // Copying adds a reference to the animation but takes a new frame shape, set to the frame
        // a shows, here 2.
        GAnim b(a);
        EXPECT_EQ(b.GetHandle(), a.GetHandle());
        EXPECT_EQ(b.GetFrame(), 2);
        EXPECT_EQ(b.GetFrameCount(), 4);
        EXPECT_NE(b.GetFrameShape().GetHandle(), a.GetFrameShape().GetHandle())
            << "each copy shows its frame through its own shape";
        EXPECT_EQ(driver->GetShape(b.GetFrameShape().GetHandle())->frame, 2);
        EXPECT_EQ(driver->AnimRefs(a.GetHandle()), 2);

        // Frames move independently.
        EXPECT_EQ(b.SetFrame(0), 1);
        EXPECT_EQ(a.GetFrame(), 2);

        GAnim c;
        c = a;
        EXPECT_EQ(driver->AnimRefs(a.GetHandle()), 3);
        c = b;  // same animation: nothing changes
        // b is at frame 0 by now, but the assignment goes by the animation handle alone, so c
        // keeps its frame 2.
        EXPECT_EQ(c.GetFrame(), 2);
        EXPECT_EQ(driver->AnimRefs(a.GetHandle()), 3);

        c.Release();
        EXPECT_EQ(c.GetHandle(), 0u);
        EXPECT_EQ(c.GetFrame(), -1);
        EXPECT_EQ(c.GetFrameCount(), 0);
        EXPECT_EQ(c.GetFrameShape().GetHandle(), 0u) << "its own frame shape went too";
        EXPECT_EQ(driver->AnimRefs(a.GetHandle()), 2);
        EXPECT_EQ(driver->LiveShapes(), 2);

        GAnim empty;
        b = empty;
        EXPECT_EQ(b.GetHandle(), 0u);
        EXPECT_EQ(driver->LiveShapes(), 1);
    }
    EXPECT_EQ(driver->LiveAnims(), 0);
    EXPECT_EQ(driver->LiveShapes(), 0);
}

// A driver whose frame shapes stop being recognised (as after a flush).
class ForgetfulDriver : public RecordingDriver {
public:
    bool recognise = true;
    int IsAnimFrame(GHandle anim, GHandle shape) override {
        return recognise ? RecordingDriver::IsAnimFrame(anim, shape) : 0;
    }
};

TEST_F(Resources, AnimTakesANewFrameShapeWhenItsOwnIsNotRecognised) {
    delete driver;
    driver = nullptr;
    ForgetfulDriver d;
    d.DefineAnim("spin", {"a", "b"}, 8, 8);
    d.MakeCurrent();
    {
        GAnim a;
        ASSERT_EQ(a.Load("spin", 0), GUI_OK);
        GHandle first = a.GetFrameShape().GetHandle();
        d.recognise = false;
        // Frame 0 is already current, so SetFrame would normally copy nothing. It also asks the
        // driver through IsAnimFrame whether its shape is still a frame; the answer 0 makes it
        // take a new shape and release the old one, leaving one alive.
        EXPECT_EQ(a.SetFrame(0), 1) << "not short-cut: the shape is not known as a frame";
        EXPECT_NE(a.GetFrameShape().GetHandle(), first);
        EXPECT_EQ(d.ShapeRefs(first), 0) << "the old frame shape was released";
        EXPECT_EQ(d.LiveShapes(), 1);
    }
    EXPECT_EQ(d.LiveShapes(), 0);
    EXPECT_EQ(d.LiveAnims(), 0);
    EXPECT_EQ(d.BadReleases(), 0);
    d.ReleaseCurrent();
}

// ---------------------------------------------------------------- GFont

TEST_F(Resources, FontQuestionsSelectAndRestore) {
    GHandle body = driver->AddFont("Body", 7, 14);
    GHandle title = driver->AddFont("Title", 12, 30);
    GFont f;
    EXPECT_EQ(f.Load("Title"), GUI_OK);
    EXPECT_EQ(f.GetHandle(), title);
    EXPECT_EQ(ResourceText(f.GetName()), "Title");

    driver->SelectFont(body);
    // Height and text size are asked of the selected font, so f selects Title, asks, and puts Body
    // back; otherwise later text would come out in Title instead of Body.
    EXPECT_EQ(f.GetHeight(), 30);
    EXPECT_EQ(driver->SelectedFont(), body) << "the previous font is selected again";
    GRect r;
    EXPECT_EQ(f.MeasureText("abc", &r), 1);
    // Three characters of 12 give a width of 36, and the height is that of the font, 30.
    EXPECT_EQ(r, GRect(0, 0, 36, 30));
    EXPECT_EQ(driver->SelectedFont(), body);

    GFont copy(f);
    EXPECT_EQ(copy.GetHandle(), title);
    GFont byHandle(body);
    EXPECT_EQ(byHandle.GetHeight(), 14);

    EXPECT_EQ(f.Load("Nope"), GUI_ERR_NORESOURCE);
    EXPECT_EQ(f.GetHandle(), 0u);
    EXPECT_EQ(f.GetHeight(), 0);
    EXPECT_EQ(f.MeasureText("abc", &r), 0);
    EXPECT_TRUE(f.GetName().IsEmpty());
    // One direct selection of Body, then two each for f.GetHeight, f.MeasureText and
    // byHandle.GetHeight: 1 + 3 x 2 = 7. byHandle selects and restores even though Body is already
    // selected, and the calls after the failed load add none.
    EXPECT_EQ(driver->JournalCount("SelectFont"), 7) << "no selection without a font";
}

TEST_F(Resources, FontCreateVariantAndInfo) {
    GFont base;
    ASSERT_EQ(base.Create(24, 1, 0, 1, 0, 1, "Sans", 32, 32), GUI_OK);
    // Starting at -1 shows up an output that GetInfo leaves unwritten, since the expected values
    // are 0 or more.
    int size = -1, bold = -1, italic = -1, underline = -1, shadow = -1, strike = -1;
    int height = -1, height2 = -1;
    GUIStr face;
    EXPECT_EQ(base.GetInfo(&size, &bold, &italic, &underline, &shadow, &strike, &face, &height,
                           &height2),
              1);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(italic, 0);
    EXPECT_EQ(underline, 1);
    EXPECT_EQ(shadow, 0);
    EXPECT_EQ(strike, 1);
    EXPECT_EQ(ResourceText(face), "Sans");
    EXPECT_EQ(height, 32);

    GFont variant;
    // Takes over the values of base but for the height, 32 becoming 48, and makes a font with a
    // handle of its own.
    ASSERT_EQ(variant.CreateVariant(base, 48), GUI_OK);
    EXPECT_NE(variant.GetHandle(), base.GetHandle());
    EXPECT_EQ(variant.GetInfo(&size, &bold, &italic, &underline, &shadow, &strike, &face, &height,
                              nullptr),
              1);
    EXPECT_EQ(height, 48) << "the eighth value replaced";
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(underline, 1);
    EXPECT_EQ(strike, 1);
    EXPECT_EQ(ResourceText(face), "Sans");

    // Each flag read back below is the opposite of what the variant had, so a call that changes
    // nothing cannot pass.
    EXPECT_EQ(variant.SetInfo(12, 0, 1, 0, 1, 0, "Mono"), 1);
    EXPECT_EQ(variant.GetInfo(&size, &bold, &italic, nullptr, &shadow, nullptr, &face, nullptr,
                              nullptr),
              1);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(bold, 0);
    EXPECT_EQ(italic, 1);
    EXPECT_EQ(shadow, 1);
    EXPECT_EQ(ResourceText(face), "Mono");

    GFont unknown;
    // The driver knows no font 999, so there are no values to start from and nothing is created;
    // unknown stays empty.
    EXPECT_EQ(unknown.CreateVariant(GFont(999), 10), GUI_ERR_INVALID);
    EXPECT_EQ(unknown.GetHandle(), 0u);
}

// ---------------------------------------------------------------- 3D

// A 3D interface with named entities of two parameters each.
class Fake3D : public G3DInterface {
public:
    std::map<uint32_t, int> refs;
    std::map<uint32_t, GUIStr*> names;
    // One pair for all entities. Parameters are numbered from 1, as 0 means no parameter, so param
    // - 1 is the index and param must be 1 or 2.
    int values[2] = {5, 6};
    ~Fake3D() override {
        for (auto& n : names) delete n.second;
    }
    void SetParamValue(uint32_t param, const GVariant& v) override {
        values[param - 1] = v.GetInt();
    }
    int GetParamValue(uint32_t param, GVariant* v) override {
        v->SetInt(values[param - 1]);
        return 1;
    }
    int GetParamName(uint32_t param, GUIStr* name) override {
        *name = param == 1 ? "speed" : "angle";
        return 1;
    }
    int GetParamCount(uint32_t) override { return 2; }
    uint32_t GetParam(uint32_t, int index) override {
        return (index == 0 || index == 1) ? uint32_t(index + 1) : 0;
    }
    void ReservedA() override {}
    uint32_t LoadEntity(const char* name) override {
        if (std::string(name) != "wheel") return 0;
        // The string is made on the first load and kept until the destructor, even when the count
        // falls to 0, because GetEntityName hands out a reference to it.
        if (!names.count(7)) names[7] = new GUIStr("wheel");
        ++refs[7];
        return 7;
    }
    uint32_t AddRefEntity(uint32_t e) override {
        ++refs[e];
        return e;
    }
    void ReleaseEntity(uint32_t e) override { --refs[e]; }
    const GUIStr& GetEntityName(uint32_t e) override {
        return names.count(e) ? *names[e] : GUI_EmptyStr();
    }
    void ReservedB() override {}
};

class Driver3D : public RecordingDriver {
public:
    // Not owned: the test that sets it deletes it. Null means the driver offers no 3D interface.
    Fake3D* threeD = nullptr;
    G3DInterface* Get3DInterface() override { return threeD; }
};

TEST_F(Resources, EntitiesWithoutAnInterfaceStayEmpty) {
    G3DEntity e;
    // A driver is current, but it has no 3D interface, and that gives the same code as having no
    // driver.
    EXPECT_EQ(e.Load("wheel"), GUI_ERR_NODRIVER);
    EXPECT_EQ(e.GetHandle(), 0u);
    EXPECT_TRUE(e.GetName().IsEmpty());
    EXPECT_EQ(e.GetParamCount(), 0);
    EXPECT_EQ(e.GetParam(0), 0u);
    GVariant v;
    EXPECT_EQ(e.GetParamValue(1, &v), 0);
    EXPECT_EQ(e.SetParamValue(1, v), 0);
}

TEST_F(Resources, EntitiesThroughTheInterface) {
    delete driver;
    driver = nullptr;
    Fake3D* threeD = new Fake3D;
    Driver3D d;
    d.threeD = threeD;
    d.MakeCurrent();
    {
        G3DEntity e;
        EXPECT_EQ(e.Load("gear"), GUI_ERR_NORESOURCE);
        ASSERT_EQ(e.Load("wheel"), GUI_OK);
        EXPECT_EQ(ResourceText(e.GetName()), "wheel");
        EXPECT_EQ(e.GetParamCount(), 2);
        // Index 1 gives parameter 2, which is values[1] and is named "angle"; the 42 below is
        // stored there.
        uint32_t p = e.GetParam(1);
        EXPECT_EQ(p, 2u);
        GUIStr name;
        EXPECT_EQ(e.GetParamName(p, &name), 1);
        EXPECT_EQ(ResourceText(name), "angle");
        GVariant v;
        v.SetInt(42);
        EXPECT_EQ(e.SetParamValue(p, v), 1);
        GVariant back;
        EXPECT_EQ(e.GetParamValue(p, &back), 1);
        EXPECT_EQ(back.GetInt(), 42);

        G3DEntity copy(e);
        G3DEntity assigned;
        assigned = e;
        // One reference each for e, copy and assigned; the self-assignment adds none and wide
        // makes the fourth.
        EXPECT_EQ(threeD->refs[7], 3);
        G3DEntity& alias = assigned;
        assigned = alias;
        EXPECT_EQ(threeD->refs[7], 3);
        // A wide name loads by its narrow characters.
        G3DEntity wide;
        EXPECT_EQ(wide.Load(GUIStr(u"wheel")), GUI_OK);
        EXPECT_EQ(threeD->refs[7], 4);
    }
    EXPECT_EQ(threeD->refs[7], 0) << "every reference dropped";
    d.ReleaseCurrent();
    // Comes last, after the entities have released through it and d is no longer current.
    delete threeD;
}

class Stacks3D : public Fake3D {};

TEST_F(Resources, InterfaceStacksHoldThirtyTwo) {
    Stacks3D s;
    // An empty stack answers with the shared null object itself, hence the comparison of
    // addresses.
    EXPECT_EQ(&s.GetQuat(), &GUI_NullQuat());
    EXPECT_EQ(s.GetFloat(), 0.0f);
    EXPECT_EQ(s.PopFloat(), 0);
    // Pushes 0 to 32 onto stacks of 32 places: 31 is the last value kept, and 32 is dropped
    // without disturbing the top.
    for (int i = 0; i < 33; ++i) {
        s.PushFloat(float(i));
        s.PushVector(GVector(float(i), 0, 0));
        s.PushQuat(GQuat(0, 0, 0, float(i)));
    }
    EXPECT_EQ(s.GetFloat(), 31.0f) << "the 33rd push is ignored";
    EXPECT_EQ(s.GetVector().x, 31.0f);
    EXPECT_EQ(s.GetQuat().w, 31.0f);
    // 32 entries less one leaves 31, which is what a pop returns; the new top is the value 30.
    EXPECT_EQ(s.PopFloat(), 31);
    EXPECT_EQ(s.PopVector(), 31);
    EXPECT_EQ(s.PopQuat(), 31);
    EXPECT_EQ(s.GetFloat(), 30.0f);
    // Nine pops more than the 31 entries left, which must not move a stack below empty.
    for (int i = 0; i < 40; ++i) {
        s.PopFloat();
        s.PopVector();
        s.PopQuat();
    }
    EXPECT_EQ(s.GetFloat(), 0.0f);
    EXPECT_EQ(&s.GetVector(), &GUI_NullVector());
    EXPECT_EQ(&s.GetQuat(), &GUI_NullQuat());
}

}  // namespace
