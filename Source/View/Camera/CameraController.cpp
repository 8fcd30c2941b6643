/*
 * Runs a camera's behaviours over its view and keeps an array of cameras split into an active
 * front part and an idle rest, with mActiveCount marking the border. Activate and Deactivate move
 * a controller across that border by a swap. Push and Pop look a camera up by type and hand over
 * to these two, and Remove deactivates before it closes the gap. Controllers delete their
 * behaviours, while the array frees just its table of pointers.
 */
#include "Source/View/Camera/CameraController.h"

#include "Source/Core/GameClock.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "nixa/print.h"

// The type is kept twice: FindController compares the controller's own, while the director's
// checks for the matrix and jump cameras read the view's.
CameraController::CameraController(int cameraType) : type(cameraType) { view.type = cameraType; }

CameraController::~CameraController() {
    for (CameraBehavior*& b : behaviors) {
        delete b;
        b = nullptr;
    }
}

// All slots get the same view, so a later one works on what an earlier one wrote.
void CameraController::Update() {
    for (CameraBehavior* b : behaviors)
        if (b) b->Update(&view);
}

void CameraController::ResetBehaviors() {
    for (CameraBehavior* b : behaviors)
        if (b) b->Reset(&view);
}

// Activate skips a camera that is already active and Deactivate one that is not, so suspend and
// resume alternate.
void MatrixCameraController::OnActivate() {
    SuspendSimulation();
    if (GameSound* audio = GetGameSound()) audio->PauseAll();
}

void MatrixCameraController::OnDeactivate() { ResumeSimulation(true); }

void MatrixCameraController::Update() {
    // The simulation tick runs the sound update; while this camera holds the
    // simulation the camera runs it instead, so it runs once per update.
    if (SimulationPaused.load())
        if (GameSound* audio = GetGameSound()) audio->Update();
    CameraController::Update();
}

CameraControllerArray::CameraControllerArray(int capacity) { Init(capacity); }

CameraControllerArray::~CameraControllerArray() {
    GameFree(mControllers);
    mControllers = nullptr;
}

void CameraControllerArray::Init(int capacity) {
    if (mControllers || capacity <= 0) return;
    mControllers = new ("camera controller array", CLASS_LEVEL) CameraController*[size_t(capacity)];
    if (!mControllers) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: no memory for %d camera places\n", capacity);
        return;
    }
    for (int i = 0; i < capacity; ++i) mControllers[i] = nullptr;
    // Set last, so after a failed allocation the capacity stays 0 and Add refuses every
    // controller.
    mCapacity = capacity;
}

bool CameraControllerArray::Add(CameraController* controller) {
    if (!controller) return false;
    if (mCount >= mCapacity) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: no place for camera type %d (all %d places taken)\n",
                     int(controller->type), int(mCapacity));
        return false;
    }
    mControllers[mCount++] = controller;
    return true;
}

int CameraControllerArray::indexOf(const CameraController* controller) const {
    for (int i = 0; i < mCount; ++i)
        if (mControllers[i] == controller) return i;
    return -1;
}

void CameraControllerArray::swap(int a, int b) {
    CameraController* t = mControllers[a];
    mControllers[a] = mControllers[b];
    mControllers[b] = t;
}

bool CameraControllerArray::IsActive(const CameraController* controller) const {
    const int i = indexOf(controller);
    return i >= 0 && i < mActiveCount;
}

CameraController* CameraControllerArray::FindController(int type) const {
    for (int i = 0; i < mCount; ++i)
        if (mControllers[i] && mControllers[i]->type == type) return mControllers[i];
    return nullptr;
}

void CameraControllerArray::Activate(CameraController* controller) {
    const int i = indexOf(controller);
    if (i < 0 || i < mActiveCount) return;
    controller->OnActivate();
    // The camera takes the first idle place: with A B active and C D idle, activating D gives A B
    // D C.
    swap(i, mActiveCount);
    controller->ResetBehaviors();
    ++mActiveCount;
}

void CameraControllerArray::Deactivate(CameraController* controller) {
    const int i = indexOf(controller);
    if (i < 0 || i >= mActiveCount) return;
    controller->OnDeactivate();
    // The count drops first so that it names the last active place: with A B C active,
    // deactivating A swaps 0 and 2 and leaves C B active.
    --mActiveCount;
    swap(i, mActiveCount);
}

bool CameraControllerArray::Push(int type) {
    CameraController* c = FindController(type);
    if (!c) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: no camera of type %d to show\n", type);
        return false;
    }
    Activate(c);
    return true;
}

void CameraControllerArray::Pop(int type) {
    if (CameraController* c = FindController(type)) Deactivate(c);
}

void CameraControllerArray::DeactivateAll() {
    while (mActiveCount > 0) Deactivate(mControllers[0]);
}

bool CameraControllerArray::Remove(CameraController* controller) {
    const int i = indexOf(controller);
    if (i < 0) return false;
    // An active camera leaves the active part first, so the counts stay true.
    if (i < mActiveCount) Deactivate(controller);
    // Deactivate may have moved the controller, so its index is looked up again. It is idle now,
    // so closing the gap shifts idle cameras only and mActiveCount stays right.
    const int at = indexOf(controller);
    for (int k = at; k + 1 < mCount; ++k) mControllers[k] = mControllers[k + 1];
    mControllers[--mCount] = nullptr;
    return true;
}

CameraController* CameraControllerArray::RemoveByType(int type) {
    CameraController* c = FindController(type);
    if (c) Remove(c);
    return c;
}

void CameraControllerArray::UpdateActive() {
    for (int i = 0; i < mActiveCount; ++i) mControllers[i]->Update();
}
