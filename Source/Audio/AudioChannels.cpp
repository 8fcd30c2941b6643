// The channel table through which every game sound plays, the volume
// categories, the keep-alive of looping channels and pause / resume.
#include <algorithm>

#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/EngineSound.h"

namespace audio {

namespace {

// Patch 22 on the skid channels plays one of 22..26 in this order.
constexpr int32_t kSkidVariations[16] = {0, 1, 2, 3, 4, 1, 3, 0, 2, 4, 3, 2, 1, 0, 2, 4};

// An unknown category gives 0, which ScaleVolume turns into silence.
int32_t settingOfCategory(int32_t category) {
    switch (category) {
    case 1: return Setting(kSettingEngineVolume);
    case 2: case 6: case 7: case 8: return Setting(kSettingEffectsVolume);
    case 3: return Setting(kSettingVoiceVolume);
    case 4: return Setting(kSettingMenuMusicVolume);
    case 5: return Setting(kSettingRaceMusicVolume);
    default: return 0;
    }
}

// The clamp comes before the narrowing to 8 bits: a volume of 300 would otherwise wrap to 44.
SNDPARAMS paramsFor(int32_t volume, int32_t azimuth, int32_t bend) {
    SNDPARAMS p{};
    Snd().InitParams(&p);
    p.volume = uint8_t(std::clamp(volume, 0, 127));
    p.azimuth = uint16_t(azimuth);
    p.pitchcontrol = uint8_t(bend);
    return p;
}

// Returns 0 when the channel's bank is not loaded. Callers treat only a handle above 0 as a
// sounding voice, and hold the SndLock around this call.
int32_t startVoice(AudioChannel& c, int32_t patch, const SNDPARAMS& p) {
    const int32_t slot = gAudio.banks[c.bank].engineBank;
    if (slot < 0) return 0;
    const int32_t h = Snd().Play(slot, patch, &p);
    if (h > 0) Snd().SetEffectLevel(h, 0, 127);
    return h;
}

}  // namespace

// The tests run upwards, so each bound covers only the channels left by those before it. A volume
// of -1 goes with a group that supplies it instead. Channels 22..37 and 38..53 share the same 16
// banks: 25 and 41 both use kBankFirstOpponent + 3. The player matters only for channel 1.
ChannelLayout LayoutOf(int player, int channel) {
    auto opp = [](int32_t bank) { return ChannelLayout{bank, -1, kGroupOpponent, 2}; };
    const int c = channel;
    if (c == 0) return {2, 110, -1, 6};
    if (c == 1) return {player == 1 ? kBankPlayer2Horn : kBankPlayerHorn, 110, -1, 6};
    if (c == 2) return {kBankSiren, 110, -1, 6};
    if (c <= 6) return {2, -1, kGroupPlayerSkid, 7};
    if (c == 7) return {2, -1, kGroupCarCol, 8};
    if (c == 8 || c == 9 || c == 11) return {3, -1, kGroupTrack, 6};
    if (c == 10) return {2, 127, -1, 6};
    if (c <= 13) return {2, -1, kGroupTrack, 6};
    if (c <= 17) return {2, -1, kGroupTraffic, 2};
    if (c <= 21) return {1, 0, -1, 2};
    if (c <= 37) return opp(kBankFirstOpponent + (c - 22));
    if (c <= 53) return opp(kBankFirstOpponent + (c - 38));
    if (c <= 57) return opp(2);
    if (c <= 61) return {2, 0, -1, 2};
    if (c <= 77) return opp(kBankFirstHorn + (c - 62));
    if (c <= 81) return {kBankSiren, 120, -1, 2};
    if (c <= 93) return {2, -1, kGroupBoomLoop, 6};
    if (c <= 105) return {3, -1, kGroupBoomLoop, 6};
    // Channels 106..112 index the table from 0: 108 takes banks[2], bank 11, and follows the
    // engine volume through category 1.
    if (c <= 112) {
        static const int32_t banks[7] = {3, 12, 11, 11, 3, 4, 4};
        return {banks[c - 106], 0, -1, (c == 108 || c == 109) ? 1 : 6};
    }
    if (c == 113) return {3, -1, kGroupTrack, 6};
    if (c == 114) return {2, 127, -1, 6};
    if (c == 115) return {kBankSiren, 0, -1, 2};
    if (c == 116) return {2, -1, kGroupCarCol, 8};
    if (c == 117) return {3, -1, kGroupBoomOneShot, 6};
    if (c <= 119) return {c == 118 ? 2 : 3, -1, kGroupBoomCol, 8};
    // Holds entries for channels 120..123 only, so a higher channel must not get here.
    static const int32_t banks[4] = {12, 11, 0, 31};
    return {banks[c - 120], 0, -1, c == 120 ? 6 : 1};
}

// Unpacks a channel word, player in bits 8 to 15 and channel in the low 8: 0x103 is channel 3 of
// player 1. Negative words and numbers outside the table give nullptr.
AudioChannel* ChannelOf(int32_t word) {
    const int player = (word >> 8) & 0xFF;
    const int channel = word & 0xFF;
    if (word < 0 || player >= kAudioLocalPlayers || channel >= kAudioChannels) return nullptr;
    return &gAudio.channels[player][channel];
}

// Forgets the handles without stopping their voices, so stop the channels first if they may be
// sounding, as LevelReset does. The patch of -1 makes the next PlaySample start afresh.
void ResetChannelTable() {
    for (int p = 0; p < kAudioLocalPlayers; ++p)
        for (int c = 0; c < kAudioChannels; ++c) {
            AudioChannel& ch = gAudio.channels[p][c];
            const ChannelLayout l = LayoutOf(p, c);
            ch.handle = -1;
            ch.patch = -1;
            ch.bank = uint8_t(l.bank);
            ch.category = l.category;
            ch.scrapeBend = 64;
            if (c < kAudioManagedChannels) gAudio.keep[p][c] = 0;
        }
    ApplyChannelVolumesNow();
    gAudio.reverb.zone = -1;
}

// Copies the group volumes into the channels; a changed group value reaches PlaySample only after
// this has run.
void ApplyChannelVolumesNow() {
    for (int p = 0; p < kAudioLocalPlayers; ++p)
        for (int c = 0; c < kAudioChannels; ++c) {
            const ChannelLayout l = LayoutOf(p, c);
            gAudio.channels[p][c].baseVolume = l.group >= 0 ? gAudio.volumes[l.group].value : l.volume;
        }
    for (int p = 0; p < 2; ++p)
        if (gAudio.volumes[kGroupPlayer + p].value < 0) gAudio.volumes[kGroupPlayer + p].value = gAudio.volumes[kGroupPlayer + p].base;
}

// First half of the keep-alive: a kept channel goes from 1 to 2, KeepChannel puts it back to 1
// during the update, and EndSoundUpdate stops those still at 2.
void BeginSoundUpdate() {
    for (auto& row : gAudio.keep)
        for (uint8_t& k : row)
            if (k == 1) k = 2;
}

void EndSoundUpdate(Audio& audio) {
    for (int p = 0; p < kAudioLocalPlayers; ++p)
        for (int c = 0; c < kAudioManagedChannels; ++c)
            if (gAudio.keep[p][c] == 2) {
                audio.StopChannel(p << 8 | c);
                gAudio.keep[p][c] = 0;
            }
}

}  // namespace audio

