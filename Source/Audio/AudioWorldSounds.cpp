// The world's sounds: the track's sound tables ("traudio.ini",
// "audiopts.ini"), the prop materials ("boomobj.ini"), managed 3D requests
// (one-shots at once, looping emitters kept for the sound update), sound
// points, wind, character sounds, collisions and delayed one-shots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Source/AI/Racing/RaceCar.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Characters/Actor.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/print.h"

namespace audio {

namespace {

// Converts mSpeed for the speed-scaled sound points: a speed of 20 becomes about 44.7, above their
// threshold of 40.
constexpr float kSoundsMph = 2.23699f;

// A patch of -1 is the mark for "no sound" that the play and lookup functions test before they use
// the other fields.
constexpr MaterialSound kNoSound{-1, 0, 0, 0};

struct BuiltIn {
    const char* name;
    int32_t code;
};
// The position in this table is also the record number in gWorld.materials, because ResetMaterials
// copies it in order. Reordering it moves the records, while changing a code changes which case
// PlayCollisionSound picks.
constexpr BuiltIn kBuiltIn[kBuiltInMaterials] = {{"meter", 9},     {"sign", 0},     {"steeldrum", 14}, {"garbagecan", 10},
                                                 {"pole", 8},      {"dumpster", 11}, {"carbody", 15},  {"haybale", 12},
                                                 {"metalfence", 13}, {"hydrant", 7}};

// Impact tables of the car-and-metal collisions: two patches per band.
constexpr int32_t kMetalTable[10] = {36, 36, 35, 34, 34, 33, 33, 32, 32, 33};
// Strongest band first, like the metal table: entries 2 * band and 2 * band + 1 belong to one
// band, and a random bit chooses between them.
constexpr int32_t kRoadTable[10] = {92, 92, 92, 92, 91, 91, 90, 90, 90, 90};
// Not ordered by strength. PlayCollisionSound draws the band at random for this table, so all ten
// entries are equally likely, and the patches listed twice (34, 33, 113) come up twice as often.
constexpr int32_t kCode21Table[10] = {34, 114, 112, 113, 35, 33, 33, 34, 32, 113};

float distanceOf(const VECTOR3& a, const VECTOR3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Rounds to the nearest whole unit. The test is written as a negated comparison so that a NaN
// distance also ends up as kFarDistance instead of reaching lround.
int32_t capDistance(float d) {
    if (!(d >= 0.0f) || d > float(kFarDistance)) return kFarDistance;
    return int32_t(std::lround(d));
}

// The stored listener position is the fallback for a player without a camera director; otherwise
// the director is asked to put the eye position in its place.
VECTOR3 eyeOf(int player) {
    VECTOR3 eye = gWorld.players[player].listener;
    if (VQCameraDirector* d = gCameraDirectors[player]) d->GetEyePosition(&eye);
    return eye;
}

// The audio that plays the one-shots: the one that opened the device.
Audio* audioSubsystem() { return gAudio.owner ? gAudio.owner : GetSubsystem<Audio>(SLOT_AUDIO); }

// The first matching bit wins, so the order of the tests is a priority: flags 0x204 give channel
// 118, 0x208 give 117 and 0x201 give 113. With none of the bits set the result is -1, and
// StartManagedSound drops the request.
int32_t oneShotChannel(int32_t flags) {
    if (flags & 0x004) return 118;
    if (flags & 0x008) return 117;
    if (flags & 0x001) return 113;
    if (flags & 0x002) return 120;
    return -1;
}

// A count of zero or less gives 0, which also avoids a modulo by zero. A count of 4 gives 0 to 3.
int32_t randomBelow(int32_t n) { return n > 0 ? int32_t(audio::Random() % uint32_t(n)) : 0; }

// One section can hold several sounds, told apart by the prefix: "trig" reads trigpatch, trigrand,
// trigdist and trigmaxvol.
void readSound(const IniHandle& ini, const char* section, const char* prefix, MaterialSound* s) {
    char key[32];
    snprintf(key, sizeof key, "%spatch", prefix);
    ini.GetInt(section, key, &s->patch);
    snprintf(key, sizeof key, "%srand", prefix);
    ini.GetInt(section, key, &s->range);
    snprintf(key, sizeof key, "%sdist", prefix);
    ini.GetInt(section, key, &s->distance);
    snprintf(key, sizeof key, "%smaxvol", prefix);
    ini.GetInt(section, key, &s->maxVolume);
}

// A key read as text and parsed as a number; false when missing or not a number.
bool textNumber(const IniHandle& ini, const char* section, const char* key, int32_t* out) {
    char text[64] = {};
    if (!ini.GetString(section, key, text, sizeof text)) return false;
    return sscanf(text, "%d", out) == 1;
}

// The keys an anim sound and an anim event share.
void readCharacterSound(const IniHandle& ini, const char* section, int32_t* maxVolume, int32_t* minVolume,
                        int32_t* distance, int32_t* oneShot, int32_t* fullVolume) {
    ini.GetInt(section, "maxvol", maxVolume);
    ini.GetInt(section, "minvol", minVolume);
    ini.GetInt(section, "dist", distance);
    ini.GetInt(section, "oneshot", oneShot);
    ini.GetInt(section, "fullvol", fullVolume);
}

}  // namespace

// Setting the counts to zero is enough to empty the lists, since their loops stop at the count.
// The wind entries have no count, so each of them is blanked with a start of -1.
void ResetWorldTables() {
    gWorld.trackVolume = -1;
    for (WindEntry& w : gWorld.windEntries) w = WindEntry{-1, 0, 0, 0};
    gWorld.animSoundCount = 0;
    gWorld.animEventCount = 0;
    gWorld.emitterCount = 0;
    gWorld.pointCount = 0;
    ResetMaterials();
}

// Leaves the built-in materials at the front with their names and codes but without sounds;
// Audio_LoadBoomObjectSounds fills those in and appends its own records after them.
void ResetMaterials() {
    for (int i = 0; i < kMaterials; ++i) {
        Material& m = gWorld.materials[i];
        m = Material{};
        m.code = -1;
        m.collision = m.trigger = m.effect = kNoSound;
        if (i < kBuiltInMaterials) {
            snprintf(m.name, sizeof m.name, "%s", kBuiltIn[i].name);
            m.code = kBuiltIn[i].code;
        }
    }
    gWorld.materialCount = kBuiltInMaterials;
    // The table maps a code of 200 + n to a material record. With -1 there, PlayCollisionSound
    // uses its default patch instead of a record.
    for (int32_t& c : gWorld.codeTable) c = -1;
}

// ---------------------------------------------------------------- the update's emitters

void AddNearEmitter(int player, const SoundRequest& request) {
    // Keeps ps.nearest sorted from near to far and limited to kNearestEmitters, by inserting each
    // request at its place.
    PlayerSound& ps = gWorld.players[player];
    const int32_t d = Audio::DistanceTo(player, &request.position);
    // Squared in 64 bits, because a large distance would overflow 32 bits: 50000 squared is
    // already 2.5 billion.
    const int64_t d2 = int64_t(d) * d;
    if (d2 >= int64_t(request.audibleDistance) * request.audibleDistance) return;
    int at = 0;
    while (at < ps.nearestCount && ps.nearest[at].distanceSquared <= d2) ++at;
    // The list is full and every entry is at least as near, so the new emitter is dropped.
    if (at >= kNearestEmitters) return;
    // With room left, the shift starts at the free place behind the last entry. With a full list
    // it starts at the last entry, which is overwritten, so the farthest emitter falls out.
    const int last = std::min(ps.nearestCount, kNearestEmitters - 1);
    for (int k = last; k > at; --k) ps.nearest[k] = ps.nearest[k - 1];
    ps.nearest[at] = NearEmitter{request, int32_t(d2)};
    ps.nearestCount = std::min(ps.nearestCount + 1, kNearestEmitters);
}

// Releases the slots whose emitter is no longer among the nearest. It reads ps.nearest, so the
// list has to be complete for this update first, and it should run before PlayLoopingEmitter looks
// for free slots.
void FreeEmitterSlots(Audio&, int player) {
    PlayerSound& ps = gWorld.players[player];
    for (EmitterSlot& s : ps.slots) {
        if (s.emitter < 0) continue;
        bool near = false;
        for (int i = 0; i < ps.nearestCount && !near; ++i) near = ps.nearest[i].request.emitter == s.emitter;
        if (!near) s.emitter = -1;
    }
}

void PlayLoopingEmitter(Audio& a, int player, const NearEmitter& entry) {
    // A looping emitter has to stay on the same channel from one update to the next. The slots
    // remember which emitter owns which channel and where it was last heard.
    PlayerSound& ps = gWorld.players[player];
    const SoundRequest& r = entry.request;
    // Flag 0x400 removes the direction: the sound gets azimuth 0 wherever its position is.
    const int32_t azimuth = (r.flags & 0x400) ? 0 : SideAzimuth(player, Audio::AzimuthTo(player, &r.position));
    VECTOR3 velocity{0, 0, 0};
    int32_t channel;
    // This exact flag value has a fixed channel and takes no slot, so its velocity stays zero for
    // the doppler factor.
    if (r.flags == 0x102) {
        channel = 107;
    } else {
        const int32_t base = (r.flags & 0x010) ? 82 : 94;
        // A slot has one possible channel in each of the two ranges. It is given up when neither
        // of them holds a patch any more, which makes room for a new emitter below.
        for (int l = 0; l < kNearestEmitters; ++l) {
            EmitterSlot& s = ps.slots[l];
            if (s.emitter >= 0 && gAudio.channels[player][82 + l].patch == -1 && gAudio.channels[player][94 + l].patch == -1)
                s.emitter = -1;
        }
        int slot = -1;
        for (int l = 0; l < kNearestEmitters && slot < 0; ++l)
            if (ps.slots[l].emitter == r.emitter) slot = l;
        if (slot >= 0) {
            EmitterSlot& s = ps.slots[slot];
            // The velocity is the movement since the previous call for this emitter, not the
            // velocity in the request. An emitter that has just received its slot has no earlier
            // position and starts with zero.
            velocity = {r.position.x - s.last.x, r.position.y - s.last.y, r.position.z - s.last.z};
            s.last = r.position;
            channel = s.channel;
        } else {
            for (int l = 0; l < kNearestEmitters && slot < 0; ++l)
                if (ps.slots[l].emitter < 0) slot = l;
            if (slot >= 0) {
                // The slot number fixes the channel: slot 3 is channel 85 when flag 0x010 is set
                // and 97 when it is not.
                ps.slots[slot] = EmitterSlot{r.emitter, base + slot, r.position};
                channel = base + slot;
            } else {
                channel = 0;
            }
        }
    }
    const int32_t doppler = Audio::DopplerFactor(&r.position, &velocity, &ps.listener, &ps.listenerVelocity);
    // A negative factor means the sound is not played in this update. The slot is kept, with its
    // position already refreshed for the next velocity.
    if (doppler < 0) return;
    const int32_t word = ChannelWord(player, channel);
    const int64_t audible2 = int64_t(r.audibleDistance) * r.audibleDistance;
    // The squared range is capped to fit the 32-bit parameter; ranges above 46340 would otherwise
    // overflow it.
    a.PlayAttenuated(word, r.patch, 64, doppler, entry.distanceSquared, azimuth, int32_t(std::min<int64_t>(audible2, INT32_MAX)),
                     r.maxVolume, r.minVolume, (r.flags & 0x800) ? 1 : 0);
    a.KeepChannel(word);
}

void PlayDueDelayedSounds(Audio& a) {
    // Slots are visited in table order, not by due time. All of them play on channel 113, the
    // channel QueueDelayedSound stops when it cancels.
    for (DelayedSound& d : gWorld.delayed) {
        if (d.patch < 0 || d.due > SimTick) continue;
        // An azimuth of -1 asks for the direction at the moment of playing, taken from the stored
        // position for the first player.
        const int32_t azimuth = d.azimuth == -1 ? Audio::AzimuthTo(0, &d.position) : d.azimuth;
        a.PlaySample(113, d.patch, d.bend, d.volume, azimuth, 0);
        // Frees the slot, since QueueDelayedSound takes a patch of -1 as empty. The count has to
        // follow.
        d.patch = -1;
        --gWorld.delayedCount;
    }
}

}  // namespace audio

using namespace audio;

// ---------------------------------------------------------------- reading the tables

void Audio::LoadTrackAudio() {
    // Cleared before the file is looked up, so a track without the file does not keep the previous
    // track's character sounds.
    gWorld.animSoundCount = 0;
    gWorld.animEventCount = 0;
    const char* path = GetTrackFilePath("traudio.ini");
    if (!path) return;
    IniHandle ini(path, false);
    for (int i = 0; i < kAnimSounds; ++i) {
        char section[24];
        snprintf(section, sizeof section, "anim%d", i);
        AnimSound s{0, -1, 0, 0, 0, 0, 0, 0, 0};
        // The first section without a numeric type ends the list, so the numbering must have no
        // gaps: with anim0, anim1 and anim3, the last is not read.
        if (!textNumber(ini, section, "type", &s.key)) break;
        ini.GetInt(section, "patch", &s.patch);
        readCharacterSound(ini, section, &s.maxVolume, &s.minVolume, &s.distance, &s.oneShot, &s.fullVolume);
        ini.GetInt(section, "nomovesilent", &s.stillSilent);
        gWorld.animSounds[gWorld.animSoundCount++] = s;
    }
    for (int i = 0; i < kAnimEvents; ++i) {
        char section[24];
        snprintf(section, sizeof section, "animevent%d", i);
        AnimEvent e{-1, 0, 0, 0, 0, 0};
        // Same rule as above. The position also matters here, because Audio_PlayAnimEventSound
        // turns an event number directly into an index in this list.
        if (!textNumber(ini, section, "patch", &e.patch)) break;
        readCharacterSound(ini, section, &e.maxVolume, &e.minVolume, &e.distance, &e.oneShot, &e.fullVolume);
        gWorld.animEvents[gWorld.animEventCount++] = e;
    }
}

void Audio::LoadTrackAudioSettings() {
    for (WindEntry& w : gWorld.windEntries) w = WindEntry{-1, 0, 0, 0};
    gWorld.emitterCount = 0;
    gWorld.pointCount = 0;
    const char* trackPath = GetTrackFilePath("traudio.ini");
    if (!trackPath) return;
    {
        IniHandle ini(trackPath, false);
        int32_t volume = 0;
        // A file without the key leaves both the track volume and the group volume as they are. A
        // value out of range is clamped, so 200 becomes 127.
        if (ini.GetInt("trackvol", "volume", &volume)) {
            gWorld.trackVolume = std::clamp(volume, 0, 127);
            gAudio.volumes[kGroupTrack].value = gAudio.volumes[kGroupTrack].base = gWorld.trackVolume;
        }
        for (int i = 0; i < kWindEntries; ++i) {
            char section[16];
            snprintf(section, sizeof section, "wind%d", i);
            WindEntry w{-1, 0, 0, 0};
            ini.GetInt(section, "start", &w.start);
            // A start of -1 ends the list, and the entries after it keep the blank value set at
            // the top.
            if (w.start == -1) break;
            ini.GetInt(section, "end", &w.end);
            ini.GetInt(section, "SFXnum", &w.sound);
            ini.GetInt(section, "trackside", &w.trackside);
            gWorld.windEntries[i] = w;
        }
    }
    {
        IniHandle ini(GetTrackFilePath("audiopts.ini"), false);
        for (int i = 0; i < kSoundPoints; ++i) {
            char section[24];
            snprintf(section, sizeof section, "soundpoint%d", i);
            SoundPoint p{};
            // Sound points also have to be numbered without gaps; the first section without a
            // numeric SFXnum ends the list.
            if (!textNumber(ini, section, "SFXnum", &p.sound)) break;
            ini.GetInt(section, "SFXrand", &p.range);
            ini.GetInt(section, "oneshot", &p.oneShot);
            ini.GetInt(section, "density", &p.density);
            ini.GetInt(section, "dist", &p.distance);
            ini.GetFloat(section, "Xpos", &p.x);
            ini.GetFloat(section, "Ypos", &p.y);
            ini.GetFloat(section, "Zpos", &p.z);
            ini.GetInt(section, "playcode", &p.playCode);
            ini.GetInt(section, "lapnum", &p.lap);
            ini.GetInt(section, "maxvol", &p.maxVolume);
            ini.GetInt(section, "minvol", &p.minVolume);
            // Each point needs an id of its own, because StartManagedSound treats requests with
            // the same id as updates of one looping sound.
            p.emitter = Audio_NewEmitterId();
            p.lastPatch = -1;
            gWorld.points[gWorld.pointCount++] = p;
        }
    }
    IniHandle ini(GetTrackFilePath("traudio.ini"), false);
    for (int i = 0; i < kEmitterInfos; ++i) {
        char section[24];
        snprintf(section, sizeof section, "emitterinfo%d", i);
        EmitterInfo e{};
        if (!ini.GetString(section, "name", e.name, sizeof e.name)) break;
        int32_t type = -1;
        ini.GetInt(section, "type", &type);
        // Types 0 and 2 become one-shots (0x200) on channels 117 and 118, and type 1 becomes a
        // looping sound (0x100). Any other type is stored as -1, which keeps its place in the list
        // but makes StartEmitterSound refuse it.
        e.flags = type == 0 ? 0x208 : type == 1 ? 0x108 : type == 2 ? 0x204 : -1;
        ini.GetInt(section, "patch", &e.patch);
        ini.GetInt(section, "patchrand", &e.patchRange);
        ini.GetInt(section, "audibledist", &e.audibleDistance);
        ini.GetInt(section, "maxvol", &e.maxVolume);
        ini.GetInt(section, "minvol", &e.minVolume);
        ini.GetInt(section, "fullvol", &e.fullVolume);
        gWorld.emitters[gWorld.emitterCount++] = e;
    }
}

void Audio_LoadBoomObjectSounds() {
    ResetMaterials();
    char path[300];
    snprintf(path, sizeof path, "%sboomobj.ini", GetPath(5));
    IniHandle ini(path, false);
    int added = 0;
    // Unlike the track tables, a gap does not end this loop, because the section number is part of
    // the material code.
    for (int n = 0; n < kMaterialCodes; ++n) {
        char section[24];
        snprintf(section, sizeof section, "boominfo%d", n);
        char name[260] = {};
        ini.GetString(section, "name", name, sizeof name);
        int builtIn = -1;
        for (int i = 0; i < kBuiltInMaterials && builtIn < 0; ++i)
            if (strcmp(name, kBuiltIn[i].name) == 0) builtIn = i;
        // A built-in keeps its code and record and takes just its trigger and effect sounds from
        // the file. Its collision patch comes from the switch in PlayCollisionSound.
        if (builtIn >= 0) {
            Material& m = gWorld.materials[builtIn];
            readSound(ini, section, "trig", &m.trigger);
            readSound(ini, section, "sfx", &m.effect);
            continue;
        }
        // Unnamed sections are skipped, and so are new names once the material table is full.
        // Built-in names after that point are still read.
        if (!name[0] || kBuiltInMaterials + added >= kMaterials) continue;
        const int record = kBuiltInMaterials + added++;
        Material& m = gWorld.materials[record];
        snprintf(m.name, sizeof m.name, "%s", name);
        char shared[260] = {};
        ini.GetString(section, "setmaterial", shared, sizeof shared);
        // Section boominfo3 gets code 203. If setmaterial names a built-in, that code replaces it:
        // "hydrant" gives 7, so collisions then use the hydrant's patch.
        m.code = 200 + n;
        for (int i = 0; i < kBuiltInMaterials; ++i)
            if (shared[0] && strcmp(shared, kBuiltIn[i].name) == 0) m.code = kBuiltIn[i].code;
        readSound(ini, section, "trig", &m.trigger);
        readSound(ini, section, "col", &m.collision);
        readSound(ini, section, "sfx", &m.effect);
        // Indexed by section number, not by record, so that code - 200 finds the record even when
        // some sections were skipped.
        gWorld.codeTable[n] = record;
        gWorld.materialCount = record + 1;
    }
}

bool Audio_LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow) {
    *material = *effectRow = *triggerRow = -1;
    if (!typeName || !*typeName) return false;
    // Fills in the built-in names if no table has been set up yet, so their codes can be found
    // before boomobj.ini is read.
    if (gWorld.materialCount < kBuiltInMaterials) ResetMaterials();
    for (int i = 0; i < gWorld.materialCount; ++i) {
        const Material& m = gWorld.materials[i];
        if (strcasecmp(m.name, typeName) != 0) continue;
        *material = m.code;
        // A row is handed out if it has a sound, so -1 tells the caller there is nothing to play.
        // The effect row is what Audio_PlayEventSound expects.
        if (m.effect.patch != -1) *effectRow = i;
        if (m.trigger.patch != -1) *triggerRow = i;
        return true;
    }
    return false;
}

