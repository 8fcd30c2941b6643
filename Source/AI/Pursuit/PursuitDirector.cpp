// The pursuit director (see PursuitDirector.h).
#include "Source/AI/Pursuit/PursuitDirector.h"

#include "Source/AI/AISystem.h"
#include "Source/Core/SystemManager.h"

namespace AI {

PursuitDirector* GetPursuitDirector() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? ai->GetPursuitDirector() : nullptr;
}

PursuitDirector::PursuitDirector() {
    for (Pursuit& p : mPursuits) p.SetDirector(this);
}
PursuitDirector::~PursuitDirector() = default;

void PursuitDirector::LoadChaseDefs() {}
void PursuitDirector::LevelInit() {}
void PursuitDirector::LevelInitStrips() {}
void PursuitDirector::LevelReset() {}
void PursuitDirector::LevelDeInit() {}
void PursuitDirector::Update() {}
bool PursuitDirector::AddPatrolCop(AICop* cop) { return cop && false; }
bool PursuitDirector::AddRoadblockCop(AICop* cop) { return cop && false; }
Pursuit* PursuitDirector::StartPursuit(Entity* cop, Entity* speeder, bool announce) {
    (void)cop, (void)speeder, (void)announce;
    return nullptr;
}
bool PursuitDirector::AssignBackupCop(Pursuit* pursuit, int mode) { return pursuit && mode && false; }
bool PursuitDirector::ReleaseSpawnLocation(AICop* cop) { return cop && false; }
void PursuitDirector::ReleaseRoadblockLocation(Pursuit* pursuit) { (void)pursuit; }
bool PursuitDirector::ReassignCop(AICop* cop) { return cop && false; }
bool PursuitDirector::SendToSpeedTrap(AICop* cop) { return cop && false; }
void PursuitDirector::PlaceCopsBehind(Pursuit* pursuit, int first, int end) { (void)pursuit, (void)first, (void)end; }
void PursuitDirector::EndAndFree(Pursuit* pursuit) { (void)pursuit; }
void PursuitDirector::EndAllPursuits() {}
void PursuitDirector::EscapeAll() {}
void PursuitDirector::ClearPursuitStatus() {
    for (Pursuit& p : mPursuits) p.mStatus = 0;
}
void PursuitDirector::SkipArrestSequence() {}
int PursuitDirector::FreeRoadblockCopCount() const { return 0; }
int PursuitDirector::ChooseLevel(const Entity* speeder) const { return speeder ? 1 : 0; }
void PursuitDirector::ChooseOpening(Pursuit* pursuit, Entity* cop) { (void)pursuit, (void)cop; }
bool PursuitDirector::IsRoadblockPossible(const Pursuit* pursuit) const { return pursuit && false; }
void PursuitDirector::UpdateRunning(Pursuit* pursuit) { (void)pursuit; }
void PursuitDirector::UpdateBusted(Pursuit* pursuit, int index) { (void)pursuit, (void)index; }
int PursuitDirector::ChooseArrestSpot() const { return -1; }
bool PursuitDirector::SetUpRoadblock(Pursuit* pursuit) { return pursuit && false; }
void PursuitDirector::CheckRoadblockPassed(Pursuit* pursuit) { (void)pursuit; }
void PursuitDirector::UpdateHelicopter(Pursuit* pursuit) { (void)pursuit; }
void PursuitDirector::OnArrestSceneEnd(void* data) { (void)data; }
void PursuitDirector::deactivate(AICop* cop) { (void)cop; }
AICop* PursuitDirector::firstIdlePatrolCop() const { return nullptr; }
AICop* PursuitDirector::firstIdleRoadblockCop() const { return nullptr; }
void PursuitDirector::resetRecords() {}

}  // namespace AI