using namespace audio;

// The shift by 14 divides by 128 twice, once for the setting and once for the scale: volume 110
// with setting 127 and scale 64 gives 54.
int32_t Audio::ScaleVolume(int32_t volume, int32_t category, int32_t scale) {
    return volume * settingOfCategory(category) * scale >> 14;
}

const AudioChannel* Audio::GetChannel(int32_t channel) const { return ChannelOf(channel); }

// Called repeatedly for a managed channel, it starts the voice once and then only adjusts it; a
// changed patch or an ended voice starts a new one.
void Audio::PlaySample(int32_t word, int32_t patch, int32_t bend, int32_t volume, int32_t azimuth,
                       int32_t fullVolume) {
    if (!gAudio.soundOpen) return;
    AudioChannel* c = ChannelOf(word);
    if (!c) return;
    SndLock lock;
    SoundEngine& e = Snd();
    bend = std::clamp(bend, 0, 127);
    const int channel = word & 0xFF;
    int32_t v = ScaleVolume(c->baseVolume, c->category, fullVolume ? 127 : volume);
    // Muting plays at volume 0 instead of returning, so the channel's state stays current and the
    // next call after unmuting restores a voice still running.
    if (gAudio.effectsMuted) v = 0;
    if (Setting(kSettingMusicType) == 2) azimuth = 0;

    // One-shot channels start a new voice on each call and leave the previous one to play out. The
    // bend counts only on 118 and 119; the others get 64.
    if (channel >= kAudioManagedChannels) {
        c->handle = startVoice(*c, patch, paramsFor(v, azimuth, (channel == 118 || channel == 119) ? bend : 64));
        c->patch = patch;
        return;
    }
    if (patch != c->patch) {
        if (c->handle > 0) e.Stop(c->handle);
        // Channels 3 and 4 start silent here and get their volume from the next call with the same
        // patch; 110 is faded up instead.
        const bool silentStart = channel == 3 || channel == 4 || channel == 110;
        c->handle = startVoice(*c, patch, paramsFor(silentStart ? 0 : v, azimuth, bend));
        if (channel == 110 && c->handle > 0) e.Fade(c->handle, 300, v);
        c->patch = patch;
        return;
    }
    if (c->handle <= 0 || e.IsFinished(c->handle)) {
        int32_t play = patch;
        if (channel >= 3 && channel <= 6 && patch == 22) {
            // Only play varies, while c->patch stays 22, so the next call is not taken for a patch
            // change. With the cursor at 5 the variation is 1 and patch 23 plays. All skid
            // channels of both players share the cursor.
            play = 22 + kSkidVariations[gAudio.variationCursor];
            gAudio.variationCursor = (gAudio.variationCursor + 1) % 16;
        }
        const bool silentStart = channel == 3 || channel == 4 || channel == 110;
        c->handle = startVoice(*c, play, paramsFor(silentStart ? 0 : v, azimuth, bend));
        if (channel == 110 && c->handle > 0) e.Fade(c->handle, 300, v);
    }
    if (c->handle > 0) {
        e.SetVolume(c->handle, v);
        e.SetPitchControl(c->handle, bend);
        e.SetDirection(c->handle, azimuth, 0);
    }
}