int32_t Audio_NewEmitterId() {
    // Starts again before the increment could overflow, so ids run from 1 to INT32_MAX. Negative
    // numbers stay free for marking empty emitter slots.
    if (gWorld.nextEmitterId == INT32_MAX) gWorld.nextEmitterId = 0;
    return ++gWorld.nextEmitterId;
}

// ---------------------------------------------------------------- requests

void audio::StartManagedSound(const SoundRequest& r) {
    // Tries the local players in order. A one-shot plays for the first player in range and ends
    // the call; a looping sound is placed in the player's request list and is not played here.
    CarManager* cars = GetCarManager();
    for (int p = 0; p < LocalPlayers(); ++p) {
        PlayerSound& ps = gWorld.players[p];
        int32_t d;
        QVVehicle* car = cars ? cars->GetCar(p) : nullptr;
        // With flag 0x1000 a one-shot is measured from the player's car instead of the camera.
        // Looping sounds and players without a car body use the eye position.
        if ((r.flags & 0x1000) && (r.flags & 0x200) && car && car->mBody)
            d = capDistance(distanceOf(car->mBody->position, r.position));
        else
            d = capDistance(distanceOf(eyeOf(p), r.position));
        const int64_t d2 = int64_t(d) * d, audible2 = int64_t(r.audibleDistance) * r.audibleDistance;
        if (d2 > audible2) continue;
        if (r.flags & 0x200) {
            const int32_t channel = oneShotChannel(r.flags);
            Audio* a = audioSubsystem();
            if (channel < 0 || !a) return;
            const int32_t doppler = Audio::DopplerFactor(&r.position, &r.velocity, &ps.listener, &ps.listenerVelocity);
            const int32_t azimuth = (r.flags & 0x400) ? 0 : SideAzimuth(p, Audio::AzimuthTo(p, &r.position));
            a->PlayAttenuated(ChannelWord(p, channel), r.patch, 64, doppler, int32_t(d2), azimuth,
                           int32_t(std::min<int64_t>(audible2, INT32_MAX)), r.maxVolume, r.minVolume,
                           (r.flags & 0x800) ? 1 : 0);
            return;
        }
        if (ps.requestCount >= kRequestList) return;
        // One entry per emitter: a repeated request replaces the old one, so the update sees the
        // latest position and patch rather than the same loop twice.
        for (int i = 0; i < ps.requestCount; ++i)
            if (ps.requests[i].emitter == r.emitter) {
                ps.requests[i] = r;
                return;
            }
        ps.requests[ps.requestCount++] = r;
    }
}

