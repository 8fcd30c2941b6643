// The speech subsystem's data, stream and commentary (see Speech.h); the
// police radio's scripts are in SpeechRadio.cpp.
#include "Source/Audio/Speech.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/Phrase/Phrase.h"
#include "Source/Audio/SoundEngine.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "nixa/bigdir.h"
#include "nixa/file.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/timer.h"

// Loads the speech data, hands it to the phrase engine and turns the segments that engine picks
// into items queued on one sound stream. PostInit registers the events and fills the static bank
// slots; the level and front-end calls open and free the stream. A phrase starts in Say as an
// event number with value words. The phrase engine answers through SpeechStreamCallback, and
// QueueSegment finds the slot by its handle and queues the recording from that slot's archive.
// mEnabled and mStreamMemory gate this path, so the data has to be loaded before the stream is
// opened.
int32_t gUnitWordsA[6] = {1, 2, 4, 8, 16, 32};
int32_t gUnitWordsB[6] = {1, 2, 4, 8, 16, 32};
int32_t gUnitCallSigns[4] = {2, 8, 4, 32};

SpeechBankSlot Speech::sBankSlots[kSpeechBankSlots];

namespace {

constexpr int kSpeechPathSlot = 6;
constexpr int32_t kStreamItems = 26, kStreamBlocks = 300, kStreamExtra = 194560;
constexpr int32_t kSpeechRate = 4800;  // 24 kHz 16-bit sound, bytes per 100 ms
constexpr int32_t kCategoryVoice = 3;

Speech* speechSubsystem() { return GetSubsystem<Speech>(SLOT_SPEECH); }

// A handle of -1 marks a free slot: QueueSegment and ReleaseBankSlots pass over it.
void resetSlot(SpeechBankSlot& s) {
    s.handle = -1;
    s.path[0] = '\0';
    s.header = nullptr;
    s.reserved = 0;
    s.dataOffset = 0;
}

void debugPrint(const char*) {}
void debugPrintf(const char*, ...) {}
uint32_t tick() { return TIMER_gettick(); }

constexpr const char* kWithoutRadio = "no police radio";

// "<speech folder>english" (every language speaks English here).
void languageFolder(char* out, size_t size) { snprintf(out, size, "%senglish", GetPath(kSpeechPathSlot)); }

// An ini name of at most 63 characters.
void readName(const IniHandle& ini, const char* section, const char* key, char* out) {
    // The whole 64-byte buffer is copied at the end, so out must have room for 64 bytes whatever
    // the name's length. A key that is not found gives an empty name.
    char buffer[64] = {};
    if (!ini.GetString(section, key, buffer, sizeof buffer)) buffer[0] = '\0';
    buffer[63] = '\0';
    memcpy(out, buffer, sizeof buffer);
}

}  // namespace

Speech::Speech() { ClearBankSlots(); }

Speech::~Speech() = default;

// Speech stays off until PostInit has run to its end.
void Speech::Init() { mEnabled = 0; }

// ---------------------------------------------------------------- loading

