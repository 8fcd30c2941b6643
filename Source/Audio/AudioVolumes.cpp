// The volume settings of "volumes.ini" and the twelve volume groups that
// ramp them (the gear-change dip, the music under speech).
#include <algorithm>
#include <cstdio>

#include "Source/Audio/AudioModule.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"

namespace audio {

namespace {

// Reads the volume settings and ramps them over simulation ticks. LoadVolumes fills each setting's
// value and base from the table of keys, and ResetVolumeGroups then starts the ramps from those
// bases. SetVolumeGroup gives a group a target and a rate, and UpdateVolumeGroups, run once in a
// sound update, moves the groups and writes the result into the settings. The base is what a group
// returns to; the value is what is heard now.
struct VolumeKey {
    const char* key;
    int group;
    int32_t fallback, maximum;
};
// "player" is read twice: it fills the second local player's engine too.
constexpr VolumeKey kKeys[] = {
    {"player", kGroupPlayer, 50, 127},       {"player", kGroupPlayer2, 50, 127},
    {"carcol", kGroupCarCol, 75, 127},       {"boomcol", kGroupBoomCol, 75, 127},
    {"music", kGroupMusic, 70, 100},         {"boomloop", kGroupBoomLoop, 110, 127},
    {"boomoneshot", kGroupBoomOneShot, 127, 127}, {"speech", kGroupSpeech, 127, 127},
    {"opponent", kGroupOpponent, 75, 127},   {"track", kGroupTrack, 127, 127},
    {"playerskid", kGroupPlayerSkid, 0, 127}, {"traffic", kGroupTraffic, 127, 127},
};

// Music is passed on to its stream at once; the channels follow when UpdateVolumeGroups applies
// them after its loop.
void setGroupSetting(Audio* audio, int group, int32_t value) {
    gAudio.volumes[group].value = value;
    if (group == kGroupMusic && audio) audio->UpdateMusicVolume();
}

}  // namespace

void InitVolumeDefaults() {
    for (const VolumeKey& k : kKeys) gAudio.volumes[k.group] = {k.fallback, k.fallback};
}

// The defaults come first, so the volumes are usable even when there is no owner to load the file.
void LoadSettings() {
    InitVolumeDefaults();
    if (gAudio.owner) gAudio.owner->LoadVolumes();
    LoadAudioCarTables();
    LoadMusicSettings();
}

}  // namespace audio

using namespace audio;

void Audio::LoadVolumes() {
    InitVolumeDefaults();
    char path[300];
    snprintf(path, sizeof path, "%svolumes.ini", GetPath(5));
    IniHandle ini(path, false);
    CheckIniSection(ini, path, "volume", "the built-in volumes are used",
                    {"player", "carcol", "boomcol", "music", "boomloop", "boomoneshot", "speech", "opponent", "track",
                     "playerskid", "traffic"});
    for (const VolumeKey& k : kKeys) {
        int32_t v = k.fallback;
        ini.GetInt("volume", k.key, &v);
        // Music stops at 100, so "music" set to 120 is held at 100 and reported.
        const int32_t held = std::clamp(v, 0, k.maximum);
        // A value that does not read, or reads out of range, is damage.
        char text[64] = "";
        if (ReadIniInt(ini, "volume", k.key, nullptr) == IniNumber::kDamaged || held != v) {
            ini.GetString("volume", k.key, text, sizeof text);
            // A value still at its fallback here was not read as a number, so the message says
            // that instead of naming a range.
            if (held == v && v == k.fallback)
                SayIniValueFault(ini, "[volume] %s \"%s\" is not a number; %d is used", k.key, text, int(held));
            else
                SayIniValueFault(ini, "[volume] %s \"%s\" is outside 0..%d; %d is used", k.key, text,
                                 int(k.maximum), int(held));
        }
        gAudio.volumes[k.group] = {held, held};
    }
    ApplyChannelVolumes();
    ResetVolumeGroups();
}