void Audio::StopChannel(int32_t word) {
    if (!gAudio.soundOpen) return;
    AudioChannel* c = ChannelOf(word);
    if (!c) return;
    SndLock lock;
    // Clearing the patch below lets the same patch start again on the next PlaySample.
    if (c->handle > 0) Snd().Fade(c->handle, 5, -1);
    c->handle = -1;
    c->patch = -1;
}

void Audio::KeepChannel(int32_t word) {
    const int channel = word & 0xFF, player = (word >> 8) & 0xFF;
    if (word < 0 || player >= kAudioLocalPlayers || channel >= kAudioManagedChannels) return;
    gAudio.keep[player][channel] = 1;
}

// Plays outside the channel table, so StopChannel cannot reach the voice; the returned handle is
// the caller's only hold on it. Gives -1 if sound is closed or the bank is not loaded.
int32_t Audio::PlayFrontEndSound(int32_t patch, int32_t volume) {
    if (!gAudio.soundOpen) return -1;
    const int32_t slot = gAudio.banks[kBankFrontEnd].engineBank;
    if (slot < 0) return -1;
    SndLock lock;
    SNDPARAMS p = paramsFor(ScaleVolume(127, 6, volume), 0, 64);
    return Snd().Play(slot, patch, &p);
}

// Stops the managed channels only, leaving one-shots to play out. Engines and sirens are cleared
// even when sound is closed.
void Audio::StopAllSounds() {
    if (gAudio.soundOpen)
        for (int p = 0; p < kAudioLocalPlayers; ++p)
            for (int c = 0; c < kAudioManagedChannels; ++c) StopChannel(p << 8 | c);
    for (int p = 0; p < EngineAudio::kPlayers; ++p) EngineAudio::SilencePlayer(p);
    EngineAudio::UpdateAll();
    // The siren table off too: a siren left on would start again at the next
    // sound update, and StartSiren would not start it afresh.
    for (int p = 0; p < kAudioLocalPlayers; ++p)
        for (int e = 0; e < kSirenEntries; ++e) StopSiren(e, p);
}

void Audio::PauseAll() {
    if (!gAudio.soundOpen) return;
    gAudio.paused = true;
    StopAllSounds();
    if (!gAudio.musicMuted) UpdateMusicVolume();
    // Also silences the one-shots that StopAllSounds leaves running.
    Snd().SetMasterVolume(0);
    if (gAudio.music.mode == kMusicCD && gAudio.music.playing) SetCDVolume(0);
}

// Does not clear the paused flag: unless SetPaused(false) comes first, the master volume is left
// as it is.
void Audio::ResumeAll() {
    if (!gAudio.soundOpen) return;
    if (!gAudio.musicMuted) UpdateMusicVolume();
    if (!gAudio.paused) Snd().SetMasterVolume(kMasterNormal);
}