void Speech::PostInit() {
    if (!audio::gAudio.soundOpen) {
        mEnabled = 0;
        return;
    }
    ClearBankSlots();
    SPEECH_init(SpeechStreamCallback, 0, kSpeechRate);
    const int32_t tableBytes = SPEECH_banktablesize(kSpeechBankSlots);
    // The phrase engine works in this block from SPEECH_setbanktable on, so it is freed in DeInit,
    // after SPEECH_shutdown.
    mBankTable = static_cast<void**>(MEM_alloc("bank mem", tableBytes, uint32_t(CLASS_AUDIO)));
    if (!mBankTable) {
        SPEECH_shutdown();
        mEnabled = 0;
        return;
    }
    SPEECH_setbanktable(kSpeechBankSlots, mBankTable);
    if (SPEECHHOSTOPS* ops = SPEECH_hostops()) {
        ops->print = debugPrint;
        ops->printf = debugPrintf;
        ops->tick = tick;
    }
    char folder[300];
    languageFolder(folder, sizeof folder);
    char path[400];
    snprintf(path, sizeof path, "%s\\events.evt", folder);
    mEventFile = audio::LoadWholeFile(path, &mEventFileSize, int32_t(CLASS_AUDIO | 0x400), kWithoutRadio);
    debugPrint("done loadfileadr\n");
    // Leaving here keeps mBankTable and any loaded event file; DeInit frees both and stops the
    // phrase engine although mEnabled is 0.
    if (!mEventFile || !SPEECH_registerevents(mEventFile, mEventFileSize, 0)) {
        if (mEventFile) PRINT_datafault(path, "damaged speech events; %s", kWithoutRadio);
        mEnabled = 0;
        return;
    }
    snprintf(path, sizeof path, "%s\\speechdr.viv", folder);
    mDirArchive = static_cast<uint8_t*>(
        audio::LoadWholeFile(path, &mDirArchiveSize, int32_t(CLASS_AUDIO | 0x400), kWithoutRadio));
    char why[160] = "";
    // A failed check is only reported. Loading goes on, and LoadBank tests the offset and size of
    // each header it finds.
    if (mDirArchive && BIGFILE_check(reinterpret_cast<const BIGDIR*>(mDirArchive), size_t(mDirArchiveSize),
                                     size_t(mDirArchiveSize), why, sizeof why) != BIGFILE_SOUND)
        PRINT_datafault(path, "%s; the police radio keeps the voices it can find", why);
    LoadBanks();
    // Set even when no bank could be loaded: events are then accepted, but no slot has a recording
    // to queue.
    mEnabled = 1;
}

void Speech::LoadBanks() {
    char folder[300];
    languageFolder(folder, sizeof folder);
    char path[400];
    // Runs on through both lists, so the location banks get the slots the named banks leave. A
    // slot is used up even when its bank fails to load.
    int slot = 0;
    snprintf(path, sizeof path, "%s\\spchbnks.ini", folder);
    {
        IniHandle ini(path, false);
        int32_t banks = 0;
        if (mDirArchive) CheckIniSection(ini, path, "speech", kWithoutRadio, {"numbanks"});
        ini.GetInt("speech", "numbanks", &banks);
        char archive[400];
        snprintf(archive, sizeof archive, "%s\\speechdr.viv", folder);
        for (int i = 0; i < banks && slot < kSpeechBankSlots; ++i) {
            char section[32], bank[64], viv[64];
            snprintf(section, sizeof section, "bank%d", i);
            readName(ini, section, "bank", bank);
            readName(ini, section, "viv", viv);
            // The first incomplete section ends the list, since a cut-off file would have nothing
            // usable after it. Without the header archive nothing is reported here, and LoadBank
            // returns at once.
            if (mDirArchive && (!bank[0] || !viv[0])) {
                PRINT_datafault(path, "[%s] has no bank and viv (cut short or damaged); the police radio misses voices",
                                section);
                break;
            }
            // The viv name serves twice: as the archive holding the recordings and as the folder
            // of the header inside speechdr.viv.
            LoadBank(bank, slot, viv, viv);
            // The banks it names are expected in the header archive (the
            // location passes below try names that may well be absent).
            if (mDirArchive && !sBankSlots[slot].header)
                PRINT_datafault(archive, "has no files\\%s\\%s.hdr; the police radio has no %s voice", viv, bank,
                                bank);
            ++slot;
        }
    }
    snprintf(path, sizeof path, "%s\\location.ini", folder);
    IniHandle ini(path, false);
    int32_t locations = 0;
    ini.GetInt("locations", "numloc", &locations);
    struct Pass {
        const char* archive;
        const char* prefix;  // dropped for language index 1
        const char* suffix;
        const char* folder;
    };
    // Each pass tries the same location names with its own decoration. A name "x" becomes "19x" in
    // the first pass, or plain "x" for language index 1, and "xR" in the rtrloc pass whatever the
    // language.
    static const Pass kPasses[6] = {
        {"19loc", "19", "", "19locations"}, {"27loc", "27", "", "27locations"}, {"31loc", "31", "", "31locations"},
        {"46loc", "", "", "46locations"},   {"rtrloc", "", "R", "rtrlocations"}, {"disploc", "", "D", "dlocations"},
    };
    const bool bare = audio::Setting(kSettingLanguage) == 1;
    // Up to six times numloc slots are wanted. When the slots run out, the later passes are the
    // ones that go without.
    for (const Pass& pass : kPasses)
        for (int j = 0; j < locations && slot < kSpeechBankSlots; ++j) {
            char key[32], name[64], bank[80];
            snprintf(key, sizeof key, "loc%d", j);
            readName(ini, "locations", key, name);
            snprintf(bank, sizeof bank, "%s%s%s", bare ? "" : pass.prefix, name, pass.suffix);
            LoadBank(bank, slot++, pass.archive, pass.folder);
        }
}

