// Shared set-up of the sound engine tests: the engine opened on the null
// output (nothing plays until the test renders or moves the device clock),
// the mixer run by hand, and banks built with the bank writer.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/formats/sound.h"

inline std::vector<int16_t> Constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }
inline std::vector<int16_t> Sine(size_t n, double freq, double rate, double amp) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = int16_t(std::lrint(amp * std::sin(2 * M_PI * freq * double(i) / rate)));
    return s;
}

class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        null_ = dsound::UseNull();
        SNDTEST_forgetconfig();
        SNDTEST_manualmixer(1);
        SND_getconfig(&config_);
    }
    void TearDown() override {
        if (SND_isopen()) SND_close();
        SNDTEST_manualmixer(0);
        SNDTEST_setmixhooks(nullptr, nullptr);
        SNDTEST_forgetconfig();
        dsound::SetDeviceOptions(dsound::DeviceOptions());
        dsound::UseSDL();
        EXPECT_EQ(0, dsound::LiveObjects());
    }
    // Opens with the configuration as the test left it in config_.
    void Open() {
        ASSERT_EQ(0, SND_setconfig(&config_));
        ASSERT_EQ(0, SND_open(workspace_.data(), int32_t(workspace_.size())));
        SND_getconfig(&config_);
    }
    int32_t AddBank(const std::vector<SoundSample>& samples) {
        banks_.push_back(BuildSoundBank(samples));
        int32_t slot = -1;
        const int32_t rc = SND_addbank(&slot, banks_.back().data(), uint32_t(banks_.back().size()));
        EXPECT_EQ(8, rc);
        return slot;
    }
    int32_t Play(int32_t slot, int32_t sample, const SNDPARAMS* p = nullptr) {
        SNDPARAMS d;
        SND_initparams(&d);
        return SND_play(slot, sample, p ? p : &d);
    }
    // Renders frames of interleaved output.
    std::vector<int16_t> Render(uint32_t frames) {
        std::vector<int16_t> out(size_t(frames) * config_.outchannels);
        SNDTEST_render(out.data(), frames);
        return out;
    }

    dsound::NullBackend* null_ = nullptr;
    SNDCONFIG config_{};
    std::vector<uint8_t> workspace_ = std::vector<uint8_t>(4 << 20);
    std::vector<Bytes> banks_;
};
