// The demo cars' drawing data: every member of the car archive and the skin
// archive, two distinct paint colours per car, "geomdata.ini" naming every
// model part, a skeleton with the game's bone names, and the same bytes on
// every run.
#include "tools/demo/democar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "nixa/bigdir.h"
#include "nixa/shape.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demotrack.h"

namespace {

// Returns the first four bytes of the named member, or nothing when either lookup misses, so
// callers read a size of 4 as "there" and an empty result as "absent". A member has to be at least
// four bytes long.
Bytes Member(const Bytes& archive, const char* name) {
    const auto* dir = reinterpret_cast<const BIGDIR*>(archive.data());
    const uint32_t offset = BIGFILE_offsetbyname(dir, archive.size(), name);
    const auto* data = static_cast<const uint8_t*>(BIGFILE_databyname(archive.data(), archive.size(), name));
    if (!data || !offset) return {};
    (void)offset;
    return Bytes(data, data + 4);  // enough to tell the member is there and what it starts with
}

// Tries each byte offset rather than each fourth one, so a colour is found wherever the pixel data
// begins; memcpy makes the unaligned reads legal. Six bytes give the starts 0, 1 and 2, and fewer
// than four give none, because the bound adds to i instead of subtracting from the size.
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
        // The ELF magic is written as two literals because E is a hex digit: in one literal the
        // escape would run on and take it in.
        const struct {
            const char* name;
            const char* magic;
        } members[] = {{"car.fsh", "SHPI"},    {"damage.fsh", "SHPI"}, {"car.o", "\x7F" "ELF"},
                       {"carRigid.o", "\x7F" "ELF"}, {"carM.o", "\x7F" "ELF"}, {"carRigidM.o", "\x7F" "ELF"},
                       {"shadow.o", "\x7F" "ELF"}, {"skeleton.o", "\x7F" "ELF"}};
        for (const auto& m : members) {
            const Bytes start = Member(archive, m.name);
            // Has to stop the test on failure: the memcmp below reads four bytes whatever the
            // member gave.
            ASSERT_EQ(start.size(), 4u) << m.name;
            EXPECT_EQ(std::memcmp(start.data(), m.magic, 4), 0) << m.name;
        }
        // The magic check above sees only four bytes and would pass for two equal models, so the
        // whole models are compared here.
        EXPECT_NE(democar::BuildCarModel(car, false), democar::BuildCarModel(car, true));
        EXPECT_EQ(democar::VariationName("car", 0), "car");
        EXPECT_EQ(democar::VariationName("car", 2), "car.variation2");
        EXPECT_EQ(archive, democar::BuildCarArchive(car)) << "the same bytes on every run";
    }
}

TEST(DemoCarWriterTest, EachCarHasTwoPaintColoursAndNoTwoSkinsShareOne) {
    // Kept outside the car loop so that a colour shared between two different cars is noticed as
    // well as one shared within a car.
    std::set<uint32_t> colours;
    for (const std::string& car : DemoCarNames()) {
        const Bytes skins = democar::BuildSkinArchive(car);
        EXPECT_EQ(Member(skins, "skin00.fsh").size(), 4u) << car;
        EXPECT_EQ(Member(skins, "skin01.fsh").size(), 4u) << car;
        // With the two checks above, this pins the skins at 00 and 01 with no third one following.
        EXPECT_TRUE(Member(skins, "skin02.fsh").empty()) << car;
        for (int skin = 0; skin < 2; ++skin) {
            const uint32_t paint = democar::PaintColour(car, skin);
            EXPECT_EQ(paint >> 24, 0xFFu) << car << " skin " << skin;
            // The paint of the car selection's swatch, from the car's vehicle.ini.
            uint32_t swatch = 0;
            for (const IniTextSection& section : DemoVehicleIni(car))
                if (section.name == "paintcolor" + std::to_string(skin))
                    for (const auto& [key, value] : section.keys) {
                        // Each channel is moved to its place in an alpha, red, green, blue word:
                        // 255, 200, 16 and 0 give 0xFFC81000. Other keys get -1 and are passed
                        // over. If the section is missing, swatch stays 0 and the comparison below
                        // fails, since the paint's top byte has to be 0xFF.
                        const int shift = key == "painta" ? 24 : key == "paintr" ? 16 : key == "paintg" ? 8 : key == "paintb" ? 0 : -1;
                        if (shift >= 0) swatch |= uint32_t(std::stoi(value)) << shift;
                    }
            EXPECT_EQ(paint, swatch) << car << " skin " << skin;
            EXPECT_TRUE(Holds(democar::BuildSkinShapes(car, skin), paint)) << car << " skin " << skin;
            colours.insert(paint);
        }
    }
    // The set drops duplicates, so one shared colour leaves it short: three cars should give 6,
    // and a single repeat would give 5.
    EXPECT_EQ(colours.size(), 2 * DemoCarNames().size());
}

