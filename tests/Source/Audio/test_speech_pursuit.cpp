// The police radio in a whole headless pursuit on the demo data, heard
// through the real sound engine and SDL's disk audio driver: the start call
// (radio event 1) when the cop's radar catches the player, the helicopter's
// call (13) when it is taken, the backup's (25) when a cop joins. Each call's
// phrase is asked of the phrase engine, its segments are queued on the speech
// stream, and the written file holds speech after each moment (every other
// sound of the race is turned down, so what is heard is the radio; before
// the race, leaving the front end plays its leave sound).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/Phrase/Phrase.h"
#include "Source/Audio/SoundEngine.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/sound_testseam.h"
#include "nixa/timer.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/RoadDriver.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/WholeGameRace.h"
#include "tools/demo/demospeech.h"
#include "tools/formats/speech.h"

namespace {

// The real engine, with the speech stream's queued files written down.
class StreamWatch : public SoundEngine {
public:
    int32_t StreamQueueFile(int32_t stream, int32_t hold, const char* name, int32_t start) override {
        const int32_t r = SoundEngine::StreamQueueFile(stream, hold, name, start);
        if (name && std::strstr(name, "SPEECH")) ++queued;
        return r;
    }
    int queued = 0;
};

struct Moment {
    int radio;                  // the radio event
    int tick;
    std::vector<int> phrases;   // the phrase events asked at that tick
    int segments = 0;           // segments queued on the speech stream then
    long fileFrom = 0, fileTo = 0;
};

std::vector<int> gPhrases;
SPEECHQUEUEFN gEngineHook = nullptr;
int32_t recordRequest(int32_t id, int32_t count, const int32_t* values) {
    gPhrases.push_back(id & 0xFFFF);
    return gEngineHook ? gEngineHook(id, count, values) : 0;
}

// Below the cops' 60 mph until the pursuit starts, then about 75 mph.
float gPursuitTargetSpeed = 20.0f;

bool ScriptedSpeeder(void*, int player, ControlInput* out) {
    return testsupport::DriveAlongRoad(player, out, gPursuitTargetSpeed);
}

// Every helicopter back in the pool (one sent home is free again).
void HelicopterPoolFree() {
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    for (int i = 0; i < pool.mHelicopterCount; ++i)
        if (pool.mHelicopters[i]) pool.mHelicopters[i]->mTaken = false;
}

class SpeechPursuit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
        sData = new testsupport::TempDir("qrz_speechpursuit");
        std::string error;
        sDataGood = testsupport::WriteDemoTree(*sData, &error) && WriteDemoSpeech(sData->path(), &error);
        if (!sDataGood) std::fprintf(stderr, "demo data: %s\n", error.c_str());
    }
    static void TearDownTestSuite() {
        delete sData;
        sData = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sDataGood);
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        mSavedDriver = driver ? driver : "";
        mOutput = std::string(sData->path()) + "/radio.raw";
        std::remove(mOutput.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mOutput.c_str(), 1);
        SNDTEST_forgetconfig();
        dsound::UseSDL();
        SetSoundEngine(&watch);
        gPhrases.clear();
    }
    void TearDown() override {
        SPEECH_request = gEngineHook;
        game.Stop();
        audio::gAudio.windowMinimised = nullptr;
        audio::gAudio.windowActive = nullptr;
        SetSoundEngine(nullptr);
        SNDTEST_forgetconfig();
        if (mSavedDriver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", mSavedDriver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // The player alone with the police; only the radio is audible.
    static void Choose(GameRules* rules) {
        rules->mCopsOn = 1;
        rules->mAIRacers = 0;
        rules->mTrafficLevel = 0;
        rules->mLaps = 5;
        rules->mDifficulty = 2;
        rules->SetSetting(kSettingDifficulty, 2);
        for (int s : {kSettingMenuMusicVolume, kSettingRaceMusicVolume, kSettingEngineVolume, kSettingEffectsVolume})
            rules->SetSetting(s, 0);
        rules->SetSetting(kSettingVoiceVolume, 127);
    }

    long Frames() const {
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n / 4;
    }
    // Waits (bounded) until the speech stream has played what it holds, then
    // a little more so the driver has written it.
    void Drain(Speech* speech) {
        for (int i = 0; i < 5000; ++i) {
            SNDSTREAMPOS pos{};
            {
                SndLock lock;
                Snd().StreamPosition(speech->mStream, &pos);
            }
            if (pos.items == 0) break;
            // The game loop polls its tasks every frame: the sound engine's
            // service among them feeds the stream.
            SYNCTASK_poll(0);
            usleep(2000);
        }
        const long until = Frames() + 4800;
        for (int i = 0; i < 2000 && Frames() < until; ++i) {
            SYNCTASK_poll(0);
            usleep(2000);
        }
    }
    // Waits (bounded) until the driver has written `frames` frames.
    void WaitWritten(long frames) {
        for (int i = 0; i < 20000 && Frames() < frames; ++i) {
            SYNCTASK_poll(0);
            usleep(2000);
        }
    }
    double Rms(long from, long to) const {
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f || to <= from) {
            if (f) std::fclose(f);
            return 0.0;
        }
        std::fseek(f, from * 4, SEEK_SET);
        double sum = 0;
        long n = 0;
        int16_t frame[2];
        while (n < to - from && std::fread(frame, 2, 2, f) == 2) {
            const double v = double(frame[0]) + double(frame[1]);
            sum += v * v;
            ++n;
        }
        std::fclose(f);
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
    AI::Pursuit* Running(AI::PursuitDirector* director) {
        for (int i = 0; i < AI::kPursuitRecords; ++i)
            if (director->GetPursuit(i)->IsRunning()) return director->GetPursuit(i);
        return nullptr;
    }

    static testsupport::TempDir* sData;
    static bool sDataGood;
    StreamWatch watch;
    testsupport::WholeGameRace game;
    std::string mSavedDriver, mOutput;
};
testsupport::TempDir* SpeechPursuit::sData = nullptr;
bool SpeechPursuit::sDataGood = false;

TEST_F(SpeechPursuit, TheRadioCallsTheStartTheHelicopterAndTheBackup) {
    std::string why;
    testsupport::WholeGameRace::Setup setup;
    setup.sound = true;
    setup.choose = Choose;
    // The race is about the radio's calls: every police car patrols, so one
    // is left free to come as backup once the chase has taken the others.
    long frontEndLeft = 0;
    setup.gridMade = [&](GameRules* rules) {
        for (int i = 0; i < kGridEntries; ++i)
            if (RaceEntry* e = rules->GetRaceEntry(i); e && e->mCop) e->mRoadblock = 0;
        frontEndLeft = Frames();
    };
    ASSERT_TRUE(game.Start(sData->path(), setup, &why)) << why;
    Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH);
    ASSERT_NE(nullptr, speech);
    ASSERT_EQ(1, speech->mEnabled) << "the demo's speech data loads";
    ASSERT_NE(nullptr, speech->mStreamMemory) << "the speech stream is open";
    // No window in this race: the focus mute must not silence it.
    audio::gAudio.windowMinimised = [] { return false; };
    audio::gAudio.windowActive = [] { return true; };
    GetSubsystem<Audio>(SLOT_AUDIO)->SyncWithWindowFocus();
    gEngineHook = SPEECH_request;
    SPEECH_request = recordRequest;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    ai->mScriptedControls = ScriptedSpeeder;

    // The front end's leave sound had played out (into the mixer's ring)
    // when the race made its grid: it has left the ring (0.4 s) and the
    // device's buffer once half a second more is written.
    const long rate = long(audio::gAudio.config.rate);
    ASSERT_GT(rate, 0);
    const long silentFrom = frontEndLeft + rate / 2;
    WaitWritten(silentFrom);
    ASSERT_GE(Frames(), silentFrom) << "the disk driver wrote the race's start";

    std::vector<Moment> moments;
    int escalated = -1, copsSeen = 0;
    bool helicopterSeen = false;
    int pursuitTick = -1, helicopterTick = -1, backupTick = -1;
    gPursuitTargetSpeed = 20.0f;
    for (int t = 0; t < 300 + 90 * 60 && backupTick < 0; ++t) {
        const int events = speech->mEventCount;
        const size_t phrases = gPhrases.size();
        const int queued = watch.queued;
        // Once the race runs, the first patrol cop spots the player: the
        // director starts the pursuit as its radar would.
        if (t == 600 && !Running(director)) {
            gPursuitTargetSpeed = 33.5f;
            ASSERT_NE(nullptr, director->GetPatrolCop(0));
            ASSERT_NE(nullptr, director->StartPursuit(director->GetPatrolCop(0), ai->GetPlayerEntity(0), false));
        }
        const int tick = SimTick;
        game.Ticks(1);
        AI::Pursuit* p = Running(director);
        if (p && pursuitTick < 0) pursuitTick = tick;
        // The opening wants the helicopter; once it is taken, backup falls due.
        if (p && p->mSerial != escalated) {
            escalated = p->mSerial;
            // The helicopter comes with the director's call once the chase runs.
            if (p->mHelicopter) p->ReleaseHelicopter();
            HelicopterPoolFree();
            p->mHelicopterWanted = true;
            p->mBackupRequested = true;  // held back until the helicopter has its call
            copsSeen = int(p->mCopCount);
        }
        if (p && p->mHelicopter && !helicopterSeen) {
            helicopterSeen = true;
            helicopterTick = tick;
            p->mBackupRequested = false;
            p->mBackupFrame = SimTick;
            if (p->mBackupsWanted < 1) p->mBackupsWanted = 1;
            // A patrol cop free to come: one off its speed trap if none is idle.
            bool idle = false;
            for (int i = 0; i < director->GetPatrolCopCount(); ++i)
                idle = idle || director->GetPatrolCop(i)->GetState() == AI::kCopInactivated;
            for (int i = 0; i < director->GetPatrolCopCount() && !idle; ++i)
                if (AI::AICop* c = director->GetPatrolCop(i); !c->InPursuit()) {
                    c->HandleEvent(AI::kCopEventDeactivate);
                    idle = true;
                }
        }
        if (p && helicopterSeen && int(p->mCopCount) > copsSeen && backupTick < 0) backupTick = tick;
        if (speech->mEventCount != events) {
            Moment m{speech->mLastEvent, tick, {}, watch.queued - queued, Frames(), 0};
            m.phrases.assign(gPhrases.begin() + long(phrases), gPhrases.end());
            Drain(speech);
            m.fileTo = Frames();
            moments.push_back(m);
        }
    }
    ASSERT_GE(pursuitTick, 0) << "no pursuit started";
    ASSERT_GE(helicopterTick, 0) << "no helicopter";
    AI::Pursuit* last = Running(director);
    ASSERT_GE(backupTick, 0) << "no backup; helicopter at " << helicopterTick << ", pursuit "
                             << (last ? int(last->mCopCount) : -1) << " cops (" << copsSeen << " at the start), "
                             << director->GetPatrolCopCount() << " patrol cops";

    for (const Moment& m : moments) {
        std::string said;
        for (int ph : m.phrases) said += " " + std::to_string(ph);
        std::fprintf(stderr, "radio %d at %d: phrases%s, %d segments, frames %ld..%ld rms %.0f\n", m.radio, m.tick, said.c_str(),
                     m.segments, m.fileFrom, m.fileTo, Rms(m.fileFrom, m.fileTo));
    }
    auto find = [&](int radio) -> const Moment* {
        for (const Moment& m : moments)
            if (m.radio == radio) return &m;
        return nullptr;
    };
    const struct {
        int radio, tick;
        std::vector<int> phrases;  // one of these is asked for
    } expected[] = {
        {1, pursuitTick, {7, 15, 16, 17}},
        {13, helicopterTick, {53}},
        {25, backupTick, {19}},
    };
    for (const auto& e : expected) {
        const Moment* m = find(e.radio);
        ASSERT_NE(nullptr, m) << "radio event " << e.radio << " never made (expected at tick " << e.tick << ")";
        EXPECT_EQ(e.tick, m->tick) << "radio event " << e.radio;
        bool asked = false;
        for (int ph : m->phrases)
            for (int want : e.phrases) asked = asked || ph == want;
        EXPECT_TRUE(asked) << "radio event " << e.radio << " asks for its phrase";
        EXPECT_GT(m->segments, 0) << "radio event " << e.radio << " is streamed";
        EXPECT_GT(Rms(m->fileFrom, m->fileTo), 300.0) << "radio event " << e.radio << " is heard";
    }
    ASSERT_FALSE(moments.empty());
    EXPECT_LT(Rms(silentFrom, moments.front().fileFrom), 50.0) << "silence before the radio";
}

}  // namespace