void Audio::StartSound(int32_t flags, int32_t emitter, int32_t patch, int32_t audibleDistance, const VECTOR3* position,
                       const VECTOR3* velocity, int32_t maxVolume, int32_t minVolume) {
    // The position is copied into the request, so the caller's vectors need not outlive the call.
    if (!position) return;
    StartManagedSound(SoundRequest{*position, velocity ? *velocity : VECTOR3{0, 0, 0}, emitter, flags, patch,
                                   audibleDistance, maxVolume, minVolume});
}

int32_t Audio::FindEmitter(const char* name) {
    // The result is an index for StartEmitterSound and is valid until LoadTrackAudioSettings
    // rebuilds the list.
    if (!name) return -1;
    for (int i = 0; i < gWorld.emitterCount; ++i)
        if (strcasecmp(gWorld.emitters[i].name, name) == 0) return i;
    return -1;
}

int32_t Audio::StartEmitterSound(int32_t index, int32_t emitter, const VECTOR3* position, const VECTOR3* velocity) {
    // Returns 0 when the request was passed on, which does not mean that a player was near enough
    // to hear it.
    if (index < 0 || index >= gWorld.emitterCount || !position) return -1;
    const EmitterInfo& e = gWorld.emitters[index];
    if (e.flags < 0) return -1;  // an emitter of an unknown type
    StartManagedSound(SoundRequest{*position, velocity ? *velocity : VECTOR3{0, 0, 0}, emitter, e.flags, e.patch,
                                   e.audibleDistance, e.maxVolume, e.minVolume});
    return 0;
}