// Fills one slot: the header pointer, the archive path, the offset of the recordings and the
// phrase engine's handle. Returning before registration leaves the handle as it was, -1 after a
// clear, so the slot is never matched by QueueSegment.
void Speech::LoadBank(const char* bank, int slot, const char* archive, const char* folder) {
    if (!mDirArchive || slot < 0 || slot >= kSpeechBankSlots || !bank || !archive || !folder) return;
    SpeechBankSlot& s = sBankSlots[slot];
    char language[300];
    languageFolder(language, sizeof language);
    char path[400];
    const int pathLength = snprintf(path, sizeof path, "%s\\%s.viv", language, archive);
    // The slot keeps 79 characters: a longer path is refused, never cut.
    if (pathLength < 0 || pathLength >= kSpeechPathLength) return;
    char name[160];
    snprintf(name, sizeof name, "files\\%s\\%s.hdr", folder, bank);
    uint32_t offset = 0, size = 0;
    const BIGDIR* dir = reinterpret_cast<const BIGDIR*>(mDirArchive);
    if (!BIGFILE_find(dir, size_t(mDirArchiveSize), name, 0, &offset, &size)) return;
    // Every header problem names the archive: one line for all of them.
    char where[400];
    snprintf(where, sizeof where, "%s\\speechdr.viv", language);
    // Added in 64 bits, because a damaged directory could make a 32-bit sum wrap round and pass
    // the test.
    if (uint64_t(offset) + size > uint64_t(mDirArchiveSize) || size == 0) {
        PRINT_datafault(where, "%s is empty or outside the archive; the police radio has no %s voice", name, bank);
        return;
    }
    // Points into the archive block and is not a copy, so mDirArchive has to outlive the bank's
    // registration.
    s.header = mDirArchive + offset;
    memcpy(s.path, path, size_t(pathLength) + 1);
    char data[100];
    snprintf(data, sizeof data, "%s.dat", bank);
    int32_t dataSize = 0;
    s.dataOffset = FindFileInBigArchive(path, data, int32_t(CLASS_AUDIO | 0x500), &dataSize);
    // Registered before the recordings are checked. A bank whose data then proves bad keeps its
    // handle, so the phrase engine can still pick from it, but QueueSegment turns its segments
    // away because dataOffset is negative.
    s.handle = SPEECH_registerbank(s.header, int32_t(size));
    if (s.handle < 0) {
        PRINT_datafault(where, "%s is a damaged speech header; the police radio has no %s voice", name, bank);
        return;
    }
    checkBankData(s, data, bank, dataSize, size);
}

