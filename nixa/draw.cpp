// Draw targets: the current target, the screen records and off-screen bitmaps.
#include "nixa/draw.h"

#include <cstdio>
#include <cstring>

#include "nixa/shape_private.h"

using namespace shapeimpl;

namespace {

// Chooses where software drawing goes and makes off-screen bitmaps to draw into. DRAW_settarget is
// the common way in for shapes, screens and clearing: it gives up a held surface, then copies a
// record into gCurrent, locking a surface first if the record names a screen. As gCurrent is a
// copy, later edits to the caller's record do not reach it. gLocked and gLockedSelector remember a
// single locked surface. The records here have no mutex, so use from several threads needs one
// outside.
DRAWTARGET gCurrent = {};
DRAWTARGET gFront = {DRAW_TAG, 0, 0, 0, 0, 0, 0, DRAW_FRONT, 0, 0, 0, 0, 0, nullptr, nullptr};
DRAWTARGET gBack = {DRAW_TAG, 0, 0, 0, 0, 0, 0, DRAW_BACK, 0, 0, 0, 0, 0, nullptr, nullptr};
DRAWSURFACE* gLocked = nullptr;
int gLockedSelector = 0;
DRAWTARGET* gScratch = nullptr;
DRAWOVERRIDE gOverride = nullptr;
DRAWDISPLAYOPS gOps = {};
bool gHaveOps = false;

uint8_t Log2Bytes(int storageBits) { return storageBits == 16 ? 1 : storageBits == 32 ? 2 : 0; }

// A 15-bit type keeps bits at 15 but is stored in 16, so storagebits becomes 16 and log2bytes 1.
// Log2Bytes must get the storage size, as it would answer 0 for 15.
void FillPixelFacts(DRAWTARGET* r, int type) {
    r->type = static_cast<uint8_t>(type);
    const int bits = SHAPE_typebits(type);
    r->bits = static_cast<uint8_t>(bits);
    r->storagebits = static_cast<uint8_t>(bits == 15 ? 16 : bits);
    r->log2bytes = Log2Bytes(r->storagebits);
}

void SetRect(DRAWTARGET* r) {
    r->left = 0;
    r->top = 0;
    r->rectwidth = r->width;
    r->rectheight = r->height;
}

int DisplayDepth() { return gHaveOps && gOps.depth ? gOps.depth : 16; }

DRAWTARGET* Scratch() {
    if (!gScratch) gScratch = DRAW_createbitmap(8, 8, DisplayDepth(), 0);
    return gScratch;
}

// The front or back record a selector names.
DRAWTARGET* Screen(int selector) { return selector == DRAW_FRONT ? &gFront : selector == DRAW_BACK ? &gBack : nullptr; }

}  // namespace

void DRAW_setdisplayops(const DRAWDISPLAYOPS* ops) {
    if (ops) {
        gOps = *ops;
        gHaveOps = true;
    } else {
        gOps = {};
        gHaveOps = false;
    }
}

void DRAW_setoverride(DRAWOVERRIDE override) { gOverride = override; }

bool DRAW_gettarget(DRAWTARGET* record) {
    if (!record) return false;
    if (gOverride) return true;
    if (!gHaveOps || !gOps.lock) return false;
    DRAWSURFACE* surface = gOps.lock(record->selector);
    if (!surface || !surface->pixels) return false;
    gLocked = surface;
    gLockedSelector = record->selector;
    record->tag = DRAW_TAG;
    record->width = surface->width;
    record->height = surface->height;
    FillPixelFacts(record, SHAPE_typefromformat(surface->format));
    SetRect(record);
    record->pitch = surface->pitch;
    record->shape = nullptr;
    record->pixels = surface->pixels;
    return true;
}

// gLockedSelector finds the screen record whose pixel pointer must go together with the current
// one, since both point into the surface being given up.
void DRAW_unlock() {
    if (!gLocked) return;
    if (gHaveOps && gOps.unlock) gOps.unlock();
    gCurrent.pixels = nullptr;
    if (DRAWTARGET* screen = Screen(gLockedSelector)) screen->pixels = nullptr;
    if (gHaveOps && gOps.select) gOps.select(0);
    gLocked = nullptr;
    gLockedSelector = 0;
}

void DRAW_settarget(const DRAWTARGET* record) {
    // Must come before a new lock, as only one surface is remembered. It may also clear the pixel
    // pointer of the very record passed in, so the copy is taken afterwards.
    DRAW_unlock();
    if (!record) {
        // The cleared target keeps the front record's pixel type and bit count; size, pitch and
        // pixels become zero.
        const uint8_t type = gFront.type, bits = gFront.bits;
        gCurrent = {};
        gCurrent.type = type;
        gCurrent.bits = bits;
        return;
    }
    DRAWTARGET copy = *record;
    if (copy.selector != DRAW_OWNBUFFER) {
        if (!DRAW_gettarget(&copy)) {
            if (DRAWTARGET* scratch = Scratch()) gCurrent = *scratch;
            else gCurrent = {};
            return;
        }
        // The front or back record follows the surface it names.
        if (DRAWTARGET* screen = Screen(copy.selector)) *screen = copy;
    }
    gCurrent = copy;
}

void DRAW_settargetshape(SHAPEHEADER* shape) {
    if (!shape) {
        DRAW_settarget(nullptr);
        return;
    }
    DRAWTARGET r = {};
    r.tag = DRAW_TAG;
    r.width = SHAPE_width(shape);
    r.height = SHAPE_height(shape);
    FillPixelFacts(&r, SHAPE_type(shape) & 0x7F);
    r.selector = DRAW_OWNBUFFER;
    SetRect(&r);
    r.pitch = SHAPE_pitch(shape);
    r.shape = shape;
    r.pixels = SHAPE_data(shape);
    DRAW_settarget(&r);
}

