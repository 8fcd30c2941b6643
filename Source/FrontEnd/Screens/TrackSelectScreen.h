// The track selection screen: the track, its direction (forward, backward,
// each optionally mirrored) and the laps, written into the race set-up as the
// player chooses; a direction the player does not own is bought on Next. In a
// tournament Next collects the event's races one by one into a list and Back
// takes the last one off again.
#pragma once
#include <cstdint>

#include "gui/GInterface.h"
#include "gui/GUIStr.h"

class GListBox;
class TrackManager;
struct TrackListEntry;
struct EventProgress;
struct PlayerProfile;

class TrackSelectScreen : public GInterface {
public:
    explicit TrackSelectScreen(void* ignored = nullptr);
    ~TrackSelectScreen() override = default;

    GUI_KIND(TrackSelectScreen, GInterface)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnExit(int code, GUI* target) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void Refresh();
    void FillLaps();
    // The tournament list: a race goes into the first empty row, nothing
    // when the last row is filled; the last filled row is emptied again.
    void AddRace(const GUIStr& trackName, int laps, int track, int direction);
    void RemoveLastRace();
    bool IsRowFilled(int row) const;
    bool IsRaceListFull() const;
    bool InTournament() const { return mEvent != nullptr && mList != nullptr; }

    bool Owns(int track, int direction) const;
    int PriceOf(int track, int direction) const;
    // The track record the screen may read for an index: null for an index
    // the table does not hold.
    const TrackListEntry* Record(int track) const;
    // The index itself when the table holds it, else the first track it holds
    // (0 with none).
    int HeldTrack(int track) const;

    // "12.3 " in kilometres or miles, the decimal point as the language
    // writes it.
    static GUIStr FormatLength(float kilometres, bool metric, int language);
    // "tr09", "tr10".
    static GUIStr PreviewName(int track);
    // The direction's text key.
    static const char* DirectionKey(int direction);

    // Answers the purchase box (2 buys, anything else does not). Tests may
    // replace it; the game's box asks the player.
    using AskFunction = int (*)(const GUIStr& text);
    static AskFunction sAskPurchase;

    int32_t mTrack = -1;
    int32_t mDirection = 0;
    GUIStr mTrackName;
    PlayerProfile* mProfile = nullptr;
    EventProgress* mEvent = nullptr;  // while the tournament list is in use
    uint8_t mPreviewReload = 1;
    TrackManager* mTracks = nullptr;

    GListBox* mList = nullptr;
    GUI* mCost = nullptr;
    GUI* mBank = nullptr;
    GUI* mLock = nullptr;
    GUI* mPreview = nullptr;
    GUI* mTicker = nullptr;
    GUI* mAdvance = nullptr;
    GUIStr mDescription;  // the ticker's text of the last refresh

private:
    GUI* Spin() const;
    GUI* Wheel() const;
    int SelectedLaps() const;
    void Purchase();
    void WriteRaceList();
};

GUI* GUI_CreateTrackSelectScreen(void* parentArgument);

// The screen's named handlers, once.
void RegisterTrackSelectHandlers();
