// VELTO, the interactive music engine. A bank describes music as a graph of
// nodes (segments in bars and beats) with branches, a transition matrix that
// says where each track goes when the game posts a column (a musical state),
// and a table of sounds. Up to four banks are registered, each played by up
// to 24 tracks; a track plays its nodes as samples of a sound bank or as
// items of its own stream. Two periodic ticks move the tracks through the
// graph on the beat.
//
// Self-contained, with C-style entry points and static state. The game's own
// music runs on the audio subsystem's streams and does not call it.
//
// Keys and masks: a bank's key has bit 24 + its bank number and bit 28 + its
// instance; a track adds its index bit (0..23). Most entries take a mask that
// selects the banks sharing a bit with their key in both nibbles, and the
// tracks whose bits are set.
#pragma once
#include <cstdint>

#include "nixa/sound.h"

enum : int32_t {
    VELTOERR_BANK = -1,     // no free slot, or bank data refused
    VELTOERR_NOTRACK = -8,  // no such track or item, or a volume change during a fade
    VELTOERR_TAKEN = -13,   // track index taken, no free item, or track memory too small
    VELTOERR_BUSY = -18,    // a bank is current (engine busy), or the engine is not started
    VELTOERR_NODATA = -39,  // no bank data for a sample track
};

// What VELTO_getposition reports of a track.
struct VELTOPOSITION {
    int32_t node;       // the node the item's current sound came from (-1 unknown)
    int32_t total;      // milliseconds of that sound
    int32_t remaining;  // milliseconds left of it
    int32_t phase;      // the beat it was started on
    int32_t current;    // the track's node now
};

// A transition entry of a bank: where a track goes for a column.
struct VELTOTRANSITION {
    int8_t volume;  // negative: keep the volume
    uint8_t flags;  // bits 0..1 move the node; 0x04 no return state; 0x40 cross-fade; 0x80 start at once
    int16_t node;   // target node, -1 none
};
static_assert(sizeof(VELTOTRANSITION) == 4, "transition entries are 4 bytes");

// The bank data stays in place and belongs to the caller; size is the bytes
// it holds (every table and offset is checked against it). The bank number,
// or VELTOERR_BANK.
int32_t VELTO_init();
int32_t VELTO_addbank(const void* data, int32_t size);

// Track memory: the record, its history of `depth` entries and, for a
// stream track, the stream's memory.
int32_t VELTO_tracksize(int32_t depth, int32_t streamSize);
// Adds track `index` to the bank with `key`. streamSize above 0 makes a
// stream track (the file is queued item by item); otherwise the file is a
// sample bank, loaded whole (or the MEM block handed to VELTO_addtrackmem,
// which the engine then owns). The track's key, or an error.
int32_t VELTO_addtrack(int32_t key, int32_t index, const char* file, int32_t length, const SNDPARAMS* params,
                       int32_t depth, int32_t streamSize, void* memory, int32_t memorySize);
int32_t VELTO_addtrackmem(int32_t key, int32_t index, const char* file, int32_t length, const SNDPARAMS* params,
                          int32_t depth, int32_t streamSize, void* memory, int32_t memorySize, void* bankMemory);
// The whole file in a MEM block, or null when it is missing or empty.
void* VELTO_loadfile(const char* path);
// Removes the first selected track; its memory, or null.
void* VELTO_removetrack(int32_t mask);

// Musical control.
int32_t VELTO_post(int32_t mask, int32_t code, int32_t flags);
int32_t VELTO_jump(int32_t mask, int32_t node, int32_t flag);
void VELTO_clearevents(int32_t mask);
void VELTO_setdue(int32_t mask, int32_t column, uint32_t time);
int32_t VELTO_setcontrol(int32_t mask, int32_t value);
int32_t VELTO_setlength(int32_t mask, int32_t milliseconds);
void VELTO_setdepth(int32_t value, int32_t mask);
void VELTO_setparams(int32_t mask, int32_t longAhead, int32_t shortAhead);
void VELTO_setcrossfade(int32_t mask, int32_t milliseconds);
void VELTO_seteventcallback(void (*callback)(int32_t key, int32_t node));

// Volume, fades and pause (mask -1: every track; pause and volume then also
// set the global pause and the default percent of new tracks).
int32_t VELTO_pause(int32_t mask, int32_t on);
int32_t VELTO_stopall(int32_t mask);
int32_t VELTO_setvolume(int32_t mask, int32_t percent);
int32_t VELTO_fade(int32_t mask, int32_t volume, int32_t milliseconds);

// Queries.
void* VELTO_gettrack(int32_t mask);
int32_t VELTO_getitem(int32_t mask);
int32_t VELTO_getposition(int32_t mask, VELTOPOSITION* record);
int32_t VELTO_counttracks(int32_t mask);
int32_t VELTO_countevents(int32_t mask);
int32_t VELTO_getpending(int32_t mask, uint32_t* due);
int32_t VELTO_countitems();

// On the current bank (made current by VELTO_selectbank*, which keeps the
// engine busy until VELTO_selectbank(0)).
int32_t VELTO_nodestart(int32_t node);
int32_t VELTO_gettransition(int32_t column, int32_t track, VELTOTRANSITION* entry);
int32_t VELTO_beatposition(int32_t track, int32_t* beatLength);
int32_t VELTO_selectbank(int32_t key);
int32_t VELTO_selectbanknumber(int32_t position);
void VELTO_lock();

// Sound items.
int32_t VELTO_itembank(int32_t item);
int32_t VELTO_itemstream(int32_t item);
int32_t VELTO_itemtimeleft(int32_t item, int32_t request);
