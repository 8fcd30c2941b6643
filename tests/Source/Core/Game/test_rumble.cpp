// The rumble against the scripted back end's fake haptic device: effects
// made on first use with the right description, gains following the
// strengths, stops, device changes, the vibration settings, and the
// single-effect wrappers.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/Source/InputTestEnv.h"

using dinput::EffectKind;
using dinput::HapticCall;

namespace {

// The environment supplies the fake back end. Tests call Attach themselves and then choose a
// force-feedback device, because the rumble makes no effects until one is chosen.
class RumbleTest : public inputtest::InputEnv {
protected:
    // Lists the wheel at device 1 and a force-feedback pad at device 2.
    void Attach() {
        // The devices are added before the input starts, and in this order, because the tests rely
        // on the list positions 1 and 2.
        wheel = be->AddWheel("Wheel");
        pad = be->AddPad("Pad", true);
        StartInput();
    }
    Controllers::ControllerList* List() { return Controllers::ControllerList::Instance(); }
    // The back end's own device numbers, used to question the fake. They are separate from the
    // list positions given to SetForceFeedbackDevice.
    uint32_t wheel = 0, pad = 0;
};

// Tries no chosen device first and then one that cannot shake. An empty log shows that not even a
// create call reached the back end.
TEST_F(RumbleTest, NothingWithoutAForceFeedbackDevice) {
    Attach();
    SetRumble(0, 65535, 65535);
    EXPECT_TRUE(be->HapticLog().empty());
    List()->SetForceFeedbackDevice(0);  // the keyboard: no force feedback
    EXPECT_FALSE(List()->IsForceFeedbackEnabled());
    SetRumble(0, 65535, 65535);
    EXPECT_TRUE(be->HapticLog().empty());
    EXPECT_FALSE(GetRumbleState().made);
}

TEST_F(RumbleTest, WheelGetsTwoAngledSinesThatFollowTheStrengths) {
    Attach();
    List()->SetForceFeedbackDevice(1);
    ASSERT_TRUE(List()->IsForceFeedbackEnabled());
    SetRumble(1, 65535, 32768);  // the player argument does not matter
    const RumbleState& st = GetRumbleState();
    ASSERT_TRUE(st.made);
    EXPECT_EQ(1, st.device);
    ASSERT_GE(st.effects[0], 0);
    ASSERT_GE(st.effects[1], 0);
    for (int i = 0; i < 2; ++i) {
        const FFBEFFECT& d = st.descriptions[i];
        EXPECT_EQ(FFB_SINE, d.type);
        DIPERIODIC p;
        // The raw parameter bytes are copied into a typed struct, which avoids reading them
        // through a cast pointer.
        memcpy(&p, d.params, sizeof p);
        // DirectInput's full magnitude is 10000, so the sine itself is at full strength and the
        // gain alone scales it. Periods are in microseconds: 20000 is 20 ms, or 50 cycles a
        // second.
        EXPECT_EQ(10000u, p.dwMagnitude);
        EXPECT_EQ(20000u, p.dwPeriod);
        EXPECT_EQ(-1, d.duration);
        EXPECT_EQ(3, d.axes);
        EXPECT_EQ(-1, d.triggerbutton);
        EXPECT_EQ(i == 0 ? 45 : 135, d.direction) << "a wheel's two effects pull apart";
    }
    ASSERT_EQ(2, be->LiveEffects(wheel));
    int playing = 0;
    std::vector<uint32_t> gains;
    for (const HapticCall& c : be->HapticLog()) {
        if (c.op == HapticCall::Create) {
            EXPECT_EQ(EffectKind::Sine, c.spec.kind);
            EXPECT_EQ(wheel, c.device);
        }
        // Adds one for each started effect that is still playing now, so a start followed by a
        // stop would not count.
        if (c.op == HapticCall::Start) playing += be->Playing(wheel, c.handle);
    }
    EXPECT_EQ(2, playing);
    const auto& log = be->HapticLog();
    // Walks back from the newest call to find the gains last sent. The second effect was set last,
    // so its gain comes first: gains[0] belongs to 32768 and gains[1] to 65535.
    for (auto it = log.rbegin(); it != log.rend() && gains.size() < 2; ++it)
        if (it->op == HapticCall::Update || it->op == HapticCall::Create) gains.push_back(it->spec.gain);
    ASSERT_EQ(2u, gains.size());
    EXPECT_EQ(5000u, gains[0]) << "32768 of 65535 is 50 percent";
    EXPECT_EQ(10000u, gains[1]);

    // A strength of 1 is 0 percent: that effect stops, the other plays on.
    const int first = st.effects[0], second = st.effects[1];
    EXPECT_TRUE(FFB_isplaying(first));
    EXPECT_TRUE(FFB_isplaying(second));
    SetRumble(0, 1, 65535);
    EXPECT_EQ(first, st.effects[0]) << "made once";
    EXPECT_FALSE(FFB_isplaying(first));
    EXPECT_TRUE(FFB_isplaying(second));

    rules->SetSetting(kSettingPlayer2Vibration, 0);
    rules->SetSetting(kSettingPlayer1Vibration, 0);
    // With both settings off the call does nothing, so the second effect keeps playing. One
    // setting switched on is enough for it to stop the pair.
    StopAllRumble();  // both vibration settings off
    EXPECT_TRUE(FFB_isplaying(second));
    rules->SetSetting(kSettingPlayer1Vibration, 1);
    StopAllRumble();
    EXPECT_FALSE(FFB_isplaying(second));
    EXPECT_FALSE(FFB_isplaying(first));
    SetRumble(0, 65535, 0);
    EXPECT_TRUE(FFB_isplaying(first)) << "a stopped effect starts again";
}

TEST_F(RumbleTest, PadEffectsPointStraightAndADeviceChangeMakesNewOnes) {
    Attach();
    List()->SetForceFeedbackDevice(2);
    SetRumble(0, 40000, 40000);
    EXPECT_EQ(0, GetRumbleState().descriptions[0].direction);
    EXPECT_EQ(0, GetRumbleState().descriptions[1].direction);
    EXPECT_EQ(2, be->LiveEffects(pad));

    List()->SetForceFeedbackDevice(1);
    // The change of device takes hold through this call: the wheel's effects are made and the
    // pad's are freed. A strength of 0 leaves the second one silent.
    SetRumble(0, 40000, 0);
    EXPECT_EQ(1, GetRumbleState().device);
    EXPECT_EQ(45, GetRumbleState().descriptions[0].direction) << "made anew for the wheel";
    EXPECT_TRUE(FFB_isplaying(GetRumbleState().effects[0]));
    EXPECT_FALSE(FFB_isplaying(GetRumbleState().effects[1]));
    EXPECT_EQ(0, be->LiveEffects(pad)) << "the old device stops shaking and frees its effects";
    // Selects 2, 1, 2, 1 after starting from device 1, so each round is a real change and makes a
    // new pair. Pairs that were not freed would pile up in the slots.
    for (int i = 0; i < 4; ++i) {
        List()->SetForceFeedbackDevice(i % 2 ? 1 : 2);
        SetRumble(0, 40000, 40000);
    }
    EXPECT_GE(FFB_freeslot(), 0) << "switching back and forth does not use up the effect slots";

    // Switching to the keyboard mid-rumble must not leave the endless sines on.
    for (int noFeedback : {-1, 0}) {  // no device; the keyboard, which has no force feedback
        List()->SetForceFeedbackDevice(2);
        SetRumble(0, 40000, 40000);
        ASSERT_EQ(2, be->LiveEffects(pad));
        List()->SetForceFeedbackDevice(noFeedback);
        // The strengths are unchanged on purpose: the loss of the device alone must free the
        // effects and clear the made state.
        SetRumble(0, 40000, 40000);
        EXPECT_EQ(0, be->LiveEffects(pad)) << noFeedback;
        EXPECT_FALSE(GetRumbleState().made) << noFeedback;
    }
    List()->SetForceFeedbackDevice(2);
    SetRumble(0, 40000, 0);
    EXPECT_TRUE(FFB_isplaying(GetRumbleState().effects[0])) << "made again once the pad is back";
}

TEST_F(RumbleTest, EffectWrapperMakesOnFirstStartAndCleansUp) {
    Attach();
    // The wrapper works on the effect layer directly, without the rumble, so the test sets up the
    // device itself.
    ASSERT_EQ(DI_OK, FFB_initdevice(1));
    be->ClearHapticLog();
    {
        // Lives in its own block so that its destructor has run before the live effects are
        // counted below.
        FFEffectC effect;
        EXPECT_FALSE(effect.Start()) << "no device yet";
        effect.SetDevice(1);
        effect.mEffect.type = FFB_SINE;
        effect.mEffect.gain = 80;
        EXPECT_TRUE(effect.Start());
        EXPECT_TRUE(effect.IsMade());
        EXPECT_EQ(1, be->LiveEffects(wheel));
        // Changing the description does not reach the device until Update sends it. A gain of 30
        // percent arrives as 3000, on a scale where 10000 is full.
        effect.mEffect.gain = 30;
        effect.SetEnvelope(1000, 2000, 3000, 4000);
        EXPECT_TRUE(effect.Update(0));
        EXPECT_EQ(3000u, be->HapticLog().back().spec.gain);
        EXPECT_TRUE(be->HapticLog().back().spec.hasEnvelope);
        EXPECT_TRUE(effect.Stop());
    }
    EXPECT_EQ(0, be->LiveEffects(wheel)) << "the destructor unloads";
    FFEffectSet set;
    EXPECT_FALSE(set.a.IsMade());
    EXPECT_EQ(10000, set.e.mEffect.gain);
    EXPECT_EQ(-1, set.b.mEffect.triggerbutton);
}

}  // namespace