void Audio_PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where) {
    if (!where || row < 0 || row >= kMaterials) return;
    const MaterialSound& s = gWorld.materials[row].effect;
    if (s.patch == -1) return;
    // The range decides the kind of sound. Zero gives a loop of the patch itself; otherwise it is
    // a one-shot with a random variant, so patch 40 with range 3 plays 40, 41 or 42.
    const bool oneShot = s.range != 0;
    StartManagedSound(SoundRequest{*where, {0, 0, 0}, emitter, oneShot ? 0x201 : 0x101,
                                   oneShot ? s.patch + randomBelow(s.range) : s.patch, s.distance, s.maxVolume, 0});
}

int32_t Audio_FindAnimSound(int32_t key) {
    // Key 0 means the caller has no sound, so it must not match an entry whose type is 0.
    if (key == 0) return -1;
    for (int i = 0; i < gWorld.animSoundCount; ++i)
        if (gWorld.animSounds[i].key == key) return i;
    return -1;
}

void Audio_PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity) {
    if (!where || entry < 0 || entry >= gWorld.animSoundCount) return;
    AnimSound& s = gWorld.animSounds[entry];
    if (s.patch == -1 || Audio::DistanceTo(0, where) > s.distance) return;
    const VECTOR3 v = velocity ? *velocity : VECTOR3{0, 0, 0};
    // For sounds that are silent while standing still. Height is ignored, so a character that
    // moves straight up or down still counts as standing.
    if (s.stillSilent && std::fabs(v.x) <= 0.2f && std::fabs(v.z) <= 0.2f) return;
    int32_t flags = 0x101;
    if (s.oneShot) {
        // The flag sits in the table entry, so all emitters that use this entry share the single
        // play.
        if (s.played) return;
        s.played = 1;
        flags = 0x201;
    }
    if (s.fullVolume) flags |= 0x800;
    StartManagedSound(SoundRequest{*where, v, emitter, flags, s.patch, s.distance, s.maxVolume, s.minVolume});
}

