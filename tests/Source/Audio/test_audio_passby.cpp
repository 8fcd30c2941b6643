// A car passing the listener, heard through the real sound engine with its
// mixer run by hand, a thirtieth of a second after each audio update: its
// sound rises and falls in level, and its pitch is higher coming than going.
// Mixed by hand, what is heard does not depend on how busy the machine is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Source/AI/Entity.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tools/demo/gamesounds.h"

namespace {

class PassBy : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        dsound::UseNull();
        SNDTEST_forgetconfig();
        SNDTEST_manualmixer(1);
        SetSoundEngine(nullptr);  // the real engine, not the recorder
    }
    void TearDown() override {
        if (QVVehicle* car = cars->mCars[1]) car->mBody = nullptr;
        AudioEnv::TearDown();
        SNDTEST_manualmixer(0);
        SNDTEST_forgetconfig();
        dsound::UseSDL();
        RaceStarted = false;
    }
    // Mixes `frames` more frames onto the recording, the channels summed.
    void Render(long frames) {
        SNDCONFIG config{};
        SND_getconfig(&config);
        const size_t channels = size_t(std::max<int32_t>(1, config.outchannels));
        std::vector<int16_t> out(size_t(frames) * channels);
        SNDTEST_render(out.data(), uint32_t(frames));
        for (size_t f = 0; f < size_t(frames); ++f) {
            int sum = 0;
            for (size_t c = 0; c < channels; ++c) sum += out[f * channels + c];
            mPcm.push_back(sum);
        }
    }
    std::vector<int> mPcm;
};

struct Window {
    double rms = 0;
    int crossings = 0;
};

TEST_F(PassBy, ACarPassingRisesAndFallsInPitchAndLevel) {
    ASSERT_TRUE(dir.write("AUDIO/SFX/Gen.bnk", "")) << "folder";
    const Bytes bank = BuildDemoGeneralBank();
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
    Render(rate / 10);
    for (int n = 0; n <= 80; ++n) {
        body.position = {-40.0f + float(n), 0, 8};
        audio->AddNearbyCar(car, AI::kEntityTraffic);
        audio->Update();
        Render(perUpdate);
    }
    audio->StopAllSounds();
    Render(rate / 4);

    // The recording in 1/30 s windows: the audible stretch, its loudest
    // window, its first and last quarters.
    const std::vector<int>& pcm = mPcm;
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
