// The music: the streamed tunes of "music.ini" or of a user playlist in the
// save folder, chosen at random without repeats, ducked under speech in the
// front end; and the CD-audio commands, which find no CD drive here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "platform/mmsystem.h"

namespace audio {

namespace {

// Keeps one music stream supplied with tunes, and fades, ducks and closes it. LoadPlaylist fills
// the tune table in gAudio.music, PlayMusic opens the stream and queues the first tune through
// StartTune, and MusicTask then calls ServiceMusic, which queues another when the stream runs dry.
// The Audio object owns the stream's memory block, so a stream is closed before its block is
// freed. A fading stream moves to separate members, which lets a new one open beside it. Stream
// calls are made under SndLock. The CD functions send text commands and share the playing flag.
constexpr int32_t kStreamExtra = 204800;
constexpr int32_t kCategoryMenuMusic = 4, kCategoryRaceMusic = 5;
// A fade that never reaches silence is given up after its length and this.
constexpr int32_t kFadeGraceMs = 1000;

// A mode other than the front end, the CD mode included, takes the race category.
int32_t musicVolume(int32_t mode) {
    return Audio::ScaleVolume(gAudio.volumes[kGroupMusic].value,
                              mode == kMusicFrontEnd ? kCategoryMenuMusic : kCategoryRaceMusic, 127);
}

// Tunes of a user playlist carry no texts, so with one in the table the old texts stay. A tune
// that starts at volume 0 is not announced here; ServiceMusic raises nowChanged once the volume
// comes up.
void copyNowPlaying(int32_t tune, int32_t volume) {
    MusicState& m = gAudio.music;
    if (m.listInTable != 0 || tune < 0 || tune >= kMusicTunes) return;
    snprintf(m.nowName, sizeof m.nowName, "%s", m.tunes[tune].name);
    snprintf(m.nowArtist, sizeof m.nowArtist, "%s", m.tunes[tune].artist);
    snprintf(m.nowAlbum, sizeof m.nowAlbum, "%s", m.tunes[tune].album);
    if (volume != 0) m.nowChanged = true;
}

Speech* speech() { return GetSubsystem<Speech>(SLOT_SPEECH); }

// Race music keeps to the instrumental tunes on a race of more than one lap.
bool instrumentalRace() { return Setting(kSettingLaps) > 1; }

}  // namespace

// This drops the stream handle without closing anything, so the stream has to be closed first.
void ResetMusicState() { gAudio.music = MusicState{}; }

// The selection goes back to 0 on each load, and without an owner the tune table is left as it
// was.
void LoadMusicSettings() {
    char path[300];
    snprintf(path, sizeof path, "%splaylist.ini", GetSaveFolder());
    IniHandle ini(path, false);
    int32_t count = 0;
    ini.GetInt("playlists", "number", &count);
    gAudio.music.playlistCount = count < 0 ? 0 : count;
    gAudio.music.selectedPlaylist = 0;
    if (gAudio.owner) gAudio.owner->LoadPlaylist(0);
}

void WaitForStreamSilence(int32_t stream, int32_t milliseconds) {
    // Bounded: a stream that never reports silence (a stuck voice, a device
    // gone) no longer holds the game thread for good.
    const int32_t limit = (milliseconds + kFadeGraceMs) * 60 / 1000 + 1;
    // The limit counts 60 ticks to a second: a 500 ms fade gives 1500 * 60 / 1000 + 1 = 91, so the
    // status is asked at most 92 times.
    for (int32_t tick = 0; tick <= limit; ++tick) {
        int32_t status;
        {
            // The lock ends with this block, so it is not held while the thread sleeps.
            SndLock lock;
            status = Snd().StreamStatus(stream);
        }
        if (status <= 0) return;
        THREAD_sleepticks(1);
    }
}

// Closes without a fade: a stream still fading out goes first, then the current one. The mode is
// left alone, which matters because PlayMusic accepts a race request only from the front-end mode.
void CloseMusicForLevel() {
    if (gAudio.owner) gAudio.owner->ServiceFadingMusic(true);
    if (gAudio.owner && !OptionSet(OPT_nomusic)) gAudio.owner->CloseMusicStream();
    GUI_RemoveTask(Audio::MusicTask);
    gAudio.music.taskAdded = false;
    gAudio.music.playing = false;
}

// Callers that want no answer pass null and the scratch buffer takes it. A result other than 0 is
// an error, warned about once and then reported only by the return value.
bool CdCommand(const char* command, char* answer, int answerSize) {
    char scratch[64];
    const uint32_t r = mciSendStringA(command, answer ? answer : scratch, answer ? uint32_t(answerSize) : sizeof scratch, 0);
    if (r != 0) {
        if (!gAudio.cd.reported) PRINT_warning("CD audio is not available: no CD drive on this system\n");
        gAudio.cd.reported = true;
        return false;
    }
    return true;
}

}  // namespace audio

