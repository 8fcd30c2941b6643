// The level's objects, ticked on odd ticks and drawn once per view: the
// characters, the props' bodies, the always-updated nodes and the nodes of
// the grid cells around the players (tick) or the camera (draw).
#include "Source/World/Level/LevelObjects.h"

#include <algorithm>
#include <cstdlib>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"

namespace {

constexpr int kReach = 3;  // the 7 x 7 square around a cell

template <typename Call>
void forEachNode(StaticRefCell* list, Call call) {
    if (!list) return;
    // The next node is taken first: a node may leave the list in its call.
    for (StaticRefNode* n = list->head.mNext; n;) {
        StaticRefNode* next = n->mNext;
        call(n);
        n = next;
    }
}

// A player's car body position (simulation frame, the frame the props file
// themselves in); false without a car or body.
bool carPosition(int player, VECTOR3* out) {
    GameCars* cars = GetGameCars();
    const NewtonBody* body = cars ? cars->GetPlayerCarBody(player) : nullptr;
    if (!NEWTON_isinuse(body)) return false;
    *out = body->position;
    return true;
}

}  // namespace

void LevelObjects_UpdateBodies() {
    // A prop may give its body back in its call; the pool is walked by index.
    for (int i = 0; i <= NEWTON_highestinuse(); ++i) {
        NewtonBody* b = NEWTON_getbody(i);
        if (!NEWTON_isinuse(b) || !b->active || b->objectFlag != 1 || !b->owner) continue;
        static_cast<BoomObject*>(b->owner)->UpdateBody();
    }
}

void LevelObjects_Tick(const VECTOR3* car0, const VECTOR3* car1) {
    if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER)) characters->UpdateActors();
    LevelObjects_UpdateBodies();
    forEachNode(StaticRefs_GetTickList(), [](StaticRefNode* n) { n->Update(); });
    if (car0) {
        int i0, j0, i1, j1;
        StaticRefs_CellOf(car0, &i0, &j0);
        if (car1) {
            StaticRefs_CellOf(car1, &i1, &j1);
        } else {
            i1 = i0;
            j1 = j0;
        }
        // The rectangle over both squares, each cell of either square once.
        for (int i = std::min(i0, i1) - kReach; i <= std::max(i0, i1) + kReach; ++i) {
            for (int j = std::min(j0, j1) - kReach; j <= std::max(j0, j1) + kReach; ++j) {
                const bool inFirst = std::abs(i - i0) <= kReach && std::abs(j - j0) <= kReach;
                const bool inSecond = std::abs(i - i1) <= kReach && std::abs(j - j1) <= kReach;
                if (inFirst || inSecond) forEachNode(StaticRefs_GetCell(i, j), [](StaticRefNode* n) { n->Update(); });
            }
        }
    }
    StaticRefs_Rebucket();
}

void TickLevelObjects() {
    // The game loop's tests see the step here.
    TickTrace::Note("TickLevelObjects");
    VECTOR3 p0, p1;
    const bool one = carPosition(0, &p0);
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const bool two = one && rules && rules->IsTwoPlayer() && carPosition(1, &p1);
    LevelObjects_Tick(one ? &p0 : nullptr, two ? &p1 : nullptr);
}

void LevelObjects_Draw(void* view, void* viewport, const VECTOR3* camera) {
    if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER))
        characters->DrawActors(view, viewport);
    forEachNode(StaticRefs_GetTickList(), [&](StaticRefNode* n) { n->Draw(view, viewport); });
    if (!camera) return;
    int ci, cj;
    StaticRefs_CellOf(camera, &ci, &cj);
    for (int i = ci - kReach; i <= ci + kReach; ++i)
        for (int j = cj - kReach; j <= cj + kReach; ++j)
            forEachNode(StaticRefs_GetCell(i, j), [&](StaticRefNode* n) { n->Draw(view, viewport); });
}

void DrawLevelObjects(void* view, void* viewport, const VECTOR3* cameraPosition) {
    LevelObjects_Draw(view, viewport, cameraPosition);
}