// Decides whether the bank's recordings can be streamed. Any fault is reported and leaves
// dataOffset negative, which is what QueueSegment tests; the handle and header stay in place.
void Speech::checkBankData(SpeechBankSlot& s, const char* member, const char* bank, int32_t memberSize,
                           uint32_t headerSize) {
    if (s.dataOffset < 0) {
        if (!FileExists(s.path)) PRINT_datafault(s.path, "missing; the police radio has none of its voices");
        else PRINT_datafault(s.path, "has no %s; the police radio has no %s voice", member, bank);
        return;
    }
    // The header places the bank's recordings up to the end of its data (in
    // units of (code + 1) x 256 bytes), each variant's after the one before
    // as the phrase engine finds them. A member that stops before the last
    // of those units, or runs past the archive's end, is cut short: the
    // stream would read on into whatever follows. Nothing of it is streamed.
    const uint8_t* header = s.header;
    const bool sized = headerSize >= 12;  // a registered header always is
    const int64_t unit = sized ? (int64_t(header[7]) + 1) * 256 : 256;
    // The header's 16-bit fields are read low byte first, unlike the segment entries below, which
    // have the high byte first.
    const int64_t end = sized ? int64_t(header[8] | header[9] << 8) : 0;
    // 0xFFFF means the bank has no variants; the loop below then does nothing and the data is
    // taken to start at 0.
    const int32_t variants = sized && (header[10] | header[11] << 8) != 0xFFFF ? header[10] | header[11] << 8 : 0;
    int64_t last = 0;  // where the last variant's data begins
    // Variant starts are counted in 256-byte blocks and kept to 24 bits. That can wrap, so a later
    // variant may start before an earlier one, and the largest start is taken instead of the last.
    for (int32_t v = 1; v < variants; ++v)
        last = std::max(last, int64_t(uint32_t(end * (unit / 256) * v) & 0xFFFFFFu) * 256);
    // With header[7] = 1, end = 10 and 3 variants, a unit is 512 bytes, the variants start at 0,
    // 5120 and 10240, and need is 10240 + 5120 = 15360.
    const int64_t need = end > 0 ? last + end * unit : 0;
    const int64_t fileSize = FILE_sizequiet(s.path);
    // An empty text means no fault so far; the tests below fill it, and the last lines act on it.
    char why[160] = "";
    if (need > 0 && memberSize == 0)
        snprintf(why, sizeof why, "%s is empty", member);
    else if (need > 0 && memberSize <= need - unit)
        snprintf(why, sizeof why, "%s is cut short (%d bytes, where its header places %lld)", member, int(memberSize),
                 static_cast<long long>(need));
    else if (int64_t(s.dataOffset) + memberSize > fileSize)
        snprintf(why, sizeof why, "is cut short (%s runs past its end)", member);
    // Each recording is a sound stream item: its first chunk is the stream's
    // header. The first recording of the bank shows whether the member holds
    // recordings at all (or garbage the stream would refuse as it plays).
    const int32_t params = sized ? header[4] & 15 : 0, segments = sized ? header[5] : 0;
    // Looks for the first entry with data of its own, tests that one and stops. A bank made up
    // only of aliases passes untested.
    for (int32_t i = 0; !why[0] && need > 0 && i < segments; ++i) {
        // The entries follow the 12 fixed header bytes, each with a two-byte position and then its
        // parameter bytes: with 2 parameters they lie at 12, 16, 20 and so on.
        const uint8_t* entry = header + 12 + (2 + params) * i;
        if (entry[0] & 0x80) continue;  // an alias plays another's data
        char tag[4] = {};
        // The position counts units: bytes 0x01 0x02 give 258, which is 132096 bytes into the
        // member when a unit is 512.
        const int64_t at = int64_t(s.dataOffset) + (int64_t(entry[0]) << 8 | entry[1]) * unit;
        // The range test must come first, as the read takes a 32-bit offset and the cast would cut
        // a larger one.
        if (at > INT32_MAX || !ReadFromBigArchive(s.path, int32_t(at), tag, 4, int32_t(CLASS_AUDIO | 0x500)) ||
            memcmp(tag, "SCHl", 4) != 0)
            snprintf(why, sizeof why, "%s holds no recording where its header places the first (damaged)", member);
        break;
    }
    if (!why[0]) return;
    PRINT_datafault(s.path, "%s; the police radio has no %s voice", why, bank);
    s.dataOffset = -1;
}

