// The demo cars' drawing data: every member of the car archive and the skin
// archive, two distinct paint colours per car, "geomdata.ini" naming every
// model part, a skeleton with the game's bone names, and the same bytes on
// every run.
#include "tools/writers/democar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "nixa/bigdir.h"

namespace {

Bytes Member(const Bytes& archive, const char* name) {
    const auto* dir = reinterpret_cast<const BIGDIR*>(archive.data());
    const uint32_t offset = BIGFILE_offsetbyname(dir, archive.size(), name);
    const auto* data = static_cast<const uint8_t*>(BIGFILE_databyname(archive.data(), archive.size(), name));
    if (!data || !offset) return {};
    (void)offset;
    return Bytes(data, data + 4);  // enough to tell the member is there and what it starts with
}

bool Holds(const Bytes& bytes, uint32_t word) {
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        uint32_t w;
        std::memcpy(&w, &bytes[i], 4);
        if (w == word) return true;
    }
    return false;
}

TEST(DemoCarWriterTest, TheCarArchiveHoldsTexturesModelsShadowAndSkeleton) {
    for (const std::string& car : DemoCarNames()) {
        SCOPED_TRACE(car);
        const Bytes archive = democar::BuildCarArchive(car);
        ASSERT_FALSE(archive.empty());
        const struct {
            const char* name;
            const char* magic;
        } members[] = {{"car.fsh", "SHPI"},    {"damage.fsh", "SHPI"}, {"car.o", "\x7F" "ELF"},
                       {"carRigid.o", "\x7F" "ELF"}, {"carM.o", "\x7F" "ELF"}, {"carRigidM.o", "\x7F" "ELF"},
                       {"shadow.o", "\x7F" "ELF"}, {"skeleton.o", "\x7F" "ELF"}};
        for (const auto& m : members) {
            const Bytes start = Member(archive, m.name);
            ASSERT_EQ(start.size(), 4u) << m.name;
            EXPECT_EQ(std::memcmp(start.data(), m.magic, 4), 0) << m.name;
        }
        EXPECT_NE(democar::BuildCarModel(car, false), democar::BuildCarModel(car, true));
        EXPECT_EQ(democar::VariationName("car", 0), "car");
        EXPECT_EQ(democar::VariationName("car", 2), "car.variation2");
        EXPECT_EQ(archive, democar::BuildCarArchive(car)) << "the same bytes on every run";
    }
}

TEST(DemoCarWriterTest, EachCarHasTwoPaintColoursAndNoTwoSkinsShareOne) {
    std::set<uint32_t> colours;
    for (const std::string& car : DemoCarNames()) {
        const Bytes skins = democar::BuildSkinArchive(car);
        EXPECT_EQ(Member(skins, "skin00.fsh").size(), 4u) << car;
        EXPECT_EQ(Member(skins, "skin01.fsh").size(), 4u) << car;
        EXPECT_TRUE(Member(skins, "skin02.fsh").empty()) << car;
        for (int skin = 0; skin < 2; ++skin) {
            const uint32_t paint = democar::PaintColour(car, skin);
            EXPECT_EQ(paint >> 24, 0xFFu) << car << " skin " << skin;
            EXPECT_TRUE(Holds(democar::BuildSkinShapes(car, skin), paint)) << car << " skin " << skin;
            colours.insert(paint);
        }
    }
    EXPECT_EQ(colours.size(), 2 * DemoCarNames().size());
}

TEST(DemoCarWriterTest, GeomDataNamesEveryPartAndTheNamesSayThePasses) {
    const std::vector<std::string> parts = democar::PartNames();
    const IniText ini = democar::GeomDataIni("ts50");
    ASSERT_FALSE(ini.empty());
    EXPECT_EQ(ini[0].name, "geomdata");
    EXPECT_EQ(ini[0].keys[0].second, std::to_string(parts.size()));
    ASSERT_EQ(ini.size(), parts.size() + 1);
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(ini[i + 1].name, parts[i]);
    // A body, four wheels, windows, lights, the steering wheel and an add-on.
    auto has = [&](const char* text) {
        return std::count_if(parts.begin(), parts.end(),
                             [&](const std::string& p) { return p.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has("GEOM_BODY"), 1);
    EXPECT_EQ(has("GEOM_WHEEL_"), 4);
    EXPECT_EQ(has("ALPHA_TRANS"), 1);
    EXPECT_EQ(has("ALPHA_ADD"), 1);
    EXPECT_EQ(has("GEOM_STEERINGWHEEL"), 1);
    EXPECT_EQ(has("ADDON_"), 1);
    EXPECT_EQ(has("GEOM_HOOD"), 1);
    EXPECT_EQ(has("GEOM_TRUNK"), 1);
}

// The hood and the trunk lid hang on the panel bones the damage swings:
// hinged at the deck's top, the hood's at the -z end of the cabin (the damage
// zones' front), the trunk lid's at the +z end.
TEST(DemoCarWriterTest, TheHoodAndTrunkBonesAreHingedAtTheCabinsEnds) {
    for (const std::string& car : DemoCarNames()) {
        const democar::CarSize s = democar::SizeOf(car);
        const auto bones = democar::Bones(car);
        auto find = [&](const char* name) -> const animwriter::BoneSpec* {
            const auto it = std::find_if(bones.begin(), bones.end(), [&](const auto& b) { return b.name == name; });
            return it == bones.end() ? nullptr : &*it;
        };
        const animwriter::BoneSpec* hood = find("Root.DAMAGE02");
        const animwriter::BoneSpec* trunk = find("Root.DAMAGE08");
        ASSERT_NE(hood, nullptr) << car;
        ASSERT_NE(trunk, nullptr) << car;
        for (const animwriter::BoneSpec* b : {hood, trunk}) {
            EXPECT_EQ(b->parent, 0) << car;
            EXPECT_FLOAT_EQ(b->translation[0], 0.0f) << car;
            EXPECT_FLOAT_EQ(b->translation[1], s.height * 0.55f) << car << ": at the deck's top";
            // Skinning takes the panel from its rest place to the hinge's pose.
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b->inverseBind[12 + k], -b->translation[k]) << car;
        }
        EXPECT_LT(hood->translation[2], -0.3f * s.halfLength) << car;
        EXPECT_GT(trunk->translation[2], 0.1f * s.halfLength) << car;
        EXPECT_EQ(std::count_if(bones.begin(), bones.end(), [](const auto& b) { return b.name == "Root.DAMAGE02"; }), 1);
    }
}

TEST(DemoCarWriterTest, TheSkeletonsBonesCarryTheGamesNamesUnderOneRoot) {
    for (const std::string& car : DemoCarNames()) {
        const auto bones = democar::Bones(car);
        ASSERT_FALSE(bones.empty());
        EXPECT_EQ(bones[0].name, "Root.Root");
        EXPECT_EQ(bones[0].parent, -1);
        const auto& table = democar::VehicleBoneNames();
        for (size_t i = 1; i < bones.size(); ++i) {
            EXPECT_EQ(bones[i].parent, 0) << bones[i].name;
            EXPECT_NE(std::find(table.begin(), table.end(), bones[i].name), table.end()) << bones[i].name;
        }
    }
    EXPECT_NE(democar::BuildSkeleton("ts50"), democar::BuildSkeleton("hsvcgts"));
}

}  // namespace
