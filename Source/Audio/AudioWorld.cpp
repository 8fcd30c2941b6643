// The sound update of a simulation tick: the listener of each local player,
// the own car (engine, rumble, bumps, skids and scrapes, siren, horn), the
// four nearest AI cars, the helicopter, the looping world emitters, and the
// keep-alive pass that stops every loop nobody asked for. Also the listener
// geometry (distance, azimuth, Doppler) and the siren table.
#include <algorithm>
#include <cmath>

#include "Source/AI/Entity.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/TickTrace.h"

namespace audio {

// Turns positions, speeds and car state into volumes, bends and azimuths for the sound channels.
// Between updates the world hands in nearby cars, the helicopter and emitter requests, which
// Audio::Update plays for each local player and then clears. The listener is placed first, since
// distance, azimuth and Doppler are measured from it. A managed loop has to be played and marked
// with KeepChannel in the same pass, or the end of the update stops it. The functions share
// gWorld, which holds the records, sirens and ramps that live from one update to the next.
World gWorld;

namespace {

constexpr float kMph = 2.23699f;
// Added to the engine level by record index, so that four cars at the same revs do not sound
// alike.
constexpr int32_t kLevelOffset[kNearbyRecords] = {-5, 0, 5, 10};

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// In a listener's orientation row 0 points sideways and row 2 forward, as AzimuthTo uses them.
VECTOR3 row(const MATRIX3& m, int r) { return {m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }

int32_t roundDistance(float d) {
    // The negated test also catches a distance that is not a number, so the result lies within
    // 0..kFarDistance.
    if (!(d >= 0.0f) || d > float(kFarDistance)) return kFarDistance;
    return int32_t(std::lround(d));
}

// Stops at the target instead of passing it: 10 toward 12 in steps of 4 gives 12.
int32_t moveToward(int32_t value, int32_t target, int32_t step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

// The factor scales a bend: 65536 leaves it.
int32_t bendBy(int32_t bend, int32_t doppler) { return int32_t(int64_t(bend) * doppler / 65536); }

// Positive when the car points away from the listener.
int32_t facingOf(const NewtonBody& body, const VECTOR3& listener, int32_t d) {
    // The division below needs a distance other than 0; a car at the listener faces neither way.
    if (d == 0) return 0;
    const VECTOR3 to = sub(body.position, listener);
    // Dividing by the distance leaves the cosine of the angle in 16.16: a car pointing straight
    // away gives about 65536 and one pointing at the listener about -65536.
    const int64_t f = std::llround(double(dot(to, row(body.orientation, 2))) * 65536.0);
    return int32_t(f / d);
}

// These are squared distances, so 625 reaches 25 units. Both layers carry further in a replay.
int32_t closeRadiusSquared(bool layerA) {
    if (layerA) return ReplayPlayback() ? 1250 : 703;
    return ReplayPlayback() ? 625 : 351;
}

// The durations go back to the shortest that StartSiren draws.
void resetSiren(Siren& s) {
    s.on = false;
    s.state = 0;
    s.duration[0] = 240;
    s.duration[1] = 120;
    s.patch = 0;
    s.counter = 0;
    s.limit = 0;
}

// The own siren has channel 2; the others sit from 78 up by record index.
int32_t sirenChannel(int entry) { return entry == kOwnSiren ? 2 : 78 + entry; }

}  // namespace

// Squared radii: 75 units in play and 100 in a replay.
int32_t AudibleRadiusSquared() { return ReplayPlayback() ? 10000 : 5625; }

// Falls in a straight line over the squared distance, so it stays loud near the listener. At 45
// units in play, (5625 - 2025) * 127 / 5625 gives 81 of 127. The product is taken in 64 bits.
int32_t DistanceVolume(int32_t distanceSquared, int32_t scale) {
    const int32_t r2 = AudibleRadiusSquared();
    if (distanceSquared >= r2) return 0;
    return int32_t(int64_t(r2 - distanceSquared) * scale / r2);
}

// With two local players the direction is given up and each player's sounds are pinned to one
// side, a quarter turn either way.
int32_t SideAzimuth(int player, int32_t azimuth) {
    if (LocalPlayers() != 2) return azimuth;
    return player == 0 ? 0xC000 : 0x3FFF;
}

int32_t CameraTypeOf(int player) {
    VQCameraDirector* d = (player >= 0 && player < 2) ? gCameraDirectors[player] : nullptr;
    return d ? d->GetCameraType() : -1;
}

bool CarSirenOn(const QVVehicle& car) { return car.mSiren != 0; }

int32_t CarZone(const QVVehicle& car) { return car.mBody ? car.mBody->zone : 0; }

// Forgets the state without stopping a channel. The previous car, siren and ramp values must not
// reach the next session, or a record would go on from an old level.
void ResetWorldState() {
    for (PlayerSound& p : gWorld.players) {
        p.car = nullptr;
        p.listener = {0, 0, 0};
        p.orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        p.listenerVelocity = {0, 0, 0};
        p.cameraMute = false;
        p.horn = false;
        p.heliPosition = p.heliVelocity = {0, 0, 0};
        // kFarDistance stands for no helicopter, as UpdateHelicopter skips it.
        p.heliDistance = kFarDistance;
        p.nearbyCount = 0;
        for (NearbyRecord& r : p.records) r = NearbyRecord{nullptr, 0, 0, 0, -1, false, 0};
        p.recordCount = 0;
        p.requestCount = 0;
        p.nearestCount = 0;
        for (EmitterSlot& s : p.slots) s = EmitterSlot{-1, 0, {0, 0, 0}};
        for (Siren& s : p.sirens) resetSiren(s);
        p.wind = Wind{0, 0, 0, 0, 0};
    }
    // The loop above gave the records index 0. Each needs its own, because the channels of a
    // nearby car are counted from it.
    for (int i = 0; i < kNearbyRecords; ++i) gWorld.players[0].records[i].index = gWorld.players[1].records[i].index = i;
    gWorld.rumbleRamp = 0;
    gWorld.rumbleRising = true;
    gWorld.bumpCounter = 0;
    gWorld.layerRamp[0] = gWorld.layerRamp[1] = 0;
    gWorld.lastNearbyCount = 0;
    gWorld.lastListener = {0, 0, 0};
    gWorld.sirensSuspended = false;
    for (DelayedSound& d : gWorld.delayed) d.patch = -1;
    gWorld.delayedCount = 0;
}

}  // namespace audio

using namespace audio;

// ---------------------------------------------------------------- geometry

int32_t Audio::DistanceTo(int32_t player, const VECTOR3* point) {
    // A missing point or player counts as far away, which callers treat as out of earshot.
    if (!point || player < 0 || player >= kAudioLocalPlayers) return kFarDistance;
    const VECTOR3 d = sub(*point, gWorld.players[player].listener);
    return roundDistance(std::sqrt(dot(d, d)));
}

// Projects the offset on the listener's forward and side axes and takes the angle between them, 0
// being straight ahead.
int32_t Audio::AzimuthTo(int32_t player, const VECTOR3* point) {
    if (!point || player < 0 || player >= kAudioLocalPlayers) return 0;
    const PlayerSound& p = gWorld.players[player];
    const VECTOR3 d = sub(*point, p.listener);
    // Far points would overflow the 16.16 products: keep them in range.
    auto fixed = [](float v) {
        const double f = std::clamp(double(v) * 65536.0, -2147483520.0, 2147483520.0);
        return int32_t(std::llround(f));
    };
    const int32_t forward = fixed(dot(d, row(p.orientation, 2)));
    int32_t side = fixed(dot(d, row(p.orientation, 0)));
    const int32_t variant = Setting(kSettingTrackVariant);
    // These two variants negate the side, which swaps left and right.
    if (variant == 2 || variant == 3) side = -side;
    // The angle has 1024 steps to a turn, and the shift makes it 65536: a quarter turn of 256
    // steps becomes 0x4000. The mask brings negative angles into range.
    return (MATH_iatan2(side >> 8, forward >> 8) & 0x3FF) << 6;
}

// Gives the bend factor in 16.16, where 65536 is no change. A source moving away at 55 with a
// still listener gives 220 / 275 = 0.8, or 52429. Null points give no change, and a null velocity
// counts as standing still.
int32_t Audio::DopplerFactor(const VECTOR3* source, const VECTOR3* sourceVelocity, const VECTOR3* listener,
                             const VECTOR3* listenerVelocity) {
    if (!source || !listener) return 65536;
    VECTOR3 u = sub(*source, *listener);
    const float length = std::sqrt(dot(u, u));
    // A source exactly at the listener has no direction; the zero vector then leaves the pitch
    // unchanged.
    if (length > 0.0f) u = {u.x / length, u.y / length, u.z / length};
    else u = {0, 0, 0};
    float s = 0.0f;
    if (sourceVelocity) s = dot(u, *sourceVelocity);
    // Only the listener's share is limited to 30 either way; the source's counts in full.
    if (listenerVelocity) s -= std::clamp(dot(u, *listenerVelocity), -30.0f, 30.0f);
    const float below = s + 220.0f;
    if (below == 0.0f) return 0x20000;
    const float f = 220.0f / below;
    // Written negated so that a value that is not a number also ends here.
    if (!(f >= 0.0f)) return 0;
    if (f > 2.0f) return 0x20000;
    return int32_t(std::lround(f * 65536.0f));
}

void Audio::PlayAttenuated(int32_t channel, int32_t patch, int32_t bend, int32_t doppler, int32_t distanceSquared,
                           int32_t azimuth, int32_t audibleSquared, int32_t maxVolume, int32_t minVolume,
                           int32_t fullVolume) {
    // The volume runs from minVolume at the edge of the radius to maxVolume at the source: from 20
    // to 100, half the squared radius gives 60. A result of 0 or less inside the radius neither
    // plays nor stops the channel.
    if (distanceSquared < audibleSquared && audibleSquared > 0) {
        int32_t v = minVolume + int32_t(int64_t(audibleSquared - distanceSquared) * (maxVolume - minVolume) / audibleSquared);
        v = std::min(v, 127);
        if (v > 0) PlaySample(channel, patch, bendBy(bend, doppler), v, azimuth, fullVolume);
        return;
    }
    // Beyond the radius only managed channels are stopped; a sound on a higher channel is left to
    // finish.
    if ((channel & 0xFF) < kAudioManagedChannels) StopChannel(channel);
}

// ---------------------------------------------------------------- skids and scrapes

namespace audio {

// For class 18, bits above the low byte of the type select a second set of patches: type 29 gives
// 45, while 256 + 29 gives 109. Types not listed fall back to a patch of their class, and unlisted
// classes to 42.
int32_t ScrapePatch(int32_t surfaceClass, int32_t surfaceType) {
    if (surfaceClass == 18) {
        if (surfaceType & ~0xFF) {
            const int32_t low = surfaceType & 0xFF;
            if (low == 23 || low == 25) return 46;
            if (low == 29) return 109;
            if (low == 30) return 39;
            return 42;
        }
        if (surfaceType == 1 || surfaceType == 27) return 43;
        if (surfaceType == 23 || surfaceType == 25) return 41;
        if (surfaceType == 28) return 44;
        if (surfaceType == 29) return 45;
        return 42;
    }
    if (surfaceClass == 15) return surfaceType == 28 ? 44 : 40;
    if (surfaceClass == 0) return (surfaceType == 28 || surfaceType == 25) ? 46 : 48;
    return 42;
}

}  // namespace audio

// Turns the strength of a contact into volume and bend. Only managed channels are served, and an
// amount of 0 or less ends the sound.
void Audio::PlayScrapeSound(int32_t word, int32_t surfaceClass, int32_t surfaceType, int32_t amount,
                            int32_t distanceSquared, int32_t azimuth) {
    const int channel = word & 0xFF;
    AudioChannel* c = ChannelOf(word);
    if (!c || channel >= kAudioManagedChannels) return;
    if (amount <= 0) {
        StopChannel(word);
        return;
    }
    const int32_t r2 = AudibleRadiusSquared();
    // Doubling the squared distance brings silence sooner than for other sounds: in play at about
    // 53 units instead of 75.
    const int64_t twice = 2 * int64_t(distanceSquared);
    int32_t v = twice < r2 ? int32_t((r2 - twice) * 127 / r2) : 0;
    const int32_t patch = ScrapePatch(surfaceClass, surfaceType);
    // An amount of 655360 or more gives the full 127; half of it gives 63.
    const int32_t a = int32_t(std::min<int64_t>(int64_t(amount) * 127 / 655360, 127));
    int32_t bend;
    if (channel == 3) {
        bend = a;
    } else {
        // On these channels the bend is fixed when the patch changes and held while the same patch
        // goes on. Channel 3 follows the amount on each call instead.
        if (c->patch != patch) c->scrapeBend = a;
        bend = c->scrapeBend;
    }
    const bool scaled = channel == 3 || channel == 4 || channel == 7 || (channel >= 54 && channel <= 57);
    // Here the volume follows the strength as well as the distance. Channels 54 to 57 are the
    // contacts of the four nearby cars.
    if (scaled || patch == 39 || patch == 46 || patch == 47) {
        v = v * a / 127;
        // The doubling makes up for part of that scaling on channels 3 and 4, capped at 127.
        if ((channel == 3 || channel == 4) && patch == 42) v = std::min(v * 2, 127);
        if (patch == 46 || patch == 39) bend = std::min(v, 64);
    }
    if (patch == 44) bend = std::max(bend - 60, 0);
    PlaySample(word, patch, bend, v, azimuth, 0);
}

// ---------------------------------------------------------------- sirens

void Audio::StartSiren(int32_t entry, bool forced, int32_t player) {
    if (entry < 0 || entry >= kSirenEntries || player < 0 || player >= kAudioLocalPlayers) return;
    Siren& s = gWorld.players[player].sirens[entry];
    // A siren that is already on keeps its place in the pattern.
    if (s.on || gWorld.sirensSuspended) return;
    s.counter = 0;
    if (forced) {
        s.state = 1;
        s.patch = 9;
        // -1 turns off the counting in UpdateSiren, so a forced siren does not change state by
        // itself.
        s.limit = -1;
    } else {
        s.limit = 0;
        // 51 of 100 draws start in state 0, which lasts 240 to 359 updates; state 1 lasts 120 to
        // 179. The random lengths keep several sirens from running in step.
        if (audio::Random() % 100 <= 50) {
            s.state = 0;
            s.patch = 0;
            s.duration[0] = 240 + int32_t(audio::Random() % 120);
        } else {
            s.state = 1;
            s.patch = 1;
            s.duration[1] = 120 + int32_t(audio::Random() % 60);
        }
    }
    // The siren starts at volume 0; the next UpdateSiren gives it its level.
    PlaySample(ChannelWord(player, sirenChannel(entry)), s.patch, 64, 0, SideAzimuth(player, player),
               entry == kOwnSiren);
    s.on = true;
}

// Has to be called once per update while the siren sounds, because the durations count calls. Does
// nothing for a siren that was not started.
void Audio::UpdateSiren(int32_t entry, int32_t volume, int32_t doppler, int32_t azimuth, int32_t player) {
    if (entry < 0 || entry >= kSirenEntries || player < 0 || player >= kAudioLocalPlayers) return;
    Siren& s = gWorld.players[player].sirens[entry];
    if (!s.on || gWorld.sirensSuspended) return;
    const int32_t word = ChannelWord(player, sirenChannel(entry));
    azimuth = SideAzimuth(player, azimuth);
    if (s.limit != -1 && ++s.counter >= s.duration[s.state]) {
        s.counter = 0;
        if (s.state == 0) {
            s.state = 1;
            s.duration[1] = 120 + int32_t(audio::Random() % 60);
        } else {
            s.state = 0;
            s.duration[0] = 240 + int32_t(audio::Random() % 120);
        }
        s.patch = s.state;
        // The old loop is stopped first, so the patch of the new state starts on a free channel.
        StopChannel(word);
        PlaySample(word, s.patch, 64, 0, azimuth, entry == kOwnSiren);
    }
    const int32_t bend = std::clamp(bendBy(64, doppler), 0, 127);
    PlaySample(word, entry == kOwnSiren ? s.patch : s.state, bend, volume, azimuth, entry == kOwnSiren);
}

void Audio::StopSiren(int32_t entry, int32_t player) {
    if (entry < 0 || entry >= kSirenEntries || player < 0 || player >= kAudioLocalPlayers) return;
    // The state is cleared as well as the channel, so a later StartSiren begins a new pattern.
    resetSiren(gWorld.players[player].sirens[entry]);
    StopChannel(ChannelWord(player, sirenChannel(entry)));
}

bool Audio::IsSirenOn(int32_t entry, int32_t player) const {
    if (entry < 0 || entry >= kSirenEntries || player < 0 || player >= kAudioLocalPlayers) return false;
    return gWorld.players[player].sirens[entry].on;
}

void Audio::SetSirensSuspended(bool suspended) { gWorld.sirensSuspended = suspended; }

// ---------------------------------------------------------------- calls from the world

void Audio::AddNearbyCar(QVVehicle* car, int entityType) {
    // Collects a car for the next update in the list of each local player who is near enough.
    // ChooseNearbyCars picks from that list.
    if (!car || !car->mBody) return;
    for (int p = 0; p < LocalPlayers(); ++p) {
        VQCameraDirector* director = gCameraDirectors[p];
        // The distance is measured from the camera's eye, or from the last listener position when
        // there is no camera.
        VECTOR3 eye = gWorld.players[p].listener;
        if (director) director->GetEyePosition(&eye);
        const VECTOR3 d = sub(car->mBody->position, eye);
        const float length = std::sqrt(dot(d, d));
        // The negated test drops a distance that is not a number before it is rounded.
        if (!(length >= 0.0f) || length > float(kFarDistance)) continue;
        const int32_t distance = int32_t(std::lround(length));
        if (distance >= 75) continue;
        PlayerSound& ps = gWorld.players[p];
        if (ps.nearbyCount < kNearbyList) {
            ps.nearby[ps.nearbyCount++] = NearbyEntry{car, entityType, distance};
            continue;
        }
        // With the list full, the newcomer replaces the farthest entry if it is nearer than that
        // one, so the order of the calls does not push out close cars.
        int far = 0;
        for (int i = 1; i < kNearbyList; ++i)
            if (ps.nearby[i].distance > ps.nearby[far].distance) far = i;
        if (distance < ps.nearby[far].distance) ps.nearby[far] = NearbyEntry{car, entityType, distance};
    }
}

// Has to be called again before each update, because Update sets the distance back to far once it
// has used it.
void Audio::UpdateHelicopterSound(const VECTOR3* position, const VECTOR3* velocity) {
    if (!position) return;
    for (int p = 0; p < LocalPlayers(); ++p) {
        PlayerSound& ps = gWorld.players[p];
        ps.heliPosition = *position;
        ps.heliVelocity = velocity ? *velocity : VECTOR3{0, 0, 0};
        VECTOR3 eye = ps.listener;
        if (VQCameraDirector* director = gCameraDirectors[p]) director->GetEyePosition(&eye);
        const VECTOR3 d = sub(*position, eye);
        ps.heliDistance = roundDistance(std::sqrt(dot(d, d)));
    }
}

void Audio::PlayPursuitCue(int32_t player) {
    if (ReplayPlayback() || player < 0 || player >= kAudioLocalPlayers) return;
    const int32_t race = Setting(kSettingRaceType);
    // Race types 4 and 10 get the cue at about half volume.
    PlaySample(ChannelWord(player, 114), 9, 64, (race == 4 || race == 10) ? 64 : 127, SideAzimuth(player, 0), 0);
}

// ---------------------------------------------------------------- the update

namespace {

// In a replay the velocity comes from the listener's movement since the last call, times 32: half
// a unit gives 16 per second at 32 updates a second. In play it is the own car's velocity, not the
// camera's.
void UpdateListenerVelocity(PlayerSound& p) {
    if (ReplayPlayback()) {
        const VECTOR3 d = sub(p.listener, gWorld.lastListener);
        p.listenerVelocity = {d.x * 32.0f, d.y * 32.0f, d.z * 32.0f};
        gWorld.lastListener = p.listener;
    } else if (p.car && p.car->mBody) {
        p.listenerVelocity = p.car->mBody->velocity;
    }
}

void updateRumble(Audio& a, const QVVehicle& car, int player, int32_t azimuth) {
    const float mph = std::fabs(car.mSpeed) * kMph;
    const int32_t zone = CarZone(car);
    const int32_t word = ChannelWord(player, 0);
    if (zone == 4) {
        // In zone 4 the rumble swells by 4 per update and is full after 32.
        gWorld.rumbleRamp = std::min(gWorld.rumbleRamp + 4, 127);
        // The product is taken before the shift: 60 mph with the ramp at 64 gives 60 * 64 / 128 =
        // 30.
        const int32_t v = int32_t(std::clamp(mph, 0.0f, 90.0f)) * gWorld.rumbleRamp >> 7;
        a.PlaySample(word, 0, 64, v, azimuth, 0);
        a.KeepChannel(word);
    } else if (zone == 6 && mph > 45.0f) {
        // In zone 6 the ramp swings between 35 and 127, and its step grows with speed, so the
        // throb quickens: 12 per update at 67.5 mph, 16 from 90 mph on.
        const float s = mph / 90.0f;
        const int32_t step = int32_t(std::clamp(s * 16.0f, 0.0f, 16.0f));
        const int32_t v = int32_t(std::clamp(s * 90.0f, 0.0f, 90.0f));
        int32_t& ramp = gWorld.rumbleRamp;
        if (gWorld.rumbleRising) {
            ramp += step;
            if (ramp >= 128) {
                ramp = 127;
                gWorld.rumbleRising = false;
            }
        } else {
            ramp -= step;
            if (ramp < 35) {
                ramp = 35;
                gWorld.rumbleRising = true;
            }
        }
        a.PlaySample(word, 0, std::clamp(ramp, 44, 84), v * ramp >> 7, azimuth, 0);
        a.KeepChannel(word);
    } else {
        // Without KeepChannel the loop ends with this update, and the next rumble swells from 0
        // again.
        gWorld.rumbleRamp = 0;
        gWorld.rumbleRising = true;
    }
}

// The own car's horn, at full volume on channel 1.
void PlayHorn(Audio& a, int player, int32_t doppler, int32_t d2, int32_t azimuth) {
    a.PlaySample(ChannelWord(player, 1), 0, bendBy(64, doppler), DistanceVolume(d2, 127), azimuth, 1);
    a.KeepChannel(ChannelWord(player, 1));
}

// The helicopter's rotor on channel 10, louder than a car at the same
// distance; silence stops it.
void PlayHelicopterVoice(Audio& a, int32_t word, int32_t doppler, int32_t d2, int32_t azimuth) {
    // Levels of 91 and more reach the cap of 127.
    const int32_t v = std::min(int32_t(float(DistanceVolume(d2, 127)) * 1.4f), 127);
    if (v > 0) a.PlaySample(word, 5, bendBy(64, doppler), v, azimuth, 0);
    else a.StopChannel(word);
}

}  // namespace

namespace audio {

// The own car of a player.
void UpdatePlayerCar(Audio& a, int player) {
    PlayerSound& ps = gWorld.players[player];
    QVVehicle* car = ps.car;
    if (!car) return;
    // A car without a body has no position, so its engine is treated as being at the listener with
    // no Doppler.
    if (!car->mBody) {
        a.UpdateEngine(car, 0, 65536, SideAzimuth(player, 0), 0, player);
        return;
    }
    const NewtonBody& body = *car->mBody;
    int32_t doppler = 65536, azimuth = 0;
    // Only a replay listens from outside the car; in play the own car has no Doppler and sits
    // straight ahead.
    if (ReplayPlayback()) {
        doppler = Audio::DopplerFactor(&body.position, &body.velocity, &ps.listener, &ps.listenerVelocity);
        azimuth = Audio::AzimuthTo(player, &body.position);
    }
    azimuth = SideAzimuth(player, azimuth);
    const int32_t d = Audio::DistanceTo(player, &body.position);
    const int32_t d2 = d * d;
    a.UpdateEngine(car, d2, doppler, azimuth, facingOf(body, ps.listener, d), player);
    updateRumble(a, *car, player, azimuth);

    for (int i = 0; i < std::min(car->mSoundEventCount, int32_t(QVVehicle::kMaxSoundEvents)); ++i) {
        const CarSoundEvent& e = car->mSoundEvents[i];
        // Events of value 260 are single bumps instead of a scrape. The stronger they are, the
        // fewer are skipped: an intensity of 163840 gives level 62 and period 5, so one event in
        // five can sound. The shortest period is 3.
        if (e.value == 260) {
            int32_t level = int32_t(std::min<int64_t>(int64_t(e.intensity) * 127 / 655360, 127)) * 2;
            level = std::max(level, 0);
            const int32_t period = std::max(8 - level / 16, 3);
            const int32_t r2 = AudibleRadiusSquared();
            const int32_t v = d2 < r2 ? std::min(int32_t(int64_t(r2 - d2) * level / r2), 100) : 0;
            gWorld.bumpCounter = (gWorld.bumpCounter + 1) % period;
            if (gWorld.bumpCounter == 0 && body.contactCounter == 0)
                a.PlaySample(ChannelWord(player, 116), 28, 64, v, 0, 0);
            continue;
        }
        // The low byte of the event's kind is the channel to play on.
        const int32_t word = ChannelWord(player, e.kind & 0xFF);
        a.PlayScrapeSound(word, e.subKind, e.value, e.intensity, d2, azimuth);
        a.KeepChannel(word);
    }

    if (CarSirenOn(*car)) {
        const int32_t v = std::max(DistanceVolume(d2, 127), 0);
        // The update that switches the siren on only starts it; its volume and bend follow from
        // the next one.
        if (!a.IsSirenOn(kOwnSiren, player)) a.StartSiren(kOwnSiren, false, player);
        else a.UpdateSiren(kOwnSiren, v, doppler, azimuth, player);
    } else {
        a.StopSiren(kOwnSiren, player);
    }

    // The siren takes precedence over the horn. ps.horn remembers that the horn sounded, so its
    // channel is stopped once on release.
    if (car->mControls.horn && !CarSirenOn(*car)) {
        PlayHorn(a, player, doppler, d2, azimuth);
        ps.horn = true;
    } else if (ps.horn) {
        a.StopChannel(ChannelWord(player, 1));
        ps.horn = false;
    }
}

// Picks the four nearest AI cars and gives them records. A car that stays among them keeps its
// record, and with it its level and its channels.
void ChooseNearbyCars(Audio& a, int player) {
    PlayerSound& ps = gWorld.players[player];
    QVVehicle* chosen[kNearbyRecords] = {};
    int32_t distance[kNearbyRecords] = {100000, 100000, 100000, 100000};
    int32_t type[kNearbyRecords] = {};
    for (int i = 0; i < ps.nearbyCount; ++i) {
        const NearbyEntry& e = ps.nearby[i];
        if (!e.car || e.car->IsHumanDriven() || !e.car->mBody || !e.car->mBody->active) continue;
        // The arrays stay sorted by distance, and a full place moves the farther cars down: 30
        // among 10, 20 and 40 goes third. At equal distance the car listed first stays ahead.
        int at = 0;
        while (at < kNearbyRecords && distance[at] <= e.distance) ++at;
        if (at == kNearbyRecords) continue;
        for (int k = kNearbyRecords - 1; k > at; --k) {
            chosen[k] = chosen[k - 1];
            distance[k] = distance[k - 1];
            type[k] = type[k - 1];
        }
        chosen[at] = e.car;
        distance[at] = e.distance;
        type[at] = e.type;
    }
    bool matched[kNearbyRecords] = {};
    bool placed[kNearbyRecords] = {};
    // Cars that already have a record are matched first, so that no newcomer takes it from them.
    for (int c = 0; c < kNearbyRecords; ++c) {
        if (!chosen[c]) continue;
        for (int r = 0; r < kNearbyRecords; ++r)
            if (!matched[r] && ps.records[r].car == chosen[c]) {
                NearbyRecord& rec = ps.records[r];
                rec.distance = distance[c];
                rec.distanceSquared = distance[c] * distance[c];
                rec.type = type[c];
                matched[r] = placed[c] = true;
                break;
            }
    }
    // Newcomers go into records nobody claimed. Their level of -1 makes UpdateNearbyCar start at
    // the engine's level instead of creeping up to it.
    for (int c = 0; c < kNearbyRecords; ++c) {
        if (!chosen[c] || placed[c]) continue;
        for (int r = 0; r < kNearbyRecords; ++r)
            if (!matched[r]) {
                ps.records[r] = NearbyRecord{chosen[c], distance[c], distance[c] * distance[c], r, -1, false, type[c]};
                matched[r] = placed[c] = true;
                break;
            }
    }
    int32_t count = 0;
    for (int r = 0; r < kNearbyRecords; ++r) {
        if (matched[r]) {
            ++count;
            continue;
        }
        // The siren keeps state of its own, so it is stopped here; the car's other managed loops
        // end when nobody keeps them.
        ps.records[r] = NearbyRecord{nullptr, 0, 0, r, -1, false, 0};
        a.StopSiren(r, player);
    }
    ps.recordCount = count;
}

void PlayCarLayer(Audio& a, int32_t channel, int32_t patch, int32_t bend, int32_t doppler, int32_t d2, int32_t azimuth,
                  float mph) {
    const int c = channel & 0xFF;
    int32_t v;
    // Channels 14 to 17 carry the traffic cars, heard within a short radius and scaled by speed up
    // to 40 mph: at 20 mph they have half their volume.
    if (c >= 14 && c <= 17) {
        const int32_t r2 = closeRadiusSquared(true);
        v = d2 < r2 ? int32_t(int64_t(r2 - d2) * 127 / r2) : 0;
        v = int32_t(float(v) * std::min(mph, 40.0f) / 40.0f);
    } else {
        // More cars make each quieter: with four the ramp heads for 87. It moves by 1 per call, so
        // a change in the count is not heard as a jump.
        gWorld.layerRamp[0] = moveToward(gWorld.layerRamp[0], 127 - 10 * gWorld.lastNearbyCount, 1);
        v = DistanceVolume(d2, gWorld.layerRamp[0]);
    }
    v = std::min(v, 127);
    if (v > 0) a.PlaySample(channel, patch, bendBy(bend, doppler), v, azimuth, 0);
    else a.StopChannel(channel);
}

// Plays one of an AI car's two engine layers. The sign of facing decides which layer has the short
// radius, so from afar the other one is left.
void PlayCarLayerB(Audio& a, int32_t channel, int32_t patch, int32_t bend, int32_t doppler, int32_t d2, int32_t azimuth,
                   int32_t facing) {
    const int c = channel & 0xFF;
    gWorld.layerRamp[1] = moveToward(gWorld.layerRamp[1], 127 - 10 * gWorld.lastNearbyCount, 1);
    bool close;
    // A car pointing at the listener has the short radius on channels 38 to 53, one pointing away
    // on 22 to 37.
    if (facing < 0) close = c >= 38 && c <= 53;
    else close = c >= 22 && c <= 37;
    const int32_t r2 = close ? closeRadiusSquared(false) : AudibleRadiusSquared();
    const int32_t v = d2 < r2 ? int32_t(int64_t(r2 - d2) * gWorld.layerRamp[1] / r2) : 0;
    if (bend != 0 && v > 0) {
        a.PlaySample(channel, patch, bendBy(bend, doppler), std::min(v, 127), azimuth, 0);
        return;
    }
    // An inaudible managed loop is stopped, while a higher channel goes on at volume 0.
    if (c >= kAudioManagedChannels) a.PlaySample(channel, patch, bendBy(bend, doppler), 0, azimuth, 0);
    else a.StopChannel(channel);
}

void PlayCarEvent(Audio& a, int32_t channel, int32_t surfaceClass, int32_t surfaceType, int32_t amount, int32_t d2,
                  int32_t azimuth) {
    if (DistanceVolume(d2, 127) > 0 || (channel & 0xFF) >= kAudioManagedChannels)
        a.PlayScrapeSound(channel, surfaceClass, surfaceType, amount, d2, azimuth);
    else
        a.StopChannel(channel);
}

// Plays everything one nearby car is heard with: engine, contacts, siren and horn. The record
// supplies distance and index, which ChooseNearbyCars has to have set in the same update.
void UpdateNearbyCar(Audio& a, int player, NearbyRecord& rec) {
    QVVehicle* car = rec.car;
    if (!car || !car->mBody) return;
    PlayerSound& ps = gWorld.players[player];
    const NewtonBody& body = *car->mBody;
    const int32_t doppler = Audio::DopplerFactor(&body.position, &body.velocity, &ps.listener, &ps.listenerVelocity);
    if (doppler < 0) return;
    const int32_t azimuth = SideAzimuth(player, Audio::AzimuthTo(player, &body.position));
    const int32_t facing = facingOf(body, ps.listener, rec.distance);
    const int32_t d2 = rec.distanceSquared;

    if (!RaceStarted) {
        rec.level = 5;
    } else {
        // At least 1, so a car without a red line does not divide by zero.
        const int32_t maxRpm = std::max(car->mParams.redLine, 1);
        // At 4000 of 8000 revs record 3 aims for 63 + 10 = 73.
        const int32_t target =
            std::clamp(int32_t(int64_t(car->GetEngineRPM()) * 127 / maxRpm) + kLevelOffset[rec.index & 3], 0, 127);
        // A new record jumps to the target; after that the level moves by at most 2 per update,
        // which smooths gear changes.
        rec.level = rec.level < 0 ? target : moveToward(rec.level, target, 2);
    }
    const float mph = std::fabs(car->mSpeed) * kMph;
    const int k = car->mSlot;
    // Traffic channels follow the record, while the other cars' engine channels follow the car's
    // slot, so they stay with the car when its record changes.
    if (rec.type == AI::kEntityTraffic) {
        PlayCarLayer(a, ChannelWord(player, 14 + rec.index), 1, 64, doppler, d2, azimuth, mph);
        a.KeepChannel(ChannelWord(player, 14 + rec.index));
    } else if (k >= 0 && k < kAudioCarSlotsWithSounds) {
        if (!RaceStarted) {
            // The idle loop is kept like the running layers (a car that
            // leaves the four before the start must not leave it playing);
            // a rev is a one-shot, left to finish.
            PlayCarLayerB(a, ChannelWord(player, 38 + k), 3, rec.level, doppler, d2, azimuth, facing);
            a.KeepChannel(ChannelWord(player, 38 + k));
            // 19 draws in 1000 rev the engine.
            if (audio::Random() % 1000 > 980) a.PlaySample(ChannelWord(player, 22 + k), 2, 64, 127, azimuth, 1);
        } else {
            PlayCarLayerB(a, ChannelWord(player, 22 + k), 1, rec.level, doppler, d2, azimuth, facing);
            PlayCarLayerB(a, ChannelWord(player, 38 + k), 0, rec.level, doppler, d2, azimuth, facing);
            a.KeepChannel(ChannelWord(player, 22 + k));
            a.KeepChannel(ChannelWord(player, 38 + k));
        }
    }
    for (int i = 0; i < std::min(car->mSoundEventCount, int32_t(QVVehicle::kMaxSoundEvents)); ++i) {
        const CarSoundEvent& e = car->mSoundEvents[i];
        if (e.kind < 0 || e.kind >= kAudioManagedChannels || e.kind == 7) continue;
        // The car's contacts go to the one channel of its record, not to the channel named by the
        // kind.
        PlayCarEvent(a, ChannelWord(player, 54 + rec.index), e.subKind, e.value, e.intensity, d2, azimuth);
        a.KeepChannel(ChannelWord(player, 54 + rec.index));
    }
    if (rec.type == AI::kEntityCop) {
        if (CarSirenOn(*car)) {
            const int32_t v = std::max(DistanceVolume(d2, 127), 0);
            if (!a.IsSirenOn(rec.index, player)) a.StartSiren(rec.index, false, player);
            else a.UpdateSiren(rec.index, v, doppler, azimuth, player);
        } else {
            a.StopSiren(rec.index, player);
        }
        // Police cars leave here, so they have no horn.
        return;
    }
    // The record may have belonged to a police car before, whose siren would otherwise go on.
    if (a.IsSirenOn(rec.index, player)) a.StopSiren(rec.index, player);
    if (car->mControls.horn && k >= 0 && k < kAudioCarSlotsWithSounds) {
        a.PlaySample(ChannelWord(player, 62 + k), 0, std::clamp(bendBy(64, doppler), 0, 127), DistanceVolume(d2, 127),
                     azimuth, 0);
        a.KeepChannel(ChannelWord(player, 62 + k));
        rec.horn = true;
    } else {
        rec.horn = false;
    }
}

void UpdateHelicopter(Audio& a, int player) {
    PlayerSound& ps = gWorld.players[player];
    // Out of range the rotor is not kept, so it ends with the update.
    if (ps.heliDistance > 150) return;
    const int32_t word = ChannelWord(player, 10);
    const int32_t doppler = Audio::DopplerFactor(&ps.heliPosition, &ps.heliVelocity, &ps.listener, &ps.listenerVelocity);
    const int32_t azimuth = SideAzimuth(player, Audio::AzimuthTo(player, &ps.heliPosition));
    PlayHelicopterVoice(a, word, doppler, ps.heliDistance * ps.heliDistance, azimuth);
    a.KeepChannel(word);
}

// Defined with the world sounds.
void AddNearEmitter(int player, const SoundRequest& request);
void FreeEmitterSlots(Audio& a, int player);
void PlayLoopingEmitter(Audio& a, int player, const NearEmitter& entry);
void PlayDueDelayedSounds(Audio& a);

}  // namespace audio

// Runs one sound pass: the players' own and nearby sounds, the world emitters, delayed sounds and
// volume ramps, all between the begin and the end of the keep-alive pass.
void Audio::Update() {
    TickTrace::Note("Audio::Update");
    if (!gAudio.soundOpen) {
        // Nothing plays; the lists the world fills between updates are dropped.
        for (PlayerSound& ps : gWorld.players) ps.requestCount = ps.nearbyCount = 0;
        return;
    }
    BeginSoundUpdate();
    CarManager* cars = GetCarManager();
    for (int p = 0; p < LocalPlayers(); ++p) {
        PlayerSound& ps = gWorld.players[p];
        // The car is looked up anew each time, so no pointer to a removed car is used.
        ps.car = cars ? cars->GetCar(p) : nullptr;
        if (VQCameraDirector* director = gCameraDirectors[p])
            if (CameraView* view = director->GetCurrentView()) {
                view->GetListenerPosition(&ps.listener);
                view->GetOrientation(&ps.orientation);
            }
        const int32_t camera = CameraTypeOf(p);
        // These three camera types hear neither cars nor sirens.
        if (camera == 4 || camera == 6 || camera == 9) {
            // The music is touched once, on entering such a camera: type 9 cuts it, type 4 fades
            // it over half a second and type 6 leaves it playing.
            if (!ps.cameraMute) {
                Snd().SetMasterVolume(kMasterNormal);
                if (gAudio.music.mode == kMusicCD) {
                    SetCDVolume(0);
                } else if (gAudio.music.stream >= 0) {
                    SndLock lock;
                    if (camera == 9) Snd().StreamVolume(gAudio.music.stream, 0);
                    else if (camera == 4) Snd().StreamFade(gAudio.music.stream, 500, 0);
                }
                ps.cameraMute = true;
            }
            // Engines and sirens are silenced for all players, and again in each update, as
            // another player's pass may have started them.
            for (int q = 0; q < EngineAudio::kPlayers; ++q) EngineAudio::SilencePlayer(q);
            EngineAudio::UpdateAll();
            for (int q = 0; q < kAudioLocalPlayers; ++q)
                for (int e = 0; e < kSirenEntries; ++e)
                    if (gWorld.players[q].sirens[e].on) StopSiren(e, q);
            if (camera == 9 || camera == 4) {
                PlaySample(ChannelWord(p, 12), camera == 9 ? 7 : 0, 64, 127, 0, 1);
                KeepChannel(ChannelWord(p, 12));
            } else {
                UpdateTrackSounds(ps.car, p);
            }
        } else {
            if (ps.cameraMute) {
                // Brings the music back to its setting once, on leaving the muted camera.
                UpdateMusicVolume();
                ps.cameraMute = false;
            }
            // The velocity is needed first, since the Doppler of the cars and the helicopter
            // depends on it.
            UpdateListenerVelocity(ps);
            UpdatePlayerCar(*this, p);
            UpdateTrackSounds(ps.car, p);
            ChooseNearbyCars(*this, p);
            // The count has to be set before the cars are played, because the layer ramps take
            // their targets from it.
            gWorld.lastNearbyCount = ps.recordCount;
            for (NearbyRecord& rec : ps.records) UpdateNearbyCar(*this, p, rec);
            UpdateHelicopter(*this, p);
        }
        // Requests are first narrowed to the nearest emitters, then slots are freed, and only then
        // are the chosen ones played.
        for (int i = 0; i < ps.requestCount; ++i) AddNearEmitter(p, ps.requests[i]);
        FreeEmitterSlots(*this, p);
        for (int i = 0; i < ps.nearestCount; ++i) PlayLoopingEmitter(*this, p, ps.nearest[i]);
        // The lists start empty for the next tick, so whatever the world does not hand in again
        // falls silent.
        ps.requestCount = 0;
        ps.nearestCount = 0;
        ps.nearbyCount = 0;
        ps.heliDistance = kFarDistance;
    }
    PlayDueDelayedSounds(*this);
    // The ramps advance here, once per pass and not per player, so a split screen does not change
    // their speed.
    UpdateVolumeGroups();
    EngineAudio::UpdateAll();
    EndSoundUpdate(*this);
}