void Speech::ClearBankSlots() {
    // Only forgets the slots and tells the phrase engine nothing; registered banks go through
    // ReleaseBankSlots.
    for (SpeechBankSlot& s : sBankSlots) resetSlot(s);
}

void Speech::ReleaseBankSlots() {
    for (SpeechBankSlot& s : sBankSlots) {
        if (s.handle == -1) continue;
        if (SPEECH_getbank(s.handle)) SPEECH_releasebank(s.handle);
        resetSlot(s);
    }
}

void Speech::Shutdown() { DeInit(); }

void Speech::DeInit() {
    // The banks are released first, while the phrase engine still runs and the headers they point
    // to are still in memory. Pointers are nulled as their blocks go, so a second call finds
    // nothing left to free.
    ReleaseBankSlots();
    // The phrase engine keeps the bank table it was given: it is stopped
    // before the table goes, also when the radio never got going (no events
    // file, no stream), so nothing writes into the freed block later.
    if (mEnabled || mBankTable) SPEECH_shutdown();
    mEnabled = 0;
    freeStream();
    if (mBankTable) MEM_free(mBankTable);
    mBankTable = nullptr;
    if (mDirArchive) MEM_free(mDirArchive);
    mDirArchive = nullptr;
    mDirArchiveSize = 0;
    if (mEventFile) MEM_free(mEventFile);
    mEventFile = nullptr;
    mEventFileSize = 0;
}

// ---------------------------------------------------------------- the stream

bool Speech::OpenStream() {
    // The memory pointer doubles as the sign that the stream is open, so calling this again is
    // harmless. A failure clears mEnabled, and speech then stays off until PostInit runs again.
    if (mStreamMemory) return true;
    SoundEngine& e = Snd();
    SndLock lock;
    // The engine's own figure for the stream, with extra room on top; the same total is allocated
    // and passed to StreamOpen.
    const int32_t size = e.StreamMemSize(kStreamItems, kStreamBlocks) + kStreamExtra;
    void* memory = MEM_alloc("sndstream", size, uint32_t(CLASS_AUDIO | 0x500));
    if (!memory) {
        mEnabled = 0;
        return false;
    }
    SNDPARAMS p{};
    e.InitParams(&p);
    const int32_t stream = e.StreamOpen(&p, kStreamItems, kStreamBlocks, memory, size);
    if (stream < 0) {
        MEM_free(memory);
        mEnabled = 0;
        return false;
    }
    // Both members are set only after the open succeeded, so the other methods never see memory
    // without a valid stream.
    mStream = stream;
    mStreamMemory = memory;
    return true;
}

void Speech::freeStream() {
    if (!mStreamMemory) return;
    {
        // The engine mixes on its own thread and the stream lives in this memory, so it is stopped
        // and closed under the lock before the block is freed.
        SndLock lock;
        Snd().StreamStop(mStream);
        Snd().StreamClose(mStream);
    }
    MEM_free(mStreamMemory);
    mStreamMemory = nullptr;
    mStream = -1;
    mStreamState = 0;
}

void Speech::CloseStream() { freeStream(); }

// Ends what is playing but keeps the stream open, so new segments can be queued straight away.
void Speech::Stop() {
    if (!mEnabled || !mStreamMemory) return;
    SndLock lock;
    Snd().StreamStop(mStream);
}

int32_t Speech::UpdateStreamState() {
    if (!mEnabled || !mStreamMemory) return 0;
    // Zeroed first, so the count reads 0 if the engine does not fill it in.
    SNDSTREAMPOS pos{};
    {
        SndLock lock;
        Snd().StreamPosition(mStream, &pos);
    }
    mStreamState = pos.items;
    return mStreamState;
}