using namespace audio;

// 0 or less loads the game's own tunes, n the user's playlist n. The playlist branch returns
// before it touches the table when the name or folder fails, so the previous list stays playable
// and listInTable still tells which one it is.
void Audio::LoadPlaylist(int32_t n) {
    MusicState& m = gAudio.music;
    if (n <= 0) {
        char path[300];
        snprintf(path, sizeof path, "%smusic.ini", GetPath(4));
        IniHandle ini(path, false);
        const bool whole =
            CheckIniSection(ini, path, "music", "no music", {"numtunes", "numvocaltunes", "numinsttunes", "firstinst"});
        // The counts start from those in place, which then stand in for keys the file does not
        // give.
        int32_t total = m.total, vocal = m.vocal, inst = m.instrumental, first = m.firstInstrumental;
        ini.GetInt("music", "numtunes", &total);
        ini.GetInt("music", "numvocaltunes", &vocal);
        ini.GetInt("music", "numinsttunes", &inst);
        ini.GetInt("music", "firstinst", &first);
        // The raw numbers are kept because the messages below compare them with the held ones.
        const int32_t given[4] = {total, vocal, inst, first};
        // Every range is held inside the tune table.
        total = total < 0 ? 0 : (total > kMusicTunes ? kMusicTunes : total);
        // The order matters: total bounds vocal and first, and first bounds inst. With total 20,
        // firstinst 8 and numinsttunes 15, only 12 tunes are left from 8 on, so inst becomes 12.
        vocal = vocal < 0 ? 0 : (vocal > total ? total : vocal);
        first = first < 0 ? 0 : (first > total ? total : first);
        inst = inst < 0 ? 0 : (inst > total - first ? total - first : inst);
        // Counts that do not fit the tunes the file holds: it was cut short
        // or damaged.
        if (whole) {
            char section[16];
            for (int i = 0; i < total; ++i) {
                snprintf(section, sizeof section, "track%d", i);
                if (ini.FindSection(section)) continue;
                PRINT_datafault(path, "[music] numtunes counts %d tunes but there is no [%s] (cut short or damaged); "
                                "the tunes it lacks play without a name, or not at all without their file",
                                int(given[0]), section);
                // One missing section is enough to tell the file is short, so the rest are not
                // listed.
                break;
            }
            if (given[0] < 0 || given[1] < 0 || given[2] < 0 || given[3] < 0)
                PRINT_datafault(path, "[music] holds a count below 0 (damaged); 0 is used");
            if (given[1] > total)
                PRINT_datafault(path, "[music] numvocaltunes %d is more than the %d tunes (damaged); %d is used",
                                int(given[1]), int(total), int(vocal));
            if (given[3] > total || given[2] > total - first)
                PRINT_datafault(path, "[music] numinsttunes %d from firstinst %d runs past the %d tunes (damaged); %d "
                                "from %d are used", int(given[2]), int(given[3]), int(total), int(inst), int(first));
        }
        m.total = total;
        m.vocal = vocal;
        m.instrumental = inst;
        m.firstInstrumental = first;
        for (int i = 0; i < total; ++i) {
            char section[16];
            snprintf(section, sizeof section, "track%d", i);
            Tune& t = m.tunes[i];
            // The texts are emptied first, so a key the file lacks does not leave the text of the
            // list loaded before.
            t.name[0] = t.artist[0] = t.album[0] = 0;
            ini.GetString(section, "name", t.name, sizeof t.name);
            ini.GetString(section, "artist", t.artist, sizeof t.artist);
            ini.GetString(section, "album", t.album, sizeof t.album);
            // The path is made from the number alone; StartTune checks that the file exists.
            snprintf(t.path, sizeof t.path, "%strack%d.asf", GetPath(4), i);
            t.played = 0;
        }
        m.listInTable = 0;
        return;
    }
    char path[300], name[kTextLength] = "";
    snprintf(path, sizeof path, "%splaylist.ini", GetSaveFolder());
    {
        IniHandle ini(path, false);
        char section[24];
        // Playlists count from 1 here and from 0 in the file: playlist 1 is section "playlist0".
        snprintf(section, sizeof section, "playlist%d", n - 1);
        ini.GetString(section, "name", name, sizeof name);
    }
    // A folder of the save folder: a name that would lead out of it is refused.
    if (!name[0] || !IsSafeSaveDataValue(name)) {
        if (name[0]) PRINT_warning("playlist folder \"%s\" is not inside the save folder\n", name);
        return;
    }
    char folder[kTextLength * 2], pattern[kTextLength * 2 + 8];
    snprintf(folder, sizeof folder, "%s%s", GetSaveFolder(), name);
    FINDDATA probe{};
    // This search only asks whether the folder itself exists; its handle is closed before the
    // search for tunes begins.
    if (!FILE_findfirst(folder, &probe)) return;
    FILE_findclose(&probe);
    snprintf(pattern, sizeof pattern, "%s\\*.asf", folder);
    int found = 0;
    FINDDATA f{};
    for (bool more = FILE_findfirst(pattern, &f); more && found < kMusicTunes; more = FILE_findnext(&f)) {
        // A path longer than the table holds is left out, not cut short.
        char full[sizeof folder + sizeof f.name + 2];
        const int n = snprintf(full, sizeof full, "%s\\%s", folder, f.name);
        // snprintf returns the full length without the terminator, so 259 characters is the
        // longest path that fits. The copy below takes n + 1 bytes to bring the terminator along.
        if (n <= 0 || n >= kTextLength) continue;
        Tune& t = m.tunes[found++];
        memcpy(t.path, full, size_t(n) + 1);
        t.played = 0;
        t.name[0] = t.artist[0] = t.album[0] = 0;
    }
    FILE_findclose(&f);
    // Every file found counts as vocal and none as instrumental, so ChooseNextTune draws from the
    // whole list in a race too. An empty folder leaves total at 0 and no tune is chosen.
    m.total = m.vocal = found;
    m.instrumental = 0;
    m.firstInstrumental = 0;
    m.listInTable = n;
}

