// Draw targets: the destination of software drawing, a record naming a pixel
// buffer with its size, pixel type and pitch. It is a shape, an off-screen
// bitmap made here, or a screen surface locked through display operations
// that a display layer installs (none does on this platform, so screen
// targets stay empty and fall back to a small scratch bitmap).
#pragma once
#include <cstdint>

#include "nixa/shape.h"

constexpr uint32_t DRAW_TAG = 0x57494E44u;  // "WIND" read from the high byte down

enum : uint8_t { DRAW_OWNBUFFER = 0, DRAW_FRONT = 1, DRAW_BACK = 2 };

struct DRAWTARGET {
    uint32_t tag;
    int32_t width;
    int32_t height;
    uint8_t type;         // shape type of the pixels
    uint8_t bits;         // 15 for 15-bit types
    uint8_t storagebits;  // 16 for 15-bit types
    uint8_t log2bytes;    // 0 for 8 bits, 1 for 16, 2 for 32
    uint8_t selector;     // DRAW_OWNBUFFER, DRAW_FRONT or DRAW_BACK
    int32_t left;
    int32_t top;
    int32_t rectwidth;
    int32_t rectheight;
    int32_t pitch;
    SHAPEHEADER* shape;   // the shape header that owns the pixels, or null
    void* pixels;
};

// What a display layer's lock returns.
struct DRAWSURFACE {
    void* pixels;
    int32_t pitch;
    int32_t format;  // display-driver format number (SHAPE_typefromformat)
    int32_t width;
    int32_t height;
};

struct DRAWDISPLAYOPS {
    DRAWSURFACE* (*lock)(int selector);
    void (*unlock)();
    void (*flip)();
    void (*select)(int selector);  // 0: none
    void (*update)();
    int depth;  // the display's depth in bits (0: unknown)
};

// Installs (null removes) the display operations and the override.
void DRAW_setdisplayops(const DRAWDISPLAYOPS* ops);
using DRAWOVERRIDE = void (*)(DRAWTARGET* record);
void DRAW_setoverride(DRAWOVERRIDE override);

// Locks the record's surface and fills the record from it; false when the
// lock gives nothing. With an override installed it only reports success.
bool DRAW_gettarget(DRAWTARGET* record);
void DRAW_unlock();
// Makes a copy of the record current (null clears it); a surface that cannot
// be locked leaves the 8 x 8 scratch bitmap current instead.
void DRAW_settarget(const DRAWTARGET* record);
void DRAW_settargetshape(SHAPEHEADER* shape);
void DRAW_settargetfront();
void DRAW_settargetback();
void DRAW_cleartarget();
DRAWTARGET* DRAW_current();
DRAWTARGET* DRAW_getfront();
DRAWTARGET* DRAW_getback();
void DRAW_flip();
void DRAW_update();

// The current and front records, saved and put back.
constexpr int DRAW_SAVESIZE = 2 * static_cast<int>(sizeof(DRAWTARGET));
void DRAW_savetarget(void* buffer);
void DRAW_restoretarget(const void* buffer);

// One allocation holding a record, a 16-byte shape header and the pixels;
// release with DRAW_freebitmap. Null for sizes outside 1..32767 (an area
// above 1,000,000,000 pixels) and depths without a shape type; depth 0 takes
// the display's depth, or 16.
DRAWTARGET* DRAW_createbitmap(int width, int height, int depth, uint32_t memoryFlags);
DRAWTARGET* DRAW_createbuffer(int width, int height, int depth, uint32_t memoryFlags);
DRAWTARGET* DRAW_createimage(int width, int height, int depth, uint32_t memoryFlags);
void DRAW_freebitmap(DRAWTARGET* bitmap);
// Unlocks, clears every record and frees the scratch bitmap.
void DRAW_shutdown();