// Returns 0 without queueing when speech is off, no slot has the handle, the bank's recordings
// were refused or the offset is negative. The offset counts from the start of the bank's data, so
// the member's place in the archive is added to it.
int32_t Speech::QueueSegment(int32_t handle, int32_t offset) {
    if (!mEnabled || !mStreamMemory) return 0;
    const SpeechBankSlot* slot = nullptr;
    for (const SpeechBankSlot& s : sBankSlots)
        if (s.handle != -1 && s.handle == handle) {
            slot = &s;
            break;
        }
    if (!slot || slot->dataOffset < 0 || offset < 0) return 0;
    SoundEngine& e = Snd();
    SndLock lock;
    const int32_t result = e.StreamQueueFile(mStream, 0, slot->path, slot->dataOffset + offset);
    // Worked out anew for each segment, so a changed volume setting takes hold with the next one
    // queued.
    int32_t volume = Audio::ScaleVolume(127, kCategoryVoice, 127);
    if (audio::gAudio.music.mode == audio::kMusicFrontEnd) {
        // The front end plays speech a fifth louder, held to the 127 maximum: 100 becomes 120,
        // while 110 would be 132 and becomes 127.
        volume = volume * 12 / 10;
        volume = volume < 0 ? 0 : (volume > 127 ? 127 : volume);
    }
    e.StreamVolume(mStream, volume);
    return result;
}

void SpeechStreamCallback(const SPEECHSEGMENT* segment) {
    // The phrase engine passes no object, so the subsystem is looked up on each call and the
    // segment is dropped when there is none.
    if (Speech* s = speechSubsystem(); s && segment) s->QueueSegment(segment->bank, segment->offset);
}

// ---------------------------------------------------------------- lifecycle

void Speech::shuffleUnits() {
    // Two to five rounds of swaps. Swapping keeps each value in its table exactly once, and a draw
    // of two equal indices changes nothing.
    const int passes = int(audio::Random() & 3) + 2;
    for (int n = 0; n < passes; ++n) {
        const uint32_t i = audio::Random() % 6;
        const uint32_t j = audio::Random() % 6;
        // Both word tables swap the same pair, so entry i of one keeps matching entry i of the
        // other.
        std::swap(gUnitWordsB[i], gUnitWordsB[j]);
        std::swap(gUnitWordsA[i], gUnitWordsA[j]);
        const uint32_t k = audio::Random() & 3;
        const uint32_t l = audio::Random() & 3;
        std::swap(gUnitCallSigns[k], gUnitCallSigns[l]);
    }
}

void Speech::resetRaceState() {
    mSpeedReportDelay = mStatusReportDelay = 10000;
    mSpeedReportStart = mStatusReportStart = 0;
    mOpeningReported = mSlowReported = 0;
    mLastReported = mHeatLevel = mStreamState = 0;
    mPursuitFlag1 = mPursuitFlag2 = mSpeedCalled = mPursuitStarted = 0;
    mRoadblockRefused[0] = mRoadblockRefused[1] = 0;
    mHelicopterRefused[0] = mHelicopterRefused[1] = 0;
    // -1 stands for no unit yet, as 0 is a usable index.
    mLastUnit = mUnit[0] = mUnit[1] = mUnitKey = -1;
    // Also lifts the limit of 0 that AnnounceRaceResult sets at the end of a race.
    mItemLimit = kSpeechItemLimit;
    mAlternation = int32_t(audio::Random() % 3);
}

void Speech::LevelInit() {
    shuffleUnits();
    // Opened only if loading succeeded; a failed open turns speech off, and the race state is
    // reset all the same.
    if (mEnabled) OpenStream();
    resetRaceState();
}

