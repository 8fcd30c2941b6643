/*
 * Creates, resets and deletes the camera directors in the global gCameraDirectors array. LevelInit
 * makes a director per view, LevelReset then gives those present their car, and the menus use slot
 * 0 alone. Old directors go before new ones are stored, so a slot is not overwritten while it
 * still owns one.
 */
#include "Source/View/Camera/CameraSystem.h"

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/View/Camera/CameraDirector.h"

namespace {

int viewCount() {
    // Without game rules one view is assumed. A setting of 4 gives 2, the number of director
    // slots.
    const GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int views = rules ? rules->GetSetting(kSettingHumanPlayers) : 1;
    return views < 0 ? 0 : (views > 2 ? 2 : views);
}

void destroyDirector(int view) {
    if (VQCameraDirector* d = gCameraDirectors[view]) {
        d->DestroyCameras();
        delete d;
    }
    gCameraDirectors[view] = nullptr;
}

}  // namespace

void CameraSystem::LevelInit() {
    // A director left from an earlier level (or the menus) goes first.
    for (int view = 0; view < 2; ++view) destroyDirector(view);
    for (int view = 0; view < viewCount(); ++view) {
        VQCameraDirector* d = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(view);
        gCameraDirectors[view] = d;
        if (d) d->BuildCameras();
    }
}

void CameraSystem::LevelReset() {
    for (int view = 0; view < viewCount(); ++view) {
        VQCameraDirector* d = gCameraDirectors[view];
        if (!d) continue;
        d->ResetCameras();
        d->ChooseFollowedCar(view);
        d->SetTarget(nullptr);
    }
}

void CameraSystem::LevelDeInit() {
    // Clears both slots, not viewCount() of them, so a changed player setting leaves none behind.
    for (int view = 0; view < 2; ++view) destroyDirector(view);
}

void CameraSystem::FrontEndInit() {
    destroyDirector(0);
    VQCameraDirector* d = new ("VQCameraDirector", CLASS_LEVEL) VQCameraDirector(0);
    gCameraDirectors[0] = d;
    if (d) d->BuildFrontEndCamera();
}

void CameraSystem::FrontEndDeInit() { destroyDirector(0); }