// Draws a tune at random; if it was played already, the first unplayed one of the range is taken
// instead. With tunes 0 and 1 of three played, a draw of 1 gives 2. The tune is marked played
// here, before the caller knows whether it can start. -1 means there is nothing to choose.
int32_t Audio::ChooseNextTune() {
    MusicState& m = gAudio.music;
    if (m.total < 1) return -1;
    int32_t start = 0, size = m.vocal;
    // With the default counts this range is tunes 8 to 22. A list without instrumentals keeps to
    // the vocal range.
    if (m.mode == kMusicRace && m.instrumental != 0 && instrumentalRace()) {
        start = m.firstInstrumental;
        size = m.instrumental;
    }
    // A size of 0 would divide by zero in the draw, and a range past the table would read outside
    // it.
    if (start < 0 || size <= 0 || start + size > kMusicTunes) return -1;
    int32_t r = start + int32_t(Random() % uint32_t(size));
    if (m.tunes[r].played) {
        int32_t unplayed = -1;
        for (int32_t i = start; i < start + size && unplayed < 0; ++i)
            if (!m.tunes[i].played) unplayed = i;
        if (unplayed >= 0) {
            r = unplayed;
        } else {
            // Only this range starts over; the marks of tunes outside it stay. The new draw may
            // hit the tune that has just ended.
            for (int32_t i = start; i < start + size; ++i) m.tunes[i].played = 0;
            r = start + int32_t(Random() % uint32_t(size));
        }
    }
    m.tunes[r].played = 1;
    m.current = r;
    return r;
}

