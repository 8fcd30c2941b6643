// Set-up shared by the fuzz targets of the police radio's loader: the demo's
// speech files (tones for voices) in a scratch folder (removed at exit), the
// path system and game rules speech reads, and one run of the loader: the
// banks of "spchbnks.ini" and "location.ini" looked up in a header archive
// held in a block of exactly its size (a read past it is caught), their data
// looked up in the bank archives on disk, then every demo radio call asked
// for and built from the banks that registered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "Source/Audio/Speech.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "tests/fuzz/FuzzIniFile.h"
#include "tests/support/LowHeap.h"
#include "tools/demo/demospeech.h"

namespace fuzzspeech {

inline std::string& Language() {
    static std::string folder;
    return folder;
}
inline Speech*& TheSpeech() {
    static Speech* speech = nullptr;
    return speech;
}
inline std::string& Events() {
    static std::string bytes;
    return bytes;
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// False when any part of the set-up fails.
inline bool SetUp(const char* prefix) {
    if (!fuzzini::StartQuiet()) return false;
    std::string root = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(&root[0])) return false;
    static std::string removed;
    removed = root;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(removed, ec);
    });
    std::string error;
    if (!WriteDemoSpeech(root, &error, false)) return false;
    Language() = root + "/AUDIO/SPEECH/english";
    Events() = ReadWhole(Language() + "/events.evt");
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    gSystemManager->SetSlot(SLOT_GAMERULES, new ("GameRules", CLASS_LEVEL) GameRules());
    snprintf(paths->mPaths[6], kPathLength, "%s/AUDIO/SPEECH/", root.c_str());
    TheSpeech() = new ("Speech", CLASS_AUDIO) Speech();
    return !Events().empty();
}

// Each segment the phrase engine plays comes from a bank the loader filled.
inline void Played(const SPEECHSEGMENT* segment) {
    if (!segment || segment->offset < 0 || segment->length < 0) __builtin_trap();
    bool known = false;
    for (const SpeechBankSlot& s : Speech::sBankSlots) known = known || (s.handle >= 0 && s.handle == segment->bank);
    if (!known) __builtin_trap();
    TheSpeech()->QueueSegment(segment->bank, segment->offset);  // no stream: nothing is queued
}

// Loads the banks from this header archive and says every demo call.
inline void Run(const uint8_t* archive, size_t size) {
    Speech* speech = TheSpeech();
    CloseAllBigArchives();
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    static std::vector<uint8_t> table(size_t(SPEECH_banktablesize(kSpeechBankSlots)));
    SPEECH_init(Played, 0, 4800);
    SPEECH_setbanktable(kSpeechBankSlots, table.data());
    std::vector<uint8_t> events(Events().begin(), Events().end());
    if (SPEECH_registerevents(events.data(), int32_t(events.size()), 0) != 1) __builtin_trap();
    Speech::ClearBankSlots();
    uint8_t* copy = size ? static_cast<uint8_t*>(testsupport::LowCopy(archive, size)) : nullptr;
    speech->mDirArchive = copy;
    speech->mDirArchiveSize = int32_t(size);
    speech->LoadBanks();
    for (const SpeechBankSlot& s : Speech::sBankSlots) {
        if (s.handle < 0) continue;
        if (!s.header || s.header < copy || s.header >= copy + size) __builtin_trap();
        if (strnlen(s.path, sizeof s.path) >= sizeof s.path) __builtin_trap();
    }
    speech->mEnabled = 1;
    for (const DemoSpeechCall& call : DemoSpeechCalls()) {
        int32_t words[SPEECH_VALUES] = {};
        int32_t n = 0;
        for (int32_t w : call.words)
            if (n < SPEECH_VALUES) words[n++] = w;
        SPEECH_request(SPEECH_eventid(0, 0, call.number), n, words);
        SPEECH_commit(0);
    }
    speech->mEnabled = 0;
    speech->ReleaseBankSlots();
    SPEECH_shutdown();
    speech->mDirArchive = nullptr;
    speech->mDirArchiveSize = 0;
    testsupport::LowFree(copy);
}

}  // namespace fuzzspeech
