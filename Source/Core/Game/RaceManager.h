// The subsystem that owns the race object of the current race and its clone,
// the copy the result screens read after the race has ended.
#pragma once
#include <cstdint>

#include "Source/Core/Game/Race.h"
#include "Source/Core/Subsystem.h"

class RaceManager : public Subsystem {
public:
    static constexpr int kValueCount = 16;

    RaceManager();
    ~RaceManager() override;

    void Init() override {}
    void DeInit() override {}
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    // Before the level loads: makes the race when there is none, sets its
    // grid up (again) and keeps the first clone.
    void CreateRace();
    void StartRace();
    void EndRace();
    void AfterLevelDeInit();
    void ReplaceClone(const Race* race);
    void EnsureClone(const Race* race);

    RacerEntry* GetRacerEntry(int racer);
    int GetRacerLap(int racer) const;
    int GetRacerPosition(int racer) const;
    int GetRacerBestLap(int racer) const;
    int GetRacerLapTime(int racer, int lap) const;

    // Game-wide integers; indexes outside the table read 0 and are ignored.
    void SetValue(int index, int value);
    int GetValue(int index) const;

    Race* GetRace() const { return mRace; }
    Race* GetClone() const { return mClone; }

    Race* mRace = nullptr;
    Race* mClone = nullptr;

private:
    int32_t mValues[kValueCount];
};