void Audio::ApplyChannelVolumes() { ApplyChannelVolumesNow(); }

int32_t Audio::GetVolumeSetting(int32_t group) const {
    return (group >= 0 && group < kVolumeGroups) ? gAudio.volumes[group].value : 0;
}
int32_t Audio::GetVolumeBase(int32_t group) const {
    return (group >= 0 && group < kVolumeGroups) ? gAudio.volumes[group].base : 0;
}

// Ends ramps and pending restores and puts the settings back to their bases.
void Audio::ResetVolumeGroups() {
    for (int g = 0; g < kVolumeGroups; ++g) {
        VolumeGroup& v = gAudio.groups[g];
        v.base = v.current = v.target = float(gAudio.volumes[g].base);
        v.rate = 0;
        v.lastTick = 0;
        v.restoreTick = 0;
        v.muted = 0;
        gAudio.volumes[g].value = gAudio.volumes[g].base;
    }
    for (int g = 0; g < kVolumeGroups; ++g) SetVolumeGroup(g, -1, 0);
    ApplyChannelVolumes();
    UpdateMusicVolume();
}

// Two targets are special: -1 means the group's base, and -2 only sets the restore delay, which
// the groups share.
void Audio::SetVolumeGroup(int32_t group, int32_t target, int32_t ticks) {
    if (group < 0 || group >= kVolumeGroups) return;
    VolumeGroup& v = gAudio.groups[group];
    if (target == -2) {
        gAudio.restoreDelay = ticks;
        return;
    }
    const float t = target == -1 ? v.base : float(target);
    v.lastTick = SimTick;
    v.target = std::clamp(t, 0.0f, 127.0f);
    if (ticks > 0) {
        // The rate is the change per tick: from 70 to 40 in 15 ticks is -2.
        v.rate = (v.target - v.current) / float(ticks);
    } else {
        v.rate = 0;
        UpdateVolumeGroups();
    }
}

void Audio::UpdateVolumeGroups() {
    const int32_t now = SimTick;
    bool changed = false;
    for (int g = 0; g < kVolumeGroups; ++g) {
        VolumeGroup& v = gAudio.groups[g];
        // If SimTick has gone back, the elapsed time would be negative and the ramp would run the
        // wrong way.
        if (v.lastTick > now) v.lastTick = now;
        if (v.restoreTick != 0 && v.restoreTick <= now) {
            v.restoreTick = 0;
            v.lastTick = now;
            v.target = v.base;
            v.rate = (v.target - v.current) / 15.0f;
        }
        if (v.current != v.target) {
            const float next = v.current + float(now - v.lastTick) * v.rate;
            // Clamped at the target, also when the rate is 0 (set at once).
            // A hair's allowance: 15 steps of a third add up to a whisker short.
            const bool rising = v.target > v.current;
            v.current = (v.rate == 0 || (rising ? next >= v.target - 1e-3f : next <= v.target + 1e-3f)) ? v.target : next;
            v.lastTick = now;
            // The setting takes whole numbers while current keeps its fraction, so slow ramps
            // still advance.
            setGroupSetting(this, g, int32_t(v.current));
            changed = true;
            v.restoreTick = 0;
        } else if (v.current != v.base && v.restoreTick == 0 && gAudio.restoreDelay != 0) {
            // A group at rest away from its base is due to return: seen on tick 100 with a delay
            // of 30, it starts back on tick 130 and takes 15 ticks.
            v.restoreTick = now + gAudio.restoreDelay;
        }
    }
    if (changed) ApplyChannelVolumes();
}

void Audio_SetEngineVolume(int32_t volume) {
    // The base is written too, because ResetVolumeGroups copies it over the value.
    for (int p = 0; p < 2; ++p) gAudio.volumes[kGroupPlayer + p] = {volume, volume};
    if (gAudio.owner) gAudio.owner->ResetVolumeGroups();
}