void DRAW_settargetfront() { DRAW_settarget(&gFront); }
void DRAW_settargetback() { DRAW_settarget(&gBack); }
void DRAW_cleartarget() { DRAW_settarget(nullptr); }
DRAWTARGET* DRAW_current() { return &gCurrent; }
DRAWTARGET* DRAW_getfront() { return &gFront; }
DRAWTARGET* DRAW_getback() { return &gBack; }

void DRAW_flip() {
    if (gOverride) {
        gOverride(&gBack);
        return;
    }
    if (gHaveOps && gOps.flip) gOps.flip();
}

void DRAW_update() {
    if (!gOverride && gHaveOps && gOps.update) gOps.update();
}

// The buffer must hold DRAW_SAVESIZE bytes, the current record first. The back record is not
// saved.
void DRAW_savetarget(void* buffer) {
    if (!buffer) return;
    std::memcpy(buffer, &gCurrent, sizeof(DRAWTARGET));
    std::memcpy(static_cast<uint8_t*>(buffer) + sizeof(DRAWTARGET), &gFront, sizeof(DRAWTARGET));
}

void DRAW_restoretarget(const void* buffer) {
    if (!buffer) return;
    DRAWTARGET current;
    std::memcpy(&current, buffer, sizeof(DRAWTARGET));
    std::memcpy(&gFront, static_cast<const uint8_t*>(buffer) + sizeof(DRAWTARGET), sizeof(DRAWTARGET));
    if (gOverride && current.selector != DRAW_OWNBUFFER) {
        DRAW_unlock();
        gCurrent = current;
        gOverride(&gCurrent);
        return;
    }
    // A saved screen target is locked afresh here, because its old pixel pointer may no longer be
    // valid.
    DRAW_settarget(&current);
}

DRAWTARGET* DRAW_createbitmap(int width, int height, int depth, uint32_t memoryFlags) {
    if (width < 1 || width > 32767 || height < 1 || height > 32767) return nullptr;
    // Both sides can be in range and the area still too large: 32767 x 32767 is 1,073,676,289
    // pixels.
    if (int64_t(width) * height > 1000000000) return nullptr;
    if (depth == 0) depth = DisplayDepth();
    const int type = SHAPE_typefromdepth(depth);
    if (!type) return nullptr;
    const int bits = SHAPE_typebits(type);
    const int storage = bits == 15 ? 16 : bits;
    // Rows are rounded up to whole bytes with no further padding: 5 pixels of a 15-bit type take
    // (5 * 16 + 7) / 8 = 10 bytes.
    const int64_t pitch = (int64_t(width) * storage + 7) / 8;
    // Rounds the record's size up to a multiple of 16, so the shape header and the pixels 16 bytes
    // after it start at such offsets; a 56-byte record puts them at 64 and 80.
    const int64_t headerAt = (int64_t(sizeof(DRAWTARGET)) + 15) & ~int64_t(15);
    char tag[48];
    std::snprintf(tag, sizeof tag, "%dx%dx%d", width, height, depth);
    void* memory = AllocAligned(tag, headerAt + 16 + pitch * height, memoryFlags);
    if (!memory) return nullptr;
    auto* r = static_cast<DRAWTARGET*>(memory);
    *r = {};
    auto* shape = reinterpret_cast<SHAPEHEADER*>(static_cast<uint8_t*>(memory) + headerAt);
    std::memset(shape, 0, 16);
    SetType(shape, type);
    SetSize(shape, width, height);
    r->tag = DRAW_TAG;
    r->width = width;
    r->height = height;
    FillPixelFacts(r, type);
    r->selector = DRAW_OWNBUFFER;
    SetRect(r);
    r->pitch = static_cast<int32_t>(pitch);
    r->shape = shape;
    r->pixels = reinterpret_cast<uint8_t*>(shape) + 16;
    return r;
}

DRAWTARGET* DRAW_createbuffer(int width, int height, int depth, uint32_t memoryFlags) {
    return DRAW_createbitmap(width, height, depth, memoryFlags);
}
DRAWTARGET* DRAW_createimage(int width, int height, int depth, uint32_t memoryFlags) {
    return DRAW_createbitmap(width, height, depth, memoryFlags);
}

void DRAW_freebitmap(DRAWTARGET* bitmap) {
    if (!bitmap) return;
    if (bitmap == gScratch) gScratch = nullptr;
    // gCurrent holds a copy, so the bitmap is recognised by its shape and pixel pointers. Leaving
    // them there would let drawing go on into freed memory.
    if (gCurrent.shape == bitmap->shape && gCurrent.pixels == bitmap->pixels) gCurrent = {};
    Release(bitmap);
}

void DRAW_shutdown() {
    // Comes first, while the selector still tells which record to clear. The installed operations
    // and the override stay in place.
    DRAW_unlock();
    if (gScratch) DRAW_freebitmap(gScratch);
    gScratch = nullptr;
    gCurrent = {};
    gFront = {DRAW_TAG, 0, 0, 0, 0, 0, 0, DRAW_FRONT, 0, 0, 0, 0, 0, nullptr, nullptr};
    gBack = {DRAW_TAG, 0, 0, 0, 0, 0, 0, DRAW_BACK, 0, 0, 0, 0, 0, nullptr, nullptr};
}