// The stream has to be open already. When no tune can be chosen or its file is missing, playing
// stays false and ServiceMusic leaves the stream alone.
void Audio::StartTune() {
    MusicState& m = gAudio.music;
    if (!gAudio.soundOpen || OptionSet(OPT_nomusic) || m.playing) return;
    const int32_t v = musicVolume(m.mode);
    const int32_t tune = ChooseNextTune();
    if (tune < 0 || !FILE_exists(m.tunes[tune].path)) return;
    // The state keeps its own copy of the path, which stays the same when LoadPlaylist refills the
    // table.
    snprintf(m.currentPath, sizeof m.currentPath, "%s", m.tunes[tune].path);
    copyNowPlaying(tune, v);
    SoundEngine& e = Snd();
    // The engine's master volume is 0 while the file is queued. Afterwards it is set to
    // kMasterNormal, whatever it was before.
    e.SetMasterVolume(0);
    {
        SndLock lock;
        mCurrentMusicItem = e.StreamQueueFile(m.stream, 0, m.currentPath, 0);
    }
    e.SetMasterVolume(kMasterNormal);
    {
        SndLock lock;
        e.StreamVolume(m.stream, v);
    }
    m.playing = true;
    m.source = kSourceFiles;
    // ServiceMusic compares with this to notice the music coming up from silence.
    mLastMusicVolume = v;
}

// The stream runs in a block allocated here, and mMusicStreamMemory doubles as the sign that a
// stream is open. A stream that is already open is closed first, which also clears playing so that
// StartTune can run.
bool Audio::OpenMusicStream() {
    if (!gAudio.soundOpen || OptionSet(OPT_nomusic)) return false;
    if (mMusicStreamMemory) CloseMusicStream();
    SoundEngine& e = Snd();
    SndLock lock;
    SNDPARAMS p{};
    e.InitParams(&p);
    const int32_t size = e.StreamMemSize(1, 300) + kStreamExtra;
    void* memory = MEM_alloc("sndstream", size, uint32_t(CLASS_AUDIO));
    if (!memory) return false;
    const int32_t stream = e.StreamOpen(&p, 20, 300, memory, size);
    gAudio.music.stream = stream;
    // The block is not yet stored in the object, so it has to be freed here or it would leak.
    if (stream < 0) {
        MEM_free(memory);
        return false;
    }
    mMusicStreamMemory = memory;
    AttachSpectrum(stream);
    return true;
}

// Does nothing without a stream, so it may be called twice. The spectrum is detached while the
// handle is still valid, and the block is freed after the stream that uses it has closed.
void Audio::CloseMusicStream() {
    if (!mMusicStreamMemory) return;
    {
        SndLock lock;
        DetachSpectrum(gAudio.music.stream);
        Snd().StreamClose(gAudio.music.stream);
    }
    MEM_free(mMusicStreamMemory);
    mMusicStreamMemory = nullptr;
    gAudio.music.stream = -1;
    gAudio.music.playing = false;
}

void Audio::PlayMusic(int32_t request) {
    MusicState& m = gAudio.music;
    if (!gAudio.soundOpen || m.mode == kMusicCD) return;
    // A race request counts only when coming from the front end, so repeating it during a race
    // does not restart the music.
    if (request == kMusicRace && m.mode != kMusicFrontEnd) return;
    if (request != kMusicFrontEnd && request != kMusicRace) return;
    m.mode = request;
    if (!OptionSet(OPT_nomusic)) {
        OpenMusicStream();
        StartTune();
    }
    // taskAdded keeps the task from being registered a second time.
    if (!m.taskAdded) GUI_AddTask(MusicTask);
    m.taskAdded = true;
}

void Audio::StartFrontEndMusic() {
    if (OptionSet(OPT_nomusic)) return;
    OpenMusicStream();
    // The mode is set before StartTune because it decides both the volume and the range of tunes.
    gAudio.music.mode = kMusicFrontEnd;
    StartTune();
}

// Blocks the caller until the fade is silent or the wait runs out; FadeOutMusicStream is the form
// that returns at once.
void Audio::StopMusic(int32_t milliseconds) {
    MusicState& m = gAudio.music;
    if (m.mode == kMusicCD) return;
    if (m.playing && gAudio.soundOpen) {
        {
            SndLock lock;
            Snd().StreamFade(m.stream, milliseconds, 0);
        }
        WaitForStreamSilence(m.stream, milliseconds);
    }
    GUI_RemoveTask(MusicTask);
    m.taskAdded = false;
    if (!OptionSet(OPT_nomusic)) CloseMusicStream();
    m.playing = false;
}

