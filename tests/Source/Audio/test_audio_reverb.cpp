// The reverb that follows the zone the car drives through: the software
// unit fades out in steps of a sixteenth before the zone's reverb is
// switched in, then fades in the same way.
#include "tests/Source/Audio/AudioTestEnv.h"

namespace {

class AudioReverb : public AudioEnv {};

// The software unit's levels as applied, and where a reverb was set.
std::vector<std::string> Levels(const RecordingSoundEngine& e) {
    std::vector<std::string> out;
    for (const std::string& c : e.calls)
        if (c.rfind("effectenable 16 ", 0) == 0) out.push_back(c.substr(16));
        else if (c == "seteffect 16 0 1") out.push_back("switch");
    return out;
}

TEST_F(AudioReverb, DrivingIntoAnotherZoneFadesOutSwitchesAndFadesIn) {
    for (int f = 0; f <= 2; ++f) dir.write("AUDIO/SFX/softvrb" + std::to_string(f) + ".fx", "FX reverb");
    Open();
    audio::LoadReverbFiles();
    engine.Clear();
    for (int n = 0; n < 20; ++n) audio->UpdateReverbZone(1);
    std::vector<std::string> in = Levels(engine);
    ASSERT_GE(in.size(), 4u);
    EXPECT_EQ("0", in[0]);
    EXPECT_EQ("switch", in[1]);
    EXPECT_EQ("0", in[2]);
    EXPECT_EQ("7", in[3]) << "a sixteenth of 127";
    EXPECT_EQ("127", in.back());

    engine.Clear();
    for (int n = 0; n < 40; ++n) audio->UpdateReverbZone(4);
    const std::vector<std::string> change = Levels(engine);
    const auto at = std::find(change.begin(), change.end(), "switch");
    ASSERT_NE(at, change.end()) << "zone 4 has a reverb of its own";
    std::vector<int> out;
    for (auto it = change.begin(); it != at; ++it) out.push_back(std::stoi(*it));
    ASSERT_EQ(20u, out.size()) << "127 down to 0 by sevens, then the switch's own 0";
    for (size_t i = 1; i + 2 < out.size(); ++i) EXPECT_EQ(out[i - 1] - 7, out[i]) << i;
    EXPECT_EQ(0, out[out.size() - 2]) << "faded right out first";
    EXPECT_EQ(0, out.back());
    EXPECT_EQ("127", change.back()) << "and in again";
    // The same zone again changes nothing.
    engine.Clear();
    audio->UpdateReverbZone(4);
    EXPECT_TRUE(Levels(engine).empty());
}

TEST_F(AudioReverb, AZoneWhoseReverbFileIsMissingKeepsTheUnitAsItWas) {
    Open();
    audio::LoadReverbFiles();
    engine.Clear();
    audio->UpdateReverbZone(1);
    EXPECT_EQ(0, engine.Count("seteffect 16 0 1"));
    audio->UpdateReverbZone(9);
    audio->UpdateReverbZone(-1);
}

}  // namespace