void Speech::LevelReset() {
    resetRaceState();
    mAlternation = int32_t(audio::Random() % 3);
    // AnnounceRaceResult zeroes the value of these two groups but leaves base alone, so base
    // brings the earlier volume back. ApplyChannelVolumes has to follow, to carry the restored
    // values to the channels.
    audio::gAudio.volumes[kGroupPlayer].value = audio::gAudio.volumes[kGroupPlayer].base;
    audio::gAudio.volumes[kGroupOpponent].value = audio::gAudio.volumes[kGroupOpponent].base;
    audio::gAudio.effectsMuted = false;
    if (Audio* a = GetSubsystem<Audio>(SLOT_AUDIO)) {
        a->ApplyChannelVolumes();
        a->SetSirensSuspended(false);
    }
}

void Speech::LevelDeInit() { freeStream(); }

void Speech::FrontEndInit() {
    if (mEnabled) OpenStream();
}

void Speech::FrontEndDeInit() { freeStream(); }

// ---------------------------------------------------------------- saying

void Speech::Say(int event, std::initializer_list<int32_t> values) {
    // Words that are not given stay 0, and values beyond SPEECH_VALUES are dropped. mEnabled is
    // not looked at here: the callers test it first. The commit must come after the request it
    // releases.
    int32_t words[SPEECH_VALUES] = {};
    int n = 0;
    for (int32_t v : values)
        if (n < SPEECH_VALUES) words[n++] = v;
    if (!SPEECH_request) return;
    SPEECH_request(SPEECH_eventid(0, 0, event), n, words);
    SPEECH_commit(0);
}

// ---------------------------------------------------------------- commentary

namespace {
bool speechDisabledByRules() { return audio::ReplayPlayback(); }
}  // namespace

int32_t Speech::TrackWord(int track) {
    // One bit per track, not in bit order: track 0 gives 0x1000, while tracks 6, 7 and 8 give 4, 2
    // and 1. A track outside 0 to 11 gives 0.
    static const int32_t kWords[12] = {0x1000, 0x2000, 0x4000, 0x40, 0x80, 0x100, 4, 2, 1, 0x200, 0x400, 0x800};
    return track >= 0 && track < 12 ? kWords[track] : 0;
}

int32_t Speech::CarChoiceWord(int choice) { return choice == 0 ? 0x100000 : (choice == 1 ? 0x80000 : 0); }

int32_t Speech::LevelWord(int level, bool flag) {
    // Not a plain shift: 2, 8 and 32 are left out, so level 3 gives 16 and level 4 gives 64. A set
    // flag or a level outside 1 to 8 gives 0.
    static const int32_t kWords[8] = {1, 4, 16, 64, 128, 256, 512, 1024};
    return !flag && level >= 1 && level <= 8 ? kWords[level - 1] : 0;
}

int32_t Speech::GridWord(int row, int column) {
    if (row < 1 || row > 3 || column < 0 || column > 2) return 0;
    // Rows count from 1 and columns from 0, three bits to a row: row 2, column 1 is bit 4, or 16,
    // and row 3, column 2 is bit 8, or 256.
    return 1 << ((row - 1) * 3 + column);
}

void Speech::PlayCarChosen(int choice) {
    if (!mEnabled) return;
    // Cuts off the phrase still playing, so that quick changes of choice do not pile up in the
    // stream.
    if (IsStreamPlaying()) Stop();
    Say(146, {2, CarChoiceWord(choice)});
}

void Speech::PlayTrackChosen(int track) {
    if (!mEnabled) return;
    if (IsStreamPlaying()) Stop();
    Say(155, {TrackWord(track)});
}

void Speech::PlayLapPhrase(int kind) {
    // Counted and remembered before the tests, so the record is kept even when nothing is spoken.
    ++mLapPhraseCount;
    mLastLapPhrase = kind;
    if (!mEnabled || speechDisabledByRules()) return;
    if (kind == 0) Say(160, {0x100000});
    else if (kind == 1) Say(160, {1});
    else if (kind == 2) Say(220, {});
}

