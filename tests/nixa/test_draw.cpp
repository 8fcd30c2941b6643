// Draw targets: bitmaps, shapes made current, screen records with and
// without display operations, the scratch fallback, saving and restoring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nixa/draw.h"
#include "tests/nixa/ShapeHooks.h"

namespace {

using shapetest::MallocHooks;
using shapetest::Owned;

// The ops table holds plain functions with no context argument, so their calls are counted here
// and reached through gDisplay. The buffer matches the surface: 64 pixels of 2 bytes give the
// pitch of 128, and 32 rows need 4096 bytes.
struct FakeDisplay {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 32 * 2);
    DRAWSURFACE surface{nullptr, 128, 4, 64, 32};  // format 4: 5:6:5
    int locks = 0, unlocks = 0, flips = 0, updates = 0;
    int selected = -1;
    bool refuse = false;
};
FakeDisplay* gDisplay = nullptr;

// The call is counted and its selector kept before the refusal is tested, so a refused lock still
// shows up in both. The pixel pointer is filled in only when the lock succeeds.
DRAWSURFACE* Lock(int selector) {
    ++gDisplay->locks;
    gDisplay->selected = selector;
    if (gDisplay->refuse) return nullptr;
    gDisplay->surface.pixels = gDisplay->pixels.data();
    return &gDisplay->surface;
}
void Unlock() { ++gDisplay->unlocks; }
void Flip() { ++gDisplay->flips; }
void Select(int selector) { gDisplay->selected = selector; }
void Update() { ++gDisplay->updates; }

DRAWTARGET* gOverridden = nullptr;
void Override(DRAWTARGET* record) { gOverridden = record; }

class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        gDisplay = &mDisplay;
        gOverridden = nullptr;
    }
    // The override and the display operations come off before the shutdown, and gDisplay is
    // cleared after it, because the functions in the table dereference that pointer. The live
    // count is read last, when the module should hold no more memory.
    void TearDown() override {
        DRAW_setoverride(nullptr);
        DRAW_setdisplayops(nullptr);
        DRAW_shutdown();
        gDisplay = nullptr;
        EXPECT_EQ(mHooks.Live(), 0u);
    }
    // The depth given here is independent of the surface format, which stays 16-bit; a test can
    // set them apart to see which of the two a target follows.
    void InstallDisplay(int depth = 16) {
        const DRAWDISPLAYOPS ops = {Lock, Unlock, Flip, Select, Update, depth};
        DRAW_setdisplayops(&ops);
    }
    MallocHooks mHooks;
    FakeDisplay mDisplay;
};

TEST_F(Draw, BitmapsCarryTheirShapeAndPitch) {
    struct Case {
        int w, h, depth;
        int type, bits, storage, log2, pitch;
    };
    // The pitch is the row's size in whole bytes without padding: 7 pixels of 4 bits round up to
    // 4, 5 pixels of 24 bits take 15, and 15-bit pixels are stored in 16, so 10 of them take 20.
    const Case cases[] = {
        {10, 3, 8, 0x7B, 8, 8, 0, 10},     {10, 3, 15, 0x7E, 15, 16, 1, 20}, {10, 3, 16, 0x78, 16, 16, 1, 20},
        {10, 3, 32, 0x7D, 32, 32, 2, 40},  {7, 2, 4, 0x79, 4, 4, 0, 4},     {5, 5, 24, 0x7F, 24, 24, 0, 15},
        {2, 2, 0, 0x78, 16, 16, 1, 4},  // depth 0: the display's, 16 without one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        DRAWTARGET* bitmap = DRAW_createbitmap(c.w, c.h, c.depth, 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->tag, DRAW_TAG);
        EXPECT_EQ(bitmap->width, c.w);
        EXPECT_EQ(bitmap->type, c.type);
        EXPECT_EQ(bitmap->bits, c.bits);
        EXPECT_EQ(bitmap->storagebits, c.storage);
        EXPECT_EQ(bitmap->log2bytes, c.log2);
        EXPECT_EQ(bitmap->pitch, c.pitch);
        EXPECT_EQ(bitmap->selector, DRAW_OWNBUFFER);
        EXPECT_EQ(bitmap->rectwidth, c.w);
        EXPECT_EQ(bitmap->rectheight, c.h);
        ASSERT_NE(bitmap->shape, nullptr);
        EXPECT_EQ(SHAPE_type(bitmap->shape), c.type);
        EXPECT_EQ(SHAPE_width(bitmap->shape), c.w);
        // The pixels start 16 bytes past the shape's own address, so the bitmap's memory is a
        // shape that shape calls can read directly.
        EXPECT_EQ(bitmap->pixels, reinterpret_cast<uint8_t*>(bitmap->shape) + 16);
        std::memset(bitmap->pixels, 0x3C, size_t(c.pitch * c.h));  // the sanitizer checks the room
        DRAW_freebitmap(bitmap);
    }
    // A zero width, a height of 40000 and a depth of 12 each give null instead of a bitmap.
    EXPECT_EQ(DRAW_createbitmap(0, 4, 16, 0), nullptr);
    EXPECT_EQ(DRAW_createbitmap(4, 40000, 16, 0), nullptr);
    EXPECT_EQ(DRAW_createbitmap(4, 4, 12, 0), nullptr);
    // The two other entries lead to the same bitmap.
    for (DRAWTARGET* other : {DRAW_createimage(3, 2, 32, 0), DRAW_createbuffer(3, 2, 32, 0)}) {
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->pitch, 12);
        EXPECT_EQ(other->type, 0x7D);
        DRAW_freebitmap(other);
    }
}