TEST(DemoCarWriterTest, GeomDataNamesEveryPartAndTheNamesSayThePasses) {
    const std::vector<std::string> parts = democar::PartNames();
    const IniText ini = democar::GeomDataIni("ts50");
    ASSERT_FALSE(ini.empty());
    EXPECT_EQ(ini[0].name, "geomdata");
    // Read by position: the part count has to be the first key of the first section.
    EXPECT_EQ(ini[0].keys[0].second, std::to_string(parts.size()));
    // One section for the header and one for each part. The loop below indexes up to parts.size(),
    // so a wrong count must end the test here.
    ASSERT_EQ(ini.size(), parts.size() + 1);
    // Compares by index, so the sections must follow the order of the parts as well as carry their
    // names.
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(ini[i + 1].name, parts[i]);
    // A body, four wheels, windows, lights, the steering wheel and an add-on.
    auto has = [&](const char* text) {
        // Counts the names that contain the text anywhere, so a part made twice fails just as a
        // lost one does. One name may count for several of the texts below.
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
        // Gives a pointer into bones, or null for an unknown name; the null checks below have to
        // come before the pointers are used.
        auto find = [&](const char* name) -> const animwriter::BoneSpec* {
            const auto it = std::find_if(bones.begin(), bones.end(), [&](const auto& b) { return b.name == name; });
            return it == bones.end() ? nullptr : &*it;
        };
        const animwriter::BoneSpec* hood = find("Root.DAMAGE02");
        const animwriter::BoneSpec* trunk = find("Root.DAMAGE08");
        ASSERT_NE(hood, nullptr) << car;
        ASSERT_NE(trunk, nullptr) << car;
        // Elements 12 to 14 of the inverse bind hold its translation. The hinge is moved but not
        // turned, so they are simply the negated position: a hinge at (0, 0.5, -1) needs (0, -0.5,
        // 1).
        for (const animwriter::BoneSpec* b : {hood, trunk}) {
            EXPECT_EQ(b->parent, 0) << car;
            EXPECT_FLOAT_EQ(b->translation[0], 0.0f) << car;
            EXPECT_FLOAT_EQ(b->translation[1], s.height * 0.55f) << car << ": at the deck's top";
            // Skinning takes the panel from its rest place to the hinge's pose.
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b->inverseBind[12 + k], -b->translation[k]) << car;
        }
        // The limits scale with the car: for a half length of 2 the hood's hinge must lie below z
        // = -0.6 and the trunk's above 0.2.
        EXPECT_LT(hood->translation[2], -0.3f * s.halfLength) << car;
        EXPECT_GT(trunk->translation[2], 0.1f * s.halfLength) << car;
        // The lookup above stops at the first match and would not notice a second bone of the same
        // name.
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
        // Starts at 1 because bone 0 is the root, checked above. The rest must hang directly on
        // it, with no chains of bones, and have names found in the vehicle table.
        for (size_t i = 1; i < bones.size(); ++i) {
            EXPECT_EQ(bones[i].parent, 0) << bones[i].name;
            EXPECT_NE(std::find(table.begin(), table.end(), bones[i].name), table.end()) << bones[i].name;
        }
    }
    EXPECT_NE(democar::BuildSkeleton("ts50"), democar::BuildSkeleton("hsvcgts"));
}

// The lamps' glow image, the cars' ("glow" in CARS\\common.fsh) and the
// track's ("lightglows.fsh" of persist.viv): white, full at the centre and
// fading with the distance from it to nothing before the square's edge, so
// the sprite never shows as a square.
TEST(DemoCarWriterTest, TheLampGlowsFadeSoftlyToNothingBeforeTheirEdges) {
    const Bytes common = democar::BuildCommonShapes();
    const Bytes persist = BuildDemoPersist();
    const auto* dir = reinterpret_cast<const BIGDIR*>(persist.data());
    uint32_t offset = 0, size = 0;
    ASSERT_NE(BIGFILE_find(dir, persist.size(), "lightglows.fsh", 0, &offset, &size), nullptr);
    // Widened before adding, so that a large offset and size cannot wrap round in 32 bits and slip
    // under the limit. The copy below relies on this bound.
    ASSERT_LE(size_t(offset) + size, persist.size());
    const Bytes track(persist.begin() + offset, persist.begin() + offset + size);
    for (const Bytes* file : {&common, &track}) {
        SCOPED_TRACE(file == &common ? "cars" : "track");
        ASSERT_TRUE(SHAPE_checkfile(file->data(), int32_t(file->size())));
        const SHAPEHEADER* glow = SHAPE_find(file->data(), "glow");
        ASSERT_NE(glow, nullptr);
        // Checked before any pixel is read, because the reader below takes four bytes for each
        // texel.
        ASSERT_EQ(SHAPE_type(glow), 0x7D);
        const int w = SHAPE_width(glow), h = SHAPE_height(glow);
        ASSERT_GE(w, 16);
        ASSERT_EQ(w, h);
        const uint8_t* data = SHAPE_data(glow);
        // Rows are stepped by the shape's pitch, not by its width. The top byte of the result is
        // the alpha and the low 24 bits are the colour.
        auto texel = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, data + size_t(y) * size_t(SHAPE_pitch(glow)) + size_t(x) * 4, 4);
            return v;
        };
        const float c = float(w) / 2.0f;
        // With an even width the centre falls between texels: at 16 it is 8.0, while texel 8 has
        // its middle at 8.5. The limit is therefore a little under 255.
        EXPECT_GE(texel(w / 2, h / 2) >> 24, 240u) << "full at the centre";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = texel(x, y);
                // Colour is checked only where something shows; a texel with zero alpha may hold
                // any colour.
                if (v >> 24) EXPECT_EQ(v & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y << ": white";
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) EXPECT_EQ(v >> 24, 0u) << x << "," << y << ": edge";
                // No brighter than a texel nearer the centre.
                const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
                // Steps one texel towards the centre on each axis. At width 16, x = 3 gives dx =
                // -4.5 and so nx = 4, while x = 7 and 8 lie exactly half a texel off and stay put.
                // The neighbour is thus always inside the image. The comparison below allows one
                // alpha step of slack.
                const int nx = x + (dx > 0.5f ? -1 : dx < -0.5f ? 1 : 0), ny = y + (dy > 0.5f ? -1 : dy < -0.5f ? 1 : 0);
                EXPECT_LE(v >> 24, (texel(nx, ny) >> 24) + 1u) << x << "," << y;
            }
    }
}

