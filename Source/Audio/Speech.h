// The speech subsystem: the event file, the speech directory archive and the
// banks it registers with the phrase engine, the speech stream that plays the
// segments the engine picks, and the game's rules for what is said: the
// police radio in pursuits, the front end's and the race's commentary.
//
// Every request is one event of bank 0, group 0 with its value words, queued
// through the phrase engine's request hook and played at once on channel 0.
// Speech draws its chances from the audio's own generator, never from the
// simulation's.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Source/Core/GameSound.h"
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

namespace AI {
class Pursuit;
}

constexpr int kSpeechBankSlots = 450;
constexpr int kSpeechPathLength = 80;
constexpr int kSpeechItemLimit = 22;

// One registered bank.
struct SpeechBankSlot {
    int32_t handle;                  // the phrase engine's, -1 empty
    char path[kSpeechPathLength];    // the bank archive on disk
    uint8_t* header;                 // inside the directory archive
    int32_t reserved;
    int32_t dataOffset;              // of the bank's ".dat" in its archive, -1 absent
};

// Unit words, shuffled at every level start (order kept across races).
extern int32_t gUnitWordsA[6];
extern int32_t gUnitWordsB[6];
extern int32_t gUnitCallSigns[4];

class Speech : public Subsystem, public GameRadio {
public:
    Speech();
    ~Speech() override;
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;
    void FrontEndInit() override;
    void FrontEndDeInit() override;
    void PostInit() override;

    // ---- the police radio
    void PlayEvent(int type, int unit, int flags, int offence, int speed, int extra, int location) override;
    // The id of the first speech location of the level around the position; -1 none.
    int FindLocation(const VECTOR3* position) override;
    // Chooses the unit speaking for a pursuit (second: player 1's).
    void PickVariant(bool second, int key) override;
    // 0 or 1 when the pursuit's speeder is local player 0's or 1's car; -1 otherwise.
    int GetPursuitPlayer(const AI::Pursuit* pursuit) override;
    void ReportPursuitStatus(const AI::Pursuit* pursuit) override;
    void ReportSuspectSpeed(const AI::Pursuit* pursuit) override;

    // ---- commentary
    void PlayCarChosen(int choice);
    void PlayTrackChosen(int track);
    void PlayLapPhrase(int kind);
    void AnnounceRaceResult(int place1, int place2);
    void PlayResultsPhrase(int who);

    // Queues the event with its value words through the phrase engine's
    // request hook and plays it at once (nothing before the engine starts).
    void Say(int event, std::initializer_list<int32_t> values) override;

    // ---- the stream
    void Stop();
    // Stores and returns the speech stream's current-item word; 0 when off.
    int32_t UpdateStreamState();
    bool IsStreamPlaying() const { return mStreamState > 0; }
    // The phrase engine's segment: queued on the stream from the slot's archive.
    int32_t QueueSegment(int32_t handle, int32_t offset);
    bool OpenStream();
    void CloseStream();
    void Shutdown();
    static void ClearBankSlots();
    void ReleaseBankSlots();

    // ---- loading
    void LoadBanks();
    void LoadBank(const char* bank, int slot, const char* archive, const char* folder);

    // ---- words
    static int32_t SpeedBandWord(int32_t mph);
    static int32_t TrackWord(int track);
    static int32_t CarChoiceWord(int choice);
    static bool OffenceHasVariants(int32_t offence);
    static int32_t LevelWord(int level, bool flag);
    static int32_t GridWord(int row, int column);

    // Fields in order (the state the radio shares with the pursuits, from
    // the unit words to the refused calls, is GameRadio's).
    uint8_t* mDirArchive = nullptr;
    void** mBankTable = nullptr;
    void* mStreamMemory = nullptr;
    int32_t mStream = -1;
    int32_t mEnabled = 0;
    int32_t mStreamState = 0;
    int32_t mItemLimit = 0;
    int32_t mSpeedReportStart = 0, mSpeedReportDelay = 0;
    int32_t mStatusReportStart = 0, mStatusReportDelay = 0;
    uint8_t mOpeningReported = 0;
    uint8_t mSlowReported = 0;
    int32_t mAlternation = 0;
    int32_t mLastReported = 0;
    int32_t mUnitKey = -1;
    int32_t mLastUnit = -1, mLastUnitFrame = 0;
    uint8_t mSpeedCalled = 0;

    // What the radio and the commentary were asked last (debug display, and
    // the callers' tests), counted whether or not speech is on.
    int mEventCount = 0;
    int mLastEvent = -1;
    int mLastEventUnit = -1;
    int mLastEventLocation = -1;
    int mAnnounceCount = 0;
    int mAnnouncedPlaces[2] = {0, 0};
    int mLapPhraseCount = 0;
    int mLastLapPhrase = -1;

    static SpeechBankSlot sBankSlots[kSpeechBankSlots];
    int32_t mEventFileSize = 0;
    int32_t mDirArchiveSize = 0;
    void* mEventFile = nullptr;

private:
    void resetRaceState();
    void shuffleUnits();
    void freeStream();
    // The bank's recorded data in its archive: missing, empty or cut short
    // is said once naming the archive, and what is damaged is not streamed.
    static void checkBankData(SpeechBankSlot& s, const char* member, const char* bank, int32_t memberSize,
                              uint32_t headerSize);
    void pre();
    void post();
    void tail(int n, int na);
    int pickFreeUnit(int fallback) const;
    void speedReport(int nb, int cs, int speed, int na);
    static int frame();

    // A radio call, step by step, and its scripts.
    struct RadioCall;
    void noteRadioCall(int type, int unit, int location);
    static int spokenOffence(int offence);
    int repeatVariant(int unit);
    static int spokenLocation(int location, int32_t sign);
    void runRadioScript(const RadioCall& call);
    void sayBetweenClicks(int event, std::initializer_list<int32_t> values);
    void sayPursuitStarted(const RadioCall& call);
    void sayCopJoined(const RadioCall& call);
    void sayPursuitAnnounced(const RadioCall& call);
    void sayFastSuspect(const RadioCall& call);
    void sayOffence(const RadioCall& call);
    void sayRoadblockSetUp(const RadioCall& call);
    void sayCaught(const RadioCall& call);
    void sayArrest(const RadioCall& call);
    void sayStatus(const RadioCall& call);
    void sayPlaceOrSpeed(const RadioCall& call);
    void sayStatusByAnotherUnit(const RadioCall& call);
    void sayBackupCalled(const RadioCall& call);
};

// The phrase engine's stream callback: the slot-20 subsystem's QueueSegment.
struct SPEECHSEGMENT;
void SpeechStreamCallback(const SPEECHSEGMENT* segment);