void Audio_PlayAnimEventSound(const void* owner, int32_t value) {
    // Event numbers below the first sound event name no entry.
    if (!owner || value < kFirstAnimEvent) return;
    const int32_t entry = value - kFirstAnimEvent;
    if (entry >= gWorld.animEventCount) return;
    const AnimEvent& e = gWorld.animEvents[entry];
    // The pointer is cast without a check, so the owner has to be an Actor.
    Actor* actor = static_cast<Actor*>(const_cast<void*>(owner));
    VECTOR3 where;
    actor->GetPosition(&where);
    const VECTOR3 velocity{actor->mRootOffset.x, actor->mRootOffset.y, -actor->mRootOffset.z};
    // A one-shot at full volume, for example, becomes 0x001 + 0x200 + 0x800 = 0xA01.
    const int32_t flags = 0x001 | (e.oneShot ? 0x200 : 0x100) | (e.fullVolume ? 0x800 : 0);
    StartManagedSound(
        SoundRequest{where, velocity, actor->mSoundEmitter, flags, e.patch, e.distance, e.maxVolume, e.minVolume});
}

void Audio::LoadBoomObjectSounds() { Audio_LoadBoomObjectSounds(); }
bool Audio::LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow) {
    return Audio_LookupPropSound(typeName, material, effectRow, triggerRow);
}
int32_t Audio::NewEmitterId() { return Audio_NewEmitterId(); }
void Audio::PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where) {
    Audio_PlayEventSound(row, emitter, where);
}
int32_t Audio::FindAnimSound(int32_t soundId) { return Audio_FindAnimSound(soundId); }
void Audio::PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity) {
    Audio_PlayAnimSound(entry, emitter, where, velocity);
}
void Audio::PlayAnimEventSound(const void* owner, int32_t value) { Audio_PlayAnimEventSound(owner, value); }