// Starts the fade and hands the stream and its block to the fading members. ServiceFadingMusic
// closes them later, and until then a new stream can open and play.
void Audio::FadeOutMusicStream(int32_t milliseconds) {
    MusicState& m = gAudio.music;
    ServiceFadingMusic(true);  // one fade at a time
    if (!mMusicStreamMemory) return;
    {
        SndLock lock;
        Snd().StreamFade(m.stream, milliseconds, 0);
    }
    mFadingStream = m.stream;
    mFadingStreamMemory = mMusicStreamMemory;
    const uint32_t rate = TIMER_getfrequency();
    // The deadline is the fade plus one second: at 60 timer ticks a second, 500 ms gives 91 ticks.
    // 0 means no deadline, used when the timer gives no rate; then only the stream's status ends
    // the fade.
    mFadingCloseTick = rate ? TIMER_gettick() + uint32_t(milliseconds + kFadeGraceMs) * rate / 1000 + 1 : 0;
    mMusicStreamMemory = nullptr;
    m.stream = -1;
    m.playing = false;
}

// Releases the faded stream once it is silent or overdue; closeNow skips both tests and cuts it
// off.
void Audio::ServiceFadingMusic(bool closeNow) {
    if (!mFadingStreamMemory) return;
    if (!closeNow) {
        int32_t status;
        {
            SndLock lock;
            status = Snd().StreamStatus(mFadingStream);
        }
        // The signed difference keeps the test right when the tick counter wraps around.
        const bool overdue = mFadingCloseTick != 0 && int32_t(TIMER_gettick() - mFadingCloseTick) >= 0;
        if (status > 0 && !overdue) return;
    }
    {
        SndLock lock;
        DetachSpectrum(mFadingStream);
        Snd().StreamClose(mFadingStream);
    }
    MEM_free(mFadingStreamMemory);
    mFadingStreamMemory = nullptr;
    mFadingStream = -1;
    mFadingCloseTick = 0;
}

// With nothing playing there is nothing to set: StartTune reads the setting when the next tune
// starts.
void Audio::UpdateMusicVolume() {
    MusicState& m = gAudio.music;
    if (!gAudio.soundOpen || !m.playing) return;
    const int32_t v = ScaleVolume(gAudio.volumes[kGroupMusic].value, 5, 127);
    if (m.mode == kMusicCD) {
        SetCDVolume(v);
        return;
    }
    SndLock lock;
    Snd().StreamVolume(m.stream, v);
}

// The volume is not stored in the settings, so the next tune or UpdateMusicVolume replaces it.
void Audio::SetMusicVolume(int32_t volume, int32_t fadeMilliseconds) {
    MusicState& m = gAudio.music;
    if (!gAudio.soundOpen || !m.playing) return;
    volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    if (m.mode == kMusicCD) {
        SetCDVolume(volume);
        return;
    }
    SndLock lock;
    if (fadeMilliseconds > 0)
        Snd().StreamFade(m.stream, fadeMilliseconds, volume);
    else
        Snd().StreamVolume(m.stream, volume);
}

int32_t Audio::GetSelectedPlaylist() const { return gAudio.music.selectedPlaylist; }

void Audio::MusicTask(int32_t) {
    Audio* a = gAudio.owner;
    if (!a) return;
    // This comes before the CD test so that a faded stream is released in that mode as well.
    a->ServiceFadingMusic(false);
    if (gAudio.music.mode == kMusicCD) {
        // No CD drive: the monitor has nothing to watch.
        return;
    }
    a->ServiceMusic(gAudio.music.mode);
}

// Follows the speech, then looks at the stream's queue: while items remain only the volume is
// remembered, and when none remain the next tune is queued.
void Audio::ServiceMusic(int32_t mode) {
    MusicState& m = gAudio.music;
    if (!gAudio.soundOpen || !m.playing) return;
    Speech* s = speech();
    if (s) s->UpdateStreamState();
    const int32_t v = musicVolume(mode);
    SoundEngine& e = Snd();
    if (mode == kMusicFrontEnd && s) {
        const bool talking = s->IsStreamPlaying();
        // The ducked flag lets each fade start once, when speech begins or ends. A volume of 100
        // drops to 25 within 50 ms and returns over 500 ms.
        if (talking && !m.ducked) {
            SndLock lock;
            e.StreamFade(m.stream, 50, v >> 2);
            m.ducked = true;
        } else if (!talking && m.ducked) {
            SndLock lock;
            e.StreamFade(m.stream, 500, v);
            m.ducked = false;
        }
    }
    SNDSTREAMPOS pos{};
    SNDITEMINFO info{};
    {
        SndLock lock;
        e.StreamItemInfo(mCurrentMusicItem, &info);
        e.StreamPosition(m.stream, &pos);
        e.ServiceHooks();
    }
    if (pos.items > 0) {
        // While paused the last volume is kept, so a rise from 0 is still noticed afterwards.
        if (!gAudio.paused) {
            if (mLastMusicVolume == 0 && v != 0) m.nowChanged = true;
            mLastMusicVolume = v;
        }
        return;
    }
    const int32_t tune = ChooseNextTune();
    // Nothing is queued then, and the next call tries again.
    if (tune < 0) return;
    snprintf(m.currentPath, sizeof m.currentPath, "%s", m.tunes[tune].path);
    copyNowPlaying(tune, v);
    SndLock lock;
    mCurrentMusicItem = e.StreamQueueFile(m.stream, 0, m.currentPath, 0);
    e.StreamVolume(m.stream, v);
}

