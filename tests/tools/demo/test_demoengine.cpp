// The demo's engine sound: its tables pass the engine sound's checks, and it
// is written the same on every run with every member the engine sound loads.
#include "tools/demo/demoengine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Game_Objects/car/EngineSound.h"
#include "tests/support/TempDir.h"

namespace {

// The demo tables pass the engine sound's checks with the slots it loads.
TEST(EngineSoundDemo, TablesPassTheEngineSoundsChecks) {
    for (Bytes t : {DemoCoastTable(), DemoLoadTable()}) {
        EngineAudio::EngineTable parsed;
        char why[160] = "";
        ASSERT_TRUE(EngineAudio::PrepareEngineTable(t.data(), int32_t(t.size()), &parsed, why, sizeof why)) << why;
        for (int i = 0; i < 6; ++i) {
            EXPECT_GE(parsed.slot[i], 0);
            EXPECT_LT(parsed.slot[i], EngineAudio::kUsedPatchSlots);
            EXPECT_GE(parsed.curveLength[i], 440);
        }
    }
}

TEST(EngineSoundDemo, WrittenTheSameEveryRunWithEveryMember) {
    testsupport::TempDir a("qrz_engdemo"), b("qrz_engdemo");
    for (const auto* d : {&a, &b}) {
        ASSERT_TRUE(d->makeDir("AUDIO/SFX"));
        std::string error;
        ASSERT_TRUE(WriteDemoEngineSounds(d->path(), {"alpha", "beta"}, &error)) << error;
    }
    for (const char* name : {"AUDIO/SFX/cartable.viv", "AUDIO/SFX/alpha.viv", "AUDIO/SFX/beta.viv", "AUDIO/SFX/car.ini"}) {
        const std::string one = a.read(name);
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_EQ(one, b.read(name)) << name;
    }
    const std::string ini = a.read("AUDIO/SFX/car.ini");
    for (const char* key : {"maxcars = 2", "[car1]", "vivname = beta", "engcode = e1", "exhcode = x1"})
        EXPECT_NE(std::string::npos, ini.find(key)) << key;
    // Every set the engine sound asks for is in the car's archive, and the
    // cars differ.
    const std::string alpha = a.read("AUDIO/SFX/alpha.viv"), beta = a.read("AUDIO/SFX/beta.viv");
    EXPECT_NE(alpha, beta);
    for (const char* set : {"lelo", "lemd", "lehi", "ceid", "cemd", "cehi"})
        EXPECT_NE(std::string::npos, alpha.find(std::string("e0") + set + ".bnk")) << set;
    for (const char* set : {"lxlo", "lxmd", "lxhi", "cxid", "cxmd", "cxhi"})
        EXPECT_NE(std::string::npos, beta.find(std::string("x1") + set + ".bnk")) << set;
    const std::string tables = a.read("AUDIO/SFX/cartable.viv");
    for (const char* member : {"engine.ctb", "engine.ltb", "engine.rpm"})
        EXPECT_NE(std::string::npos, tables.find(member)) << member;
}

}  // namespace
