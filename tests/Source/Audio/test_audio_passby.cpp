// A car passing the listener, heard through the real sound engine and SDL's
// disk audio driver: in the written file its sound rises and falls in level,
// and its pitch is higher coming than going.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Source/AI/Entity.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tools/writers/gamesounds.h"

namespace {

class PassBy : public AudioEnv {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        mSavedDriver = driver ? driver : "";
        AudioEnv::SetUp();
        mOutput = dir / "passby.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mOutput.c_str(), 1);
        SNDTEST_forgetconfig();
        dsound::UseSDL();         // SDL's disk driver, whatever an earlier test chose
        SetSoundEngine(nullptr);  // the real engine, not the recorder
    }
    void TearDown() override {
        if (QVVehicle* car = cars->mCars[1]) car->mBody = nullptr;
        AudioEnv::TearDown();
        SNDTEST_forgetconfig();
        if (mSavedDriver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", mSavedDriver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        RaceStarted = false;
    }
    long Frames() const {
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n / 4;
    }
    // Waits (bounded) until the driver has written `frames`; false when it stalls.
    bool WaitFor(long frames) const {
        for (int i = 0; i < 2000; ++i) {
            if (Frames() >= frames) return true;
            usleep(2000);
        }
        return false;
    }
    // The left and right channels summed, frame by frame.
    std::vector<int> Mono() const {
        std::vector<int> out;
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f) return out;
        int16_t frame[2];
        while (std::fread(frame, 2, 2, f) == 2) out.push_back(int(frame[0]) + int(frame[1]));
        std::fclose(f);
        return out;
    }
    std::string mSavedDriver, mOutput;
};

struct Window {
    double rms = 0;
    int crossings = 0;
};

TEST_F(PassBy, ACarPassingRisesAndFallsInPitchAndLevel) {
    ASSERT_TRUE(dir.write("AUDIO/SFX/Gen.bnk", "")) << "folder";
    const Bytes bank = BuildDemoEffectsBank(kDemoGeneralPatches, 220.0, DemoGeneralLoops());
    ASSERT_TRUE(WriteBytesToFile(dir / "AUDIO/SFX/Gen.bnk", bank));
    audio->Init();
    ASSERT_TRUE(audio->IsSoundOpen());
    audio->LoadBank((dir / "AUDIO/SFX/Gen").c_str(), kBankGeneral, CLASS_AUDIO);
    ASSERT_GE(audio->GetBank(kBankGeneral)->engineBank, 0);
    const long rate = long(audio::gAudio.config.rate);
    ASSERT_GT(rate, 0);
    rules->mPlayerCarSlot[0] = -1;

    // Traffic at 30 m/s along x, 8 to the listener's front, from 40 left to 40 right.
    NewtonBody body;
    body.Reset();
    body.active = 1;
    body.orientation = MATRIX3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    body.velocity = {30, 0, 0};
    QVVehicle* car = new QVVehicle();
    car->mSlot = 1;
    car->mSpeed = 30.0f;
    car->mBody = &body;
    cars->mCars[1] = car;
    cars->mCarCount = 2;
    const long perUpdate = rate / 30;
    ASSERT_TRUE(WaitFor(rate / 10)) << "the disk driver writes";
    for (int n = 0; n <= 80; ++n) {
        body.position = {-40.0f + float(n), 0, 8};
        audio->AddNearbyCar(car, AI::kEntityTraffic);
        audio->Update();
        ASSERT_TRUE(WaitFor(Frames() + perUpdate)) << n;
    }
    audio->StopAllSounds();
    ASSERT_TRUE(WaitFor(Frames() + rate / 4));

    // The file in 1/30 s windows: the audible stretch, its loudest window,
    // its first and last quarters.
    const std::vector<int> pcm = Mono();
    std::vector<Window> windows;
    for (size_t from = 0; from + size_t(perUpdate) <= pcm.size(); from += size_t(perUpdate)) {
        Window w;
        double sum = 0;
        for (size_t i = from; i < from + size_t(perUpdate); ++i) {
            sum += double(pcm[i]) * pcm[i];
            if (i > from && (pcm[i - 1] < 0) != (pcm[i] < 0)) ++w.crossings;
        }
        w.rms = std::sqrt(sum / double(perUpdate));
        windows.push_back(w);
    }
    size_t first = windows.size(), last = 0, loudest = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].rms > windows[loudest].rms) loudest = i;
        if (windows[i].rms > 50.0) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "the car is heard";
    const size_t length = last - first + 1;
    ASSERT_GE(length, 20u) << "heard while within its radius";
    EXPECT_GT(loudest, first + length / 4) << "the level rises";
    EXPECT_LT(loudest, last - length / 4) << "and falls";
    auto mean = [&](size_t a, size_t b, bool pitch) {
        double s = 0;
        for (size_t i = a; i < b; ++i) s += pitch ? windows[i].crossings : windows[i].rms;
        return s / double(b - a);
    };
    const size_t quarter = length / 4;
    EXPECT_GT(windows[loudest].rms, 2.0 * mean(first, first + 3, false));
    EXPECT_GT(windows[loudest].rms, 2.0 * mean(last - 2, last + 1, false));
    const double coming = mean(first + 2, first + quarter, true), going = mean(last - quarter, last - 1, true);
    EXPECT_GT(coming, 1.1 * going) << "higher coming (" << coming << ") than going (" << going << ")";
}

}  // namespace