void Audio::PlayPositionalSound(const VECTOR3* position, int32_t patch, float maxDistance) {
    if (!gAudio.soundOpen || !position) return;
    const int32_t slot = gAudio.banks[kBankGeneral].engineBank;
    for (int p = 0; p < LocalPlayers(); ++p) {
        const float d = float(capDistance(distanceOf(eyeOf(p), *position)));
        if (d > maxDistance) return;
        if (slot < 0) continue;
        SNDPARAMS params{};
        SndLock lock;
        Snd().InitParams(&params);
        // Raised by a quarter and capped before the cast to 8 bits: a scaled volume of 80 becomes
        // 100, while 110 would become 137 and is held at 127.
        params.volume = uint8_t(std::min(127, int32_t(float(ScaleVolume(127, 6, 127)) * 1.25f)));
        params.pitchcontrol = 64;
        params.azimuth = uint16_t(SideAzimuth(p, AzimuthTo(p, position)));
        Snd().Play(slot, patch, &params);
    }
}

void Audio::PlayCollisionSound(const VECTOR3* where, int codeA, int codeB, float impact, float speed) {
    if (!where) return;
    for (int p = 0; p < LocalPlayers(); ++p) {
        const int32_t camera = CameraTypeOf(p);
        // With the mute set, a player in camera type 9 or 6 ends the whole call, including for the
        // players after him.
        if (gWorld.players[p].cameraMute && (camera == 9 || camera == 6)) return;
        // Impacts under 1 are silent. The negated form also stops a NaN before it reaches the
        // bands.
        if (!(impact >= 1.0f)) return;
        impact = std::min(impact, 10.0f);
        const int32_t d = capDistance(distanceOf(eyeOf(p), *where));
        const int32_t d2 = d * d;
        // The default volume fades with distance and is zero from 30 units on (900 is 30 squared).
        // Records with a collision sound of their own replace it below.
        const int32_t v = d2 < 900 ? DistanceVolume(d2, 127) : 0;
        const int32_t azimuth = SideAzimuth(p, AzimuthTo(p, where));
        // Azimuths strictly between a quarter and three quarters of a turn lie behind the
        // listener. From 10 units away such collisions are left out.
        const bool behind = azimuth > 0x4000 && azimuth < 0xC000 && d2 >= 100;
        int32_t channel, patch = -1, volume = v, full = 0;
        if (codeA >= 15 && codeA <= 199 && codeB >= 15 && codeB <= 199) {
            // The order of the codes matters: 15 against 21 makes a sound, while 21 against 15
            // ends here.
            if (codeA > 18) return;
            channel = 116;
            const bool metal = codeA == 15 && (codeB == 15 || codeB == 19 || codeB == 20 || codeB == 21);
            const bool road = codeA == 18 && codeB == 19;
            if (metal || road) {
                // An impact of 7 is band 1, so entries 2 and 3 of the table are used: patch 35 or
                // 34 for metal.
                int32_t band = impact > 8.5f ? 0 : impact > 6.5f ? 1 : impact > 4.5f ? 2 : impact > 2.5f ? 3 : 4;
                const int32_t* table = road ? kRoadTable : kMetalTable;
                if (codeA == 15 && codeB == 21) {
                    table = kCode21Table;
                    band = randomBelow(5);
                }
                patch = table[2 * band + int32_t(audio::Random() & 1)];
            } else {
                // Other pairs are graded by speed instead of impact, with the metal patches: a
                // speed of 600 is band 1, again patch 35 or 34.
                const int32_t band = speed > 1000 ? 0 : speed > 500 ? 1 : speed > 100 ? 2 : speed > 30 ? 3 : 4;
                patch = kMetalTable[2 * band + int32_t(audio::Random() & 1)];
            }
            if (codeA != 18 && codeB != 19 && !behind) {
                // Sometimes adds a second sample at half volume. The roll is 0 to 99, so a hard
                // impact gets one in 14 of 100 cases and a lighter one in 3 of 100.
                const uint32_t roll = audio::Random() % 100;
                if (impact > 8.5f && roll > 85)
                    PlaySample(ChannelWord(p, 116), 55 + randomBelow(4), 64, v / 2, azimuth, 0);
                else if (impact <= 8.5f && roll > 96)
                    PlaySample(ChannelWord(p, 116), 56, 64, v / 2, azimuth, 0);
            }
        } else {
            channel = 118;
            // Picks the code outside 15 to 199, which names the prop; if both are outside, codeA
            // wins.
            const int code = (codeA < 15 || codeA >= 200) ? codeA : codeB;
            const int record = (code >= 200 && code - 200 < kMaterialCodes) ? gWorld.codeTable[code - 200] : -1;
            if (code >= 200 + kMaterialCodes) return;  // past the code table: no sound of its own
            if (record >= 0) {
                const MaterialSound& s = gWorld.materials[record].collision;
                // A range of 0 means no collision sound here, so a single fixed patch needs a
                // range of 1.
                if (s.patch == -1 || s.range == 0) return;
                patch = s.patch + randomBelow(s.range);
                // 128 is a marker, not a volume: it plays at 127 without the distance fade.
                if (s.maxVolume == 128) {
                    volume = 127;
                    full = 1;
                } else {
                    // Fades with the square of the distance: a maximum of 100 with range 20, heard
                    // from 10 away, gives 100 * (400 - 100) / 400 = 75. A range of 0 gives volume
                    // 0 and avoids the division.
                    const int64_t r2 = int64_t(s.distance) * s.distance;
                    volume = d2 < r2 ? int32_t(s.maxVolume * (r2 - d2) / r2) : 0;
                }
            } else {
                switch (code) {
                case 0: {
                    // These patches are not consecutive, so they need a list instead of a base
                    // number plus a random offset.
                    static constexpr int32_t kPick[4] = {82, 28, 84, 85};
                    patch = kPick[randomBelow(4)];
                    break;
                }
                case 2: patch = 59; break;
                case 3: patch = 37 + randomBelow(2); break;
                case 6: patch = 80 + randomBelow(2); break;
                case 7: patch = 100; break;
                case 8: case 9: patch = 104 + randomBelow(2); break;
                case 10: patch = 98 + randomBelow(2); break;
                case 11: patch = 96 + randomBelow(2); break;
                case 12: patch = 106; break;
                case 13: patch = 101; break;
                // Also reached by the steel drum's code 14 and by codes from 200 up that have no
                // record.
                default: patch = 86; break;
                }
            }
        }
        if (behind || patch < 0) continue;
        PlaySample(ChannelWord(p, channel), patch, 64, volume, azimuth, full);
    }
}