void Speech::PlayResultsPhrase(int who) {
    if (!mEnabled) return;
    // Any value but -1 plays a sample through the Audio subsystem and no phrase; -1 goes on to the
    // spoken comment.
    if (who != -1) {
        if (Audio* a = GetSubsystem<Audio>(SLOT_AUDIO)) a->PlaySample(114, who == 0 ? 3 : 2, 64, 127, 0, 0);
        return;
    }
    const int raceType = audio::Setting(kSettingRaceType);
    if ((raceType != 4 && raceType != 10) || speechDisabledByRules()) return;
    // True for 51 to 99, so 49 times in 100. It is drawn again after the main phrase, so event 222
    // may come before it, after it, on both sides or not at all.
    if (audio::Random() % 100 > 50) Say(222, {});
    Say(203, {0, 0});
    if (audio::Random() % 100 > 50) Say(222, {});
}

void Speech::AnnounceRaceResult(int place0, int place1) {
    ++mAnnounceCount;
    mAnnouncedPlaces[0] = place0;
    mAnnouncedPlaces[1] = place1;
    if (!mEnabled) return;
    // The mute lasts until LevelReset restores the values from base. The places are recorded above
    // the mEnabled test, but nothing is muted while speech is off.
    audio::gAudio.volumes[kGroupPlayer].value = 0;
    audio::gAudio.volumes[kGroupOpponent].value = 0;
    audio::gAudio.effectsMuted = true;
    Audio* a = GetSubsystem<Audio>(SLOT_AUDIO);
    if (a) {
        a->ApplyChannelVolumes();
        a->StopAllSounds();
    }
    // Clears the stream so the result is not held up behind older speech.
    Stop();
    mItemLimit = 0;
    GameRules* rules = GetGameRules();
    const CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
    // Without a car manager the count is 0, no place is below it, and the place phrases are
    // skipped.
    const int carCount = cars ? cars->mCarCount : 0;
    const int raceType = audio::Setting(kSettingRaceType);
    const bool silentType = raceType == 4 || (raceType >= 8 && raceType <= 13);
    // Only the first three places have a word; the others give 0.
    auto placeWord = [](int place, int32_t first, int32_t second, int32_t third) {
        return place == 1 ? first : (place == 2 ? second : (place == 3 ? third : 0));
    };
    if (audio::LocalPlayers() >= 2) {
        // The lower place wins, and equal places count for the first player.
        const int best = place0 <= place1 ? place0 : place1;
        const int32_t winner = place0 <= place1 ? 0x20000 : 0x8000;
        if (raceType == 1) {
            Say(best == 1 ? 169 : 220, {});
        } else if (raceType == 6) {
            Say(213, {winner});
        } else if (!silentType) {
            // The strict comparison leaves out the last place: with 6 cars, place 2 sends 0x10,
            // place 4 sends 0 and place 6 says nothing. The second player has separate bits, so
            // the phrase can tell the two apart.
            if (place0 < carCount) Say(165, {placeWord(place0, 2, 0x10, 0x80), 0});
            if (place1 < carCount) Say(165, {placeWord(place1, 4, 0x20, 0x100), 0});
        }
        return;
    }
    if (rules && rules->IsEventTreeMode()) {
        // Unlike the place phrases of event 165, a place beyond third is not spoken here at all.
        const int32_t p = placeWord(place0, 2, 8, 0x20);
        if (p) Say(167, {p});
        return;
    }
    // A lone car has no one to be placed against; the event tree case above is handled before this
    // test.
    if (carCount == 1) return;
    if (raceType == 1) {
        Say(place0 == 1 ? 169 : 220, {});
    } else if (!silentType && raceType != 6) {
        if (place0 < carCount) Say(165, {placeWord(place0, 1, 8, 0x40), 0});
    }
}
