// The FrontEnd subsystem: drivers, screen stack, menus and broadcasts.
#include "Source/FrontEnd/FrontEnd.h"

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/StubJournal.h"
#include "gui/GContainer.h"
#include "gui/GUIStr.h"

FrontEnd::FrontEnd() = default;
FrontEnd::~FrontEnd() { ClearScreenStack(); }

void FrontEnd::Init() {}
void FrontEnd::DeInit() { DestroyDisplayDrivers(); }

void FrontEnd::CreateDisplayDriver(bool) {}
void FrontEnd::DestroyDisplayDrivers() {}
int FrontEnd::UseRaceDisplayDriver() { return 0; }
void FrontEnd::UseMenuDisplayDriver() {}

int FrontEnd::PushScreen(const GUIStr& instance, const GUIStr& className) {
    return PushScreen(new ScreenEntry(instance, className));
}
int FrontEnd::PushScreen(ScreenEntry* entry) {
    delete entry;
    return 0;
}
void FrontEnd::PopScreen() {}
FrontEnd::ScreenEntry* FrontEnd::GetTopScreen() const { return nullptr; }
void FrontEnd::ClearScreenStack() {}
bool FrontEnd::IsScreenStackEmpty() const { return true; }
uint32_t FrontEnd::GetScreenCount() const { return 0; }

int FrontEnd::ShowLoadScreen() {
    StubJournal::Note("FrontEnd::ShowLoadScreen");
    if (gSystemManager) gSystemManager->PostInitAll();
    if (GameRules* rules = GetGameRules()) {
        rules->SetDriverProfile(0, PlayerProfile());
        BuildPlayerControlMap();
    }
    return kStateMenus;
}

int FrontEnd::ShowTitleScreen() {
    StubJournal::Note("FrontEnd::ShowTitleScreen");
    return kStateMenus;
}

int FrontEnd::RunMenus(int) {
    StubJournal::Note("FrontEnd::RunMenus");
    if (GameRules* rules = GetGameRules()) {
        rules->mGameMode = 4;
        rules->mCopsOn = 0;
        if (!OptionSet(OPT_aicars)) rules->mAIRacers = 3;
        rules->mTotalEntries = rules->mHumanPlayers + rules->mAIRacers;
        rules->mTrafficLevel = 3;
        rules->mLaps = 3;
    }
    return mStubMenuState;
}

int FrontEnd::RunScreens(const GUIStr&, const GUIStr&) { return kFlowCannotRun; }

int FrontEnd::ShowFeatureList() {
    StubJournal::Note("FrontEnd::ShowFeatureList");
    return kFlowAccept;
}

void FrontEnd::AddChyron(GUI*) {}
void FrontEnd::ExitCurrentInterface() {}

int FrontEnd::BroadcastGameEvent(int setting, int count, const int32_t* values) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameEvent(setting, count, values);
    return 0;
}
int FrontEnd::BroadcastGameText(int setting, const char* listName) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameText(setting, listName);
    return 0;
}
int FrontEnd::BroadcastGameFlag(int setting, int flag) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameFlag(setting, flag);
    return 0;
}
int FrontEnd::BroadcastGameValue(int setting, int value) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameValue(setting, value);
    return 0;
}

void FormatInteger(int value, GUIStr& out) { out.FormatA("%d", value); }

bool CarSelectScreen::IsCarSpecial(int) { return false; }

int32_t GraphicsScreen::gScreenModeIndex = 0;
int32_t GraphicsScreen::gColourDepth = 0;