// The glass is tinted and see-through, and lies in no plane of another
// part's faces (coplanar faces fight over each pixel and shimmer).
TEST(DemoCarWriterTest, TheGlassIsSeeThroughAndSharesNoPlaneWithTheCabin) {
    const Bytes shapes = democar::BuildCarShapes("ts50");
    ASSERT_TRUE(SHAPE_checkfile(shapes.data(), int32_t(shapes.size())));
    const SHAPEHEADER* glass = SHAPE_find(shapes.data(), "glas");
    ASSERT_NE(glass, nullptr);
    uint32_t texel = 0;
    std::memcpy(&texel, SHAPE_data(glass), 4);
    EXPECT_LE(texel >> 24, 0x80u) << "more seen through than covered";
    EXPECT_GE(texel >> 24, 0x30u) << "but seen";
    for (const std::string& car : DemoCarNames()) {
        SCOPED_TRACE(car);
        const std::vector<democar::ModelPart> parts = democar::ModelParts(car);
        const auto windows = std::find_if(parts.begin(), parts.end(),
                                          [](const democar::ModelPart& p) { return p.group == "glas"; });
        ASSERT_NE(windows, parts.end());
        // Without vertices the loops below would compare nothing and the test would pass for a car
        // with no glass.
        ASSERT_FALSE(windows->vertices.empty());
        using demomodel::Vertex;
        // Two triangles in one plane whose boxes overlap with some area.
        auto sharePlane = [](const Vertex* a, const Vertex* b) {
            // The plane comes from the first vertex's normal, taken as a unit vector standing for
            // the whole triangle; d is its distance from the origin along that normal.
            const float n[3] = {a[0].nx, a[0].ny, a[0].nz};
            const float d = n[0] * a[0].x + n[1] * a[0].y + n[2] * a[0].z;
            for (int i = 0; i < 3; ++i) {
                // The outer fabs makes faces that look opposite ways count as parallel too, since
                // they can still lie in one plane.
                if (std::fabs(std::fabs(n[0] * b[i].nx + n[1] * b[i].ny + n[2] * b[i].nz) - 1.0f) > 1e-4f) return false;
                if (std::fabs(n[0] * b[i].x + n[1] * b[i].y + n[2] * b[i].z - d) > 1e-4f) return false;
            }
            float area = 1.0f;
            for (int k = 0; k < 3; ++k) {
                // Leaves out axes the normal mostly points along: for (0, 1, 0) the area is the x
                // overlap times the z overlap.
                if (std::fabs(n[k]) > 0.5f) continue;
                auto at = [k](const Vertex& v) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
                auto lo = [&](const Vertex* t) { return std::min({at(t[0]), at(t[1]), at(t[2])}); };
                auto hi = [&](const Vertex* t) { return std::max({at(t[0]), at(t[1]), at(t[2])}); };
                // Clamped at zero for each axis, otherwise two gaps of -1 and -2 would multiply to
                // an area of 2.
                area *= std::max(0.0f, std::min(hi(a), hi(b)) - std::max(lo(a), lo(b)));
            }
            // Boxes that merely touch along an edge have no area and are allowed.
            return area > 1e-6f;
        };
        for (const democar::ModelPart& other : parts) {
            // Told apart by address: the glass triangles may share planes among themselves.
            if (&other == &*windows) continue;
            for (size_t i = 0; i + 2 < windows->vertices.size(); i += 3)
                for (size_t j = 0; j + 2 < other.vertices.size(); j += 3)
                    EXPECT_FALSE(sharePlane(&windows->vertices[i], &other.vertices[j]))
                        << "glass triangle " << i / 3 << " and " << other.name << " triangle " << j / 3;
        }
    }
}

}  // namespace