bool Audio::IsMusicPlaying() const { return gAudio.music.playing; }
int32_t Audio::GetMusicMode() const { return gAudio.music.mode; }
int32_t Audio::GetTuneCount() const { return gAudio.music.total; }
const char* Audio::GetTunePath(int32_t tune) const {
    return (tune >= 0 && tune < gAudio.music.total) ? gAudio.music.tunes[tune].path : nullptr;
}
int32_t Audio::GetPlaylistCount() const { return gAudio.music.playlistCount; }
void Audio::SelectPlaylist(int32_t n) {
    gAudio.music.selectedPlaylist = n < 0 ? 0 : n;
    LoadPlaylist(gAudio.music.selectedPlaylist);
}
const char* Audio::GetNowPlayingName() const { return gAudio.music.nowName; }
const char* Audio::GetNowPlayingArtist() const { return gAudio.music.nowArtist; }
const char* Audio::GetNowPlayingAlbum() const { return gAudio.music.nowAlbum; }
// Reading clears the flag, so a change is handed out once.
bool Audio::TakeNowPlayingChanged() {
    const bool c = gAudio.music.nowChanged;
    gAudio.music.nowChanged = false;
    return c;
}

bool Audio::SelectCDMusic() {
    // The drive's door and readiness are asked first; without a drive the
    // streamed front-end music stays.
    if (!CdCommand("set cdaudio door closed", nullptr, 0)) return false;
    return false;
}

void Audio::NextCDTrack() {
    char answer[32] = "";
    if (!CdCommand("status cdaudio number of tracks", answer, sizeof answer)) return;
    const int32_t n = int32_t(strtol(answer, nullptr, 10));
    CdState& cd = gAudio.cd;
    // The same track count is taken as the same disc and moves one on, wrapping to 1: on a disc of
    // 10, track 10 is followed by 1. Another count starts at 1.
    cd.track = (n == cd.trackCount) ? (cd.track + 1 > n ? 1 : cd.track + 1) : 1;
    cd.trackCount = n;
}

void Audio::PlayCDTrack(int32_t track) {
    if (gAudio.music.mode != kMusicCD) return;
    if (!gAudio.cd.opened) {
        if (!CdCommand("open cdaudio", nullptr, 0)) return;
        gAudio.cd.opened = true;
    }
    if (gAudio.music.playing) return;
    char answer[32] = "";
    if (!CdCommand("status cdaudio number of tracks", answer, sizeof answer) || strtol(answer, nullptr, 10) <= 1) return;
    // The flag has to be set before UpdateMusicVolume, which returns when nothing plays.
    gAudio.music.playing = true;
    // In this time format a bare number after "from" is a track.
    CdCommand("set cdaudio time format tmsf", nullptr, 0);
    char command[48];
    snprintf(command, sizeof command, "play cdaudio from %d", int(track));
    CdCommand(command, nullptr, 0);
    if (!gAudio.paused) UpdateMusicVolume();
}

void Audio::StopCD() {
    gAudio.music.playing = false;
    char answer[32] = "";
    // The current track is asked before the stop so that it can be remembered; if the command
    // fails, the old number stays.
    if (CdCommand("status cdaudio current track", answer, sizeof answer))
        gAudio.cd.track = int32_t(strtol(answer, nullptr, 10));
    CdCommand("stop cdaudio", nullptr, 0);
}

void Audio::SetCDVolume(int32_t) {
    // The CD line's volume lives on a mixer device; this platform lists none.
    if (mixerGetNumDevs() == 0) return;
}
