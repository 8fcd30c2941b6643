// VELTO's records and the helpers its entry points and ticks share.
#pragma once
#include <atomic>
#include <cstdint>

#include "Source/Audio/Velto/Velto.h"

namespace velto {

constexpr int kSlots = 4;
constexpr int kTracks = 24;
constexpr int kItems = 24;
constexpr int kEvents = 16;
constexpr int32_t kShortTrack = 50;  // ms: shorter tracks are served beat by beat
constexpr uint32_t kAllDone = 0xFFFFFFFFu;
constexpr int32_t kHeadSize = 36;     // bytes before the node index
constexpr int32_t kNodeHead = 12;     // node record without its branches

// A track's current, pending and spare state words.
struct StateWord {
    int8_t volume;
    uint8_t flags;  // the action of the pending state
    int16_t node;
};

struct HistoryEntry {
    int32_t node, phase, request;
};

struct Track {
    uint8_t index;
    uint8_t control;
    uint8_t paused;
    int8_t fadeTarget;
    int8_t percent;
    uint8_t repeatCounter;
    int8_t phase;
    uint8_t cleared;
    uint8_t depth;
    uint8_t historyPos;
    uint16_t length;
    int16_t repeatNode;
    int16_t waitingColumn;
    const uint8_t* marker;
    StateWord current, pending, spare;
    int32_t beatLength;
    int32_t due;
    int32_t endTime;
    int32_t item;
    int32_t lastRequest;
    char file[128];
    char shortName[9];
    HistoryEntry* history;
};

struct Event {
    int16_t column;  // -1 - node for a jump
    int8_t priority;
    uint8_t startAtOnce;
    uint8_t crossFade;
    int32_t claim;   // the claiming track's bit, 0 none
    uint32_t due;
    uint32_t latest;
    uint32_t done;   // 0: empty entry
};

struct Bank {
    int32_t dominant;
    int32_t dominantLength;
    int32_t longAhead;
    int32_t shortAhead;
    int32_t crossFade;
    uint8_t defaultControl;
    int32_t key;
    const uint8_t* data;  // null: free slot
    int32_t size;
    // Where the tables are, as offsets into data, and their counts.
    int32_t nodeCount;
    int32_t rows, sections, columns, transitionCount, groups;
    int32_t matrix, transitions, groupTable, wordTable, soundTable, soundCount;
    Event events[kEvents];
    Track* tracks[kTracks];
};

struct Item {
    int32_t handle = -1;  // sound bank slot or stream handle; -1 free
    int32_t voice = -1;
    int32_t request = -1;
    int32_t sample = -1;
    int32_t fadeTarget = -1;
    uint16_t savedRate = 0;
    uint8_t isBank = 0;
    char name[9] = {};
    void* bankMemory = nullptr;
    int32_t depth = 0;
    SNDPARAMS params = {};
};

struct Engine {
    uint8_t started = 0;
    uint8_t paused = 0;
    std::atomic<int32_t> currentKey{0};
    Bank* currentBank = nullptr;
    int32_t defaultPercent = 100;
    Bank slots[kSlots] = {};
    Item items[kItems];
    void (*eventCallback)(int32_t key, int32_t node) = nullptr;
};
extern Engine gVelto;

// ---- Keys and selection ---------------------------------------------------------
inline bool MatchesBank(uint32_t mask, uint32_t key) {
    return (mask & key & 0x0F000000u) && (mask & key & 0xF0000000u);
}
inline bool MatchesNumber(uint32_t mask, uint32_t key) { return (mask & key & 0x0F000000u) != 0; }
// The first selected track and its bank, or null.
Track* SelectedTrack(int32_t mask, Bank** bank = nullptr);
Bank* BankWithKey(int32_t key);

// Makes the engine busy for the caller's work on banks; false when it was
// busy already. Release frees it.
bool Claim(int32_t key);
inline void Release() {
    gVelto.currentBank = nullptr;
    gVelto.currentKey.store(0);
}
inline void MakeCurrent(Bank& b) {
    gVelto.currentBank = &b;
    gVelto.currentKey.store(b.key);
}

int32_t Now();

// ---- Bank data --------------------------------------------------------------------
// The node record, or null when n is not a node of the bank.
const uint8_t* Node(const Bank& b, int32_t n);
inline int16_t NodeKind(const uint8_t* n) { return int16_t(n[0] | n[1] << 8); }
inline int NodeTrack(const uint8_t* n) { return n[2]; }
inline int NodeSection(const uint8_t* n) { return n[3] & 0x7F; }
inline int NodeBars(const uint8_t* n) { return n[4]; }
inline int NodeBeats(const uint8_t* n) { return n[5]; }
inline int NodeSync(const uint8_t* n) { return n[6]; }
inline int NodeGridStep(const uint8_t* n) { return n[7]; }
inline int NodeGridOffset(const uint8_t* n) { return n[8]; }
inline int NodeRepeats(const uint8_t* n) { return n[9]; }
inline int NodeGroup(const uint8_t* n) { return n[10]; }
inline int NodeBranches(const uint8_t* n) { return n[11]; }
// bars x beats per bar (at least 1).
int32_t NodeBeatCount(const uint8_t* n);
// Sound table entry of a sound node: start and length (ms); false for other nodes.
bool NodeSound(const Bank& b, const uint8_t* n, int32_t* start, int32_t* length);
int32_t NodeLength(const Bank& b, const uint8_t* n);
int32_t NodeBeatLength(const Bank& b, const uint8_t* n);
// The transition for a track row, column and section; {-1, 0, -1} when none.
VELTOTRANSITION Transition(const Bank& b, int32_t row, int32_t column, int32_t section);
// The node's section, or that of the bank's first track with a node, or 0.
int32_t SectionFor(const Bank& b, const Track& t);
int32_t Remap(const Bank& b, int32_t from, int32_t to);
int32_t Branch(Bank& b, int32_t n, int32_t control);
int32_t Navigate(Bank& b, int32_t from, int32_t to, int32_t control);
void RecomputeDominant(Bank& b);
// Checks and lays out bank data; false when it is refused.
bool ParseBank(Bank& b, const uint8_t* data, int32_t size);

// ---- Sound items ------------------------------------------------------------------
int32_t ItemCreate(const char* file, const char* name, const SNDPARAMS* params, int32_t depth, int32_t streamSize,
                   void* memory, int32_t size, void* bankMemory);
void ItemFree(int32_t item);
int32_t ItemPlay(int32_t item, int32_t loops, const char* file, int32_t start, int32_t volume, int32_t phase,
                 int32_t startAtOnce);
int32_t ItemSetVolume(int32_t item, int32_t volume);
int32_t ItemVolume(int32_t item);
void ItemFade(int32_t item, int32_t volume, int32_t milliseconds);
void ItemPause(int32_t item, bool on);
void ItemStop(int32_t item);
int32_t ItemTimeLeft(int32_t item);
int32_t ItemRequestTimeLeft(int32_t item, int32_t request);
bool ItemHasRoom(int32_t item);
// (elapsed, remaining) of the item's current sound; the voice or request, or an error.
int32_t ItemPosition(int32_t item, int32_t* elapsed, int32_t* remaining);
void ItemReleaseLoop(int32_t item, int32_t request, int32_t loops);
Item* ItemAt(int32_t item);

// ---- Tracks -----------------------------------------------------------------------
inline bool IsLong(const Track& t) { return t.length >= kShortTrack; }
inline int32_t TrackVolume(const Track& t) { return t.current.volume * t.percent / 100; }
void SetTrackVolume(Track& t, int32_t percent);
void FadeTrack(Track& t, int32_t volume, int32_t milliseconds);
void PauseTrack(Track& t, bool on);
void StopTrack(Track& t);

// ---- Scheduler --------------------------------------------------------------------
void StartScheduler();
void StopScheduler();
uint32_t TaskTick(int32_t arg, int32_t late);
void SoundTick();
int32_t StartSound(Bank& b, Track& t, int32_t startAtOnce);
void CarryOutPending(Bank& b, int32_t column);
void SettleFades(Bank& b);

}  // namespace velto
