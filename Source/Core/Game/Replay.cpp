#include "Source/Core/Game/Replay.h"

#include <cstdint>
#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Track/Track.h"

namespace {
const char kDefaultName[] = "replay.qrz";

bool ValidPlayer(int player) { return player == 0 || player == 1; }

// The player 1 car's rigid body, null when there is no car or no body.
RigidBody* PlayerOneBody() {
    CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    QVVehicle* car = cars ? cars->GetCar(0) : nullptr;
    return car ? car->GetRigidBody() : nullptr;
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Flags and the steering/throttle/brake word, without the replay's bytes.
void CopyControls(ControlInput* to, const ControlInput& from) {
    to->mFlags = from.mFlags;
    to->mSteering = from.mSteering;
    to->mThrottle = from.mThrottle;
    to->mBrake = from.mBrake;
    to->mSpare = from.mSpare;
}
}  // namespace

Replay* GetReplay() { return GetSubsystem<Replay>(SLOT_REPLAY); }

Replay::Replay() { ResetName(); }

Replay::~Replay() { DeInit(); }

void Replay::Init() {
    if (mBuffer) return;
    mBuffer = new ("replay buffer", CLASS_REPLAY) ControlInput[kEntries];
    // The constructor clears the control bytes; clear the rest too so no
    // entry is ever read uninitialised.
    if (mBuffer) memset(static_cast<void*>(mBuffer), 0, sizeof(ControlInput) * kEntries);
}

void Replay::DeInit() {
    GameFree(mBuffer);
    mBuffer = nullptr;
}

void Replay::LevelInit() { ResetPositions(); }

void Replay::LevelDeInit() { DebugPrintf("replay: start level deinit\n"); }

void Replay::LevelReset() {
    mPosition = 0;
    mCount = 0;
    ResetName();
    mLoop = 0;
    GameRules* rules = GetGameRules();
    if (rules && rules->mReplayPlayback) {
        if (mBuffer) {
            Capture(0, mBuffer[0]);
            Capture(1, mBuffer[1]);
        }
    } else {
        // A live race starts a new record.
        mFull = false;
        mMissingTicks = 0;
    }
}

void Replay::RecordTick(int player, const ControlInput& input) {
    if (!mBuffer) return;
    if (mFull) {
        // Keep what is playable, count what is lost.
        if (mMissingTicks < INT32_MAX) ++mMissingTicks;
        return;
    }
    ++mCount;
    if (mPosition < kEntries) {
        ControlInput& entry = mBuffer[mPosition];
        CopyControls(&entry, input);
        Track* track = GetSubsystem<Track>(SLOT_TRACK);
        uint8_t byte = 0;
        bool flag = false;
        if (track && ValidPlayer(player)) {
            byte = uint8_t(track->GetCurrentCompartment(player));
            flag = track->IsForward(player);
        }
        entry.mTrackByte = byte;
        entry.mFlags = (entry.mFlags & ~ControlFlags::kTrackFlag) | (flag ? ControlFlags::kTrackFlag : 0u);
        const RigidBody* body = PlayerOneBody();
        entry.mCheck = body ? FloatBits(body->mCheckValue) : 0u;
        ++mPosition;
    }
    if (mPosition >= kEntries) {
        mPlaybackEnd = mCount;
        if (mLoop) {
            mPosition = 0;
        } else {
            // Overwriting the last entry would replay the race wrongly; stop
            // here with every recorded tick intact.
            mFull = true;
        }
    }
}

bool Replay::PlaybackTick(int player, ControlInput* out) {
    if (!mBuffer || !out || mCount >= mPlaybackEnd || mPosition < 0 || mPosition >= kEntries) return false;
    const ControlInput& entry = mBuffer[mPosition];
    const RigidBody* body = PlayerOneBody();
    if (body && FloatBits(body->mCheckValue) != entry.mCheck) return false;  // diverged

    CopyControls(out, entry);
    ++mCount;
    ++mPosition;
    if (mPosition >= kEntries) {
        // Without looping this was the last entry: it is still delivered and
        // the next call ends the playback.
        if (!mLoop) return true;
        mPosition = 0;
    }
    if (mCount < mPlaybackEnd) Capture(player, mBuffer[mPosition]);
    return true;
}

void Replay::Capture(int player, const ControlInput& entry) {
    if (!ValidPlayer(player)) return;
    mTrackByte[player] = entry.mTrackByte;
    mTrackFlag[player] = uint8_t(entry.mFlags & ControlFlags::kTrackFlag);
}

void Replay::GetPlaybackTrackState(int player, uint8_t* byte, bool* flag) const {
    if (byte) *byte = GetCapturedByte(player);
    if (flag) *flag = GetCapturedFlag(player);
}

void Replay::ResetPositions() {
    mPosition = 0;
    mCount = 0;
    // Back at the first entry a full record no longer blocks recording.
    mFull = false;
    mMissingTicks = 0;
}

bool Replay::GetLastRecorded(ControlInput* out) const {
    if (!mBuffer || !out || mCount <= 0) return false;
    int last = mPosition > 0 ? mPosition - 1 : kEntries - 1;
    *out = mBuffer[last];
    return true;
}

bool Replay::GetCapturedFlag(int player) const { return ValidPlayer(player) && mTrackFlag[player] != 0; }

uint8_t Replay::GetCapturedByte(int player) const { return ValidPlayer(player) ? mTrackByte[player] : 0; }

void Replay::SetName(const char* name) {
    if (!name) return;
    strncpy(mName, name, kNameSize - 1);
    mName[kNameSize - 1] = 0;
}

void Replay::ResetName() {
    memcpy(mName, kDefaultName, sizeof kDefaultName);
    memset(mName + sizeof kDefaultName, 0, kNameSize - sizeof kDefaultName);
}

void Replay::ClearName() { ResetName(); }

void Replay::ClearPlaybackEndIfLooping() {
    if (mLoop) mPlaybackEnd = 0;
}