TEST_F(Draw, AShapeBecomesCurrent) {
    Owned shape(SHAPE_create(12, 4, 16, 0, 0, 0, 0, 0));
    ASSERT_TRUE(shape);
    DRAW_settargetshape(shape.get());
    const DRAWTARGET* current = DRAW_current();
    EXPECT_EQ(current->shape, shape.get());
    EXPECT_EQ(current->pixels, SHAPE_data(shape.get()));
    // 12 pixels of 2 bytes each.
    EXPECT_EQ(current->pitch, 24);
    EXPECT_EQ(current->type, 0x78);
    EXPECT_EQ(current->width, 12);
    DRAW_cleartarget();
    EXPECT_EQ(DRAW_current()->pixels, nullptr);
    EXPECT_EQ(DRAW_current()->shape, nullptr);
}

TEST_F(Draw, ScreenTargetsWithoutDisplayFallBackToScratch) {
    DRAW_settargetback();
    const DRAWTARGET* current = DRAW_current();
    EXPECT_EQ(current->width, 8);
    EXPECT_EQ(current->height, 8);
    EXPECT_EQ(current->type, 0x78);
    EXPECT_NE(current->pixels, nullptr);
    // A copy is probed, so the module's own back record stays as it was. With neither display nor
    // override there is nothing to lock, and the call reports false.
    DRAWTARGET back = *DRAW_getback();
    EXPECT_FALSE(DRAW_gettarget(&back));
}

TEST_F(Draw, ScreenTargetsLockThroughTheDisplay) {
    // Depth 32 deliberately disagrees with the 16-bit surface. A locked target must take type 0x78
    // from the surface, while the scratch bitmap further down must take 0x7D from this depth.
    InstallDisplay(32);
    DRAW_settargetfront();
    const DRAWTARGET* current = DRAW_current();
    EXPECT_EQ(mDisplay.locks, 1);
    EXPECT_EQ(mDisplay.selected, DRAW_FRONT);
    EXPECT_EQ(current->pixels, mDisplay.pixels.data());
    EXPECT_EQ(current->width, 64);
    EXPECT_EQ(current->pitch, 128);
    EXPECT_EQ(current->type, 0x78);
    EXPECT_EQ(DRAW_getfront()->pixels, mDisplay.pixels.data());
    // Unlocking selects 0 and clears the pixel pointer in the current target and in the front
    // record, since the address came from the lock that has just ended.
    DRAW_unlock();
    EXPECT_EQ(mDisplay.unlocks, 1);
    EXPECT_EQ(mDisplay.selected, 0);
    EXPECT_EQ(DRAW_current()->pixels, nullptr);
    EXPECT_EQ(DRAW_getfront()->pixels, nullptr);
    DRAW_flip();
    DRAW_update();
    EXPECT_EQ(mDisplay.flips, 1);
    EXPECT_EQ(mDisplay.updates, 1);
    // A lock that fails gives the scratch bitmap, in the display's depth.
    mDisplay.refuse = true;
    DRAW_settargetback();
    EXPECT_EQ(DRAW_current()->type, 0x7D);
    EXPECT_EQ(DRAW_current()->width, 8);
}

TEST_F(Draw, SaveAndRestore) {
    InstallDisplay();
    DRAWTARGET* bitmap = DRAW_createbitmap(3, 3, 32, 0);
    ASSERT_NE(bitmap, nullptr);
    DRAW_settarget(bitmap);
    std::vector<uint8_t> saved(DRAW_SAVESIZE);
    DRAW_savetarget(saved.data());
    DRAW_settargetfront();
    EXPECT_EQ(DRAW_current()->pixels, mDisplay.pixels.data());
    DRAW_restoretarget(saved.data());
    EXPECT_EQ(DRAW_current()->pixels, bitmap->pixels);
    // Restoring the bitmap leaves the screen target, which must release its lock.
    EXPECT_EQ(mDisplay.unlocks, 1);
    // Saved while a screen target was current: restoring locks it again.
    DRAW_settargetfront();
    DRAW_savetarget(saved.data());
    DRAW_cleartarget();
    DRAW_restoretarget(saved.data());
    EXPECT_EQ(DRAW_current()->pixels, mDisplay.pixels.data());
    // The three locks are the first front target, the second one, and the restore after the target
    // was cleared.
    EXPECT_EQ(mDisplay.locks, 3);
    // With an override, screen targets go to it and flipping hands it the back record.
    DRAW_setoverride(Override);
    DRAW_restoretarget(saved.data());
    EXPECT_EQ(gOverridden, DRAW_current());
    DRAW_flip();
    EXPECT_EQ(gOverridden, DRAW_getback());
    // The override takes the place of the display's own flip, so that counter stays at zero.
    EXPECT_EQ(mDisplay.flips, 0);
    DRAWTARGET probe = *DRAW_getback();
    // The same call was false without a display; here the override alone is enough to make it
    // true.
    EXPECT_TRUE(DRAW_gettarget(&probe));
    DRAW_setoverride(nullptr);
    DRAW_cleartarget();
    DRAW_freebitmap(bitmap);
}

}  // namespace