// ---------------------------------------------------------------- delayed one-shots

void Audio::QueueDelayedSound(const SoundRequest& r, int32_t delayTicks, int32_t bend, int32_t volume, int32_t azimuth) {
    // A patch of -1 is a command: it cancels everything queued and stops the channel on which
    // delayed sounds play.
    if (r.patch == -1) {
        for (DelayedSound& d : gWorld.delayed) d.patch = -1;
        gWorld.delayedCount = 0;
        StopChannel(113);
        return;
    }
    for (DelayedSound& d : gWorld.delayed)
        if (d.patch == -1) {
            // A negative delay counts as due now. Any negative azimuth is stored as -1, so the
            // direction is worked out when the sound plays. If no slot is free, the request is
            // dropped.
            d = DelayedSound{r.patch, SimTick + std::max(delayTicks, 0), std::clamp(bend, 0, 127), std::clamp(volume, 0, 127),
                             azimuth < 0 ? -1 : std::min(azimuth, 0xFFFF), r.position};
            ++gWorld.delayedCount;
            return;
        }
}

// ---------------------------------------------------------------- the track's sounds

namespace {

void UpdateSoundPoints(QVVehicle& car) {
    const bool camera6 = CameraTypeOf(0) == 6;
    AI::RaceCar* race = car.mController ? car.mController->AsRaceCar() : nullptr;
    const VECTOR3 from = camera6 ? eyeOf(0) : (car.mBody ? car.mBody->position : eyeOf(0));
    for (int i = 0; i < gWorld.pointCount; ++i) {
        SoundPoint& p = gWorld.points[i];
        const VECTOR3 at{p.x, p.y, p.z};
        bool open = true;
        // The lap rules need a race car as controller. Without one, every point except the wind
        // zones (-4) is open.
        if (race) {
            const int32_t lap = race->GetLap();
            switch (p.playCode) {
            case 0: case -5: case -6: break;
            case -1: open = (lap & 1) == 0; break;
            case -2: open = (lap & 1) != 0; break;
            case -4: open = false; break;
            // A positive play code is a bit mask of laps: 6 has bits 1 and 2 set, so the point
            // sounds on laps 1 and 2. The lap range check keeps the shift below 32.
            default: open = lap >= 0 && lap < 32 && ((uint32_t(p.playCode) >> lap) & 1u); break;
            }
            // A -5 point plays once per visit: leaving its range clears the flag that the one-shot
            // branch sets.
            if (p.playCode == -5 && distanceOf(from, at) > float(p.distance)) p.played = 0;
        }
        if (p.playCode == -4 || !open) continue;
        int32_t maxVolume = p.maxVolume, minVolume = p.minVolume;
        if (race && p.playCode == -6) {
            // A -6 point follows the car's speed: silent below 40 mph, then in proportion, and at
            // its full maximum from 100 mph. With a maximum of 120, 50 mph gives 60.
            const float mph = std::fabs(car.mSpeed) * kSoundsMph;
            if (mph >= 40.0f) {
                maxVolume = int32_t(std::min(mph, 100.0f) * 0.01f * float(p.maxVolume));
            } else {
                maxVolume = minVolume = 0;
            }
        }
        SoundRequest r{at, {0, 0, 0}, p.emitter, 0, p.sound, p.distance, maxVolume, minVolume};
        if (p.oneShot) {
            if (race && p.playCode == -5 && p.played) continue;
            // A higher density makes the sound rarer. The roll is 0 to 999, so 990 lets 9 of 1000
            // calls through and 999 lets none.
            if (int32_t(audio::Random() % 1000) <= p.density) continue;
            // Play code -3 adds 0x400, which drops the direction. Outside camera 6, flag 0x1000
            // makes StartManagedSound measure from the car.
            r.flags = (p.playCode == -3 ? 0x601 : 0x201) | (camera6 ? 0 : 0x1000);
            if (p.range > 1) r.patch += randomBelow(p.range);
            p.lastPatch = r.patch;
            if (race && p.playCode == -5) p.played = 1;
        } else {
            r.flags = p.playCode == -3 ? 0x1501 : 0x1101;
        }
        StartManagedSound(r);
    }
}

int32_t moveToward(int32_t value, int32_t target) { return value < target ? value + 1 : value > target ? value - 1 : value; }

void UpdateWind(Audio& a, QVVehicle& car, int player) {
    // The wind level wanders toward random targets while the car is inside a -4 point and fades
    // out when it leaves. The first zone in range decides, in list order.
    if (!car.mBody) return;
    Wind& w = gWorld.players[player].wind;
    const int32_t word = ChannelWord(player, 8);
    for (int i = 0; i < gWorld.pointCount; ++i) {
        const SoundPoint& z = gWorld.points[i];
        if (z.playCode != -4 || distanceOf(car.mBody->position, {z.x, z.y, z.z}) > float(z.distance)) continue;
        w.patch = z.sound;
        // On reaching the target a new one is drawn, and this call sends no sample.
        if (w.level == w.target) {
            w.target = int32_t(audio::Random() & 127);
            return;
        }
        w.pan = moveToward(w.pan, w.panTarget);
        if (w.pan == w.panTarget) w.panTarget = int32_t(audio::Random() & 511);
        w.pan = std::clamp(w.pan, 0, 511);
        w.level = moveToward(w.level, w.target);
        // The zone's limits apply to the volume, while the bend follows the raw level. Level 90
        // with a maximum of 60 plays at volume 60 and bend 90.
        const int32_t volume = std::max(std::min(w.level, z.maxVolume), z.minVolume);
        // The shift spreads the pan over a full turn of azimuth: 511 << 7 is 65408, just under
        // 0x10000.
        a.PlaySample(word, w.patch, w.level, volume, SideAzimuth(player, w.pan << 7), 0);
        return;
    }
    if (w.level == 0) {
        a.StopChannel(word);
        return;
    }
    // Outside the zones the last patch fades by one step per call, so a level of 100 takes 100
    // calls to reach 0; the call after that stops the channel.
    --w.level;
    a.PlaySample(word, w.patch, w.level, w.level, SideAzimuth(player, w.pan << 7), 0);
}

}  // namespace

void Audio::UpdateTrackSounds(QVVehicle* car, int32_t player) {
    if (!car || player < 0 || player >= kAudioLocalPlayers) return;
    // StartManagedSound already goes through all local players, so with two of them the points are
    // handled in the first player's call alone. Wind is kept per player and runs for both.
    if (!(LocalPlayers() == 2 && player == 1)) UpdateSoundPoints(*car);
    UpdateWind(*this, *car, player);
}
