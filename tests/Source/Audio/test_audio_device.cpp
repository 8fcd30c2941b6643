// The Audio subsystem's sound device: opened at Init, closed at DeInit;
// without a sound device, or with "nosnd", the game carries on silent.
#include <gtest/gtest.h>

#include "Source/Audio/Audio.h"
#include "Source/Core/Options.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"

namespace {

// Runs the real sound engine on a null backend, so no hardware is needed. The option is saved and
// restored because it is global.
class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        null_ = dsound::UseNull();
        SNDTEST_forgetconfig();
        savedNoSound_ = gOptions.flags[OPT_nosnd];
        gOptions.flags[OPT_nosnd] = 0;
    }
    void TearDown() override {
        // Closed before the backend is switched back, so the engine shuts down on the one it
        // opened with. After the first test this is a second DeInit in a row.
        audio_.DeInit();
        gOptions.flags[OPT_nosnd] = savedNoSound_;
        SNDTEST_forgetconfig();
        dsound::UseSDL();
    }
    dsound::NullBackend* null_ = nullptr;
    Audio audio_;
    int32_t savedNoSound_ = 0;
};

}  // namespace

TEST_F(AudioDevice, InitOpensTheEngineAndDeInitClosesIt) {
    audio_.Init();
    EXPECT_TRUE(audio_.IsSoundOpen());
    EXPECT_EQ(1, SND_isopen());
    EXPECT_TRUE(null_->OutputStarted());
    EXPECT_EQ(1, SNDTEST_servicestarted());
    audio_.DeInit();
    EXPECT_FALSE(audio_.IsSoundOpen());
    EXPECT_EQ(0, SND_isopen());
}

TEST_F(AudioDevice, NoDeviceOrNoSoundOptionStaysSilent) {
    const struct {
        HRESULT driver;
        // Two driver failures with the option off, then a working driver with it on, so that each
        // cause is shown to be enough alone.
        int32_t nosnd;
    } cases[] = {{DSERR_NODRIVER, 0}, {DSERR_ALLOCATED, 0}, {DS_OK, 1}};
    for (const auto& c : cases) {
        // Engine configuration kept from the previous case must not influence this one.
        SNDTEST_forgetconfig();
        null_->SetDriverResult(c.driver);
        gOptions.flags[OPT_nosnd] = c.nosnd;
        audio_.Init();
        EXPECT_FALSE(audio_.IsSoundOpen()) << c.driver << " " << c.nosnd;
        EXPECT_EQ(0, SND_isopen());
        // DeInit has to work after an Init that opened nothing.
        audio_.DeInit();
    }
}
