// Shared car resources over the demo cars' data on the null back end: sets
// and skins shared with use counts and variation numbers, the car module
// chosen by damage detail and mirroring, the skin member names, the shared
// shape files, the skeleton check against the build's checksums, and the
// bounded tables (a 13th car, a 69th skin) refused with a report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/CarDataEnv.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Track/TrackManager.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demotrack.h"

namespace {

// The body is empty because the tests need nothing beyond CarDataEnv: members they use without
// declaring, such as resources, vehicles, rules and dir, are inherited from it.
class VehicleResourcesTest : public CarDataEnv {};

// Gives the name of the first model the loader finds. A loader without a model, or a model without
// a name, gives an empty string, so a comparison fails with a readable message instead of building
// a std::string from null.
std::string ModelName(ZOLT::DynamicLoader* loader) {
    ModelSymbol symbol;
    FirstModelSymbol(&symbol, loader);
    return symbol.model && symbol.model->GetName() ? symbol.model->GetName() : "";
}

// Skins 16 and 15 have fixed names, and the others shown take their number padded to two digits: 3
// gives "skin03". The flag only decides whether ".fsh" follows.
TEST(SkinMemberNameTest, CopAndSpecialSkinsHaveTheirOwnNamesAndTheRestAreNumbered) {
    const struct {
        int skin;
        bool extension;
        const char* name;
    } cases[] = {{16, true, "skinqr.fsh"}, {15, true, "skincop.fsh"}, {3, true, "skin03.fsh"},
                 {0, false, "skin00"},     {16, false, "skinqr"},     {12, false, "skin12"}};
    for (const auto& c : cases) {
        // Filled beforehand, so a call that returns the buffer without writing it shows up as
        // "stale".
        char name[24] = "stale";
        EXPECT_STREQ(SkinMemberName(c.skin, c.extension, name, sizeof name), c.name) << c.skin;
    }
}

TEST(SkeletonChecksumTableTest, HoldsTheChecksumOfEachDemoCarsSkeletonAndNoOtherName) {
    for (const std::string& car : DemoCarNames()) {
        uint32_t expected = 0;
        ASSERT_TRUE(ExpectedSkeletonChecksum(car.c_str(), &expected)) << car;
        const Bytes skeleton = democar::BuildSkeleton(car);
        // The checksum is worked out twice, by the demo tools and on the next line by the game's
        // own function. Both must agree with the table, or the demo cars would be refused when
        // loaded.
        EXPECT_EQ(expected, DemoChecksum(skeleton)) << car;
        EXPECT_EQ(SkeletonModuleChecksum(skeleton.data(), skeleton.size()), expected) << car;
    }
    uint32_t unused = 0;
    EXPECT_FALSE(ExpectedSkeletonChecksum("nosuchcar", &unused));
    // A null name has to be answered with false, like an unknown one.
    EXPECT_FALSE(ExpectedSkeletonChecksum(nullptr, &unused));
    // Each demo car was found above, so equal counts leave no room in the table for a further
    // name.
    EXPECT_EQ(kCarSkeletonChecksumCount, int(DemoCarNames().size()));
}

TEST_F(VehicleResourcesTest, VehiclesOfOneCarShareOneSetAndTakeVariationsInTurn) {
    CarResourceSet first, second;
    // The car id comes first and the folder name second. The caller's struct is filled in for that
    // one vehicle, which is why first and second can hold different variations while pointing at
    // the same module.
    ASSERT_TRUE(resources.AcquireCar(1, "ts50", &first));
    ASSERT_TRUE(resources.AcquireCar(1, "ts50", &second));
    EXPECT_EQ(resources.SetsInUse(), 1);
    EXPECT_EQ(first.variation, 0);
    EXPECT_EQ(second.variation, 1);
    EXPECT_EQ(first.carModule, second.carModule);
    // Read from the second struct, which was filled after both uses had been counted.
    EXPECT_EQ(second.useCount, 2);
    // Everything the archive holds is there, with loaders over the modules.
    for (const void* p : {first.carShapes, first.damageShapes, first.carModule, first.shadowModule,
                          first.skeletonModule})
        EXPECT_NE(p, nullptr);
    // Fatal, because ModelName below goes through this loader.
    ASSERT_NE(first.carLoader, nullptr);
    EXPECT_NE(first.skeletonLoader, nullptr);
    EXPECT_NE(first.shadowLoader, nullptr);
    EXPECT_EQ(ModelName(first.carLoader), "car");

    // Releasing goes by car id, once for each successful acquire. With two users the first release
    // only lowers the count, and the second one frees the set.
    resources.ReleaseCar(1);
    EXPECT_EQ(resources.SetsInUse(), 1);
    resources.ReleaseCar(1);
    EXPECT_EQ(resources.SetsInUse(), 0);
    EXPECT_EQ(resources.Set(0).carModule, nullptr);
    // A car id of -1 marks a free set; 0 could not, since it is a valid car id.
    EXPECT_EQ(resources.Set(0).carId, -1);
    // The next vehicle of the car loads the set again, as the first user.
    CarResourceSet again;
    ASSERT_TRUE(resources.AcquireCar(1, "ts50", &again));
    EXPECT_NE(again.carModule, nullptr);
    // Variation numbers start over once the set has been freed: this is the third acquire of car
    // 1, yet it gets 0 and not 2.
    EXPECT_EQ(again.variation, 0);
    EXPECT_EQ(again.useCount, 1);
}

TEST_F(VehicleResourcesTest, TheDemoCarModelsPartsTakeTheirDetailFromGeomData) {
    CarResourceSet set;
    ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
    // The model and a variation for each vehicle of the car on screen at once.
    for (int v = 1; v < democar::kModelVariations; ++v) {
        // Counting starts at 1 because the first vehicle uses the plain "car" model, which is
        // looked up by itself below.
        ModelSymbol variation;
        FindModelSymbol(&variation, set.carLoader, democar::VariationName("car", v).c_str(), true);
        EXPECT_NE(variation.model, nullptr) << v;
    }
    ModelSymbol symbol;
    FindModelSymbol(&symbol, set.carLoader, "car", true);
    ASSERT_NE(symbol.model, nullptr);
    const std::vector<std::string> names = democar::PartNames();
    // Fatal, because the loop below walks the names and the geometry's parts with one index.
    ASSERT_EQ(symbol.model->GetPartCount(), names.size());
    VehicleGeometry geometry;
    geometry.Load(symbol.model, "hsvcgts");
    // Load must find a node in the model for each part name; a part without one could not be
    // switched by the passes checked below.
    EXPECT_EQ(geometry.mPartCount, int(names.size()));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_NE(geometry.mParts[i].node, nullptr) << names[i];
    // Far off only the body and lamps; close by everything but the add-on;
    // the see-through and lit parts in their own passes.
    geometry.SetPassVisibility(kPassOpaque, 10, false);
    // A nonzero mOn means the part is drawn. SetPassVisibility writes these switches into the
    // model's own parts, so the results are read from the model and not from the geometry.
    EXPECT_NE(symbol.model->FindPart("GEOM_BODY")->mOn, 0);
    EXPECT_EQ(symbol.model->FindPart("GEOM_WHEEL_FRONT_LEFT")->mOn, 0);
    geometry.SetPassVisibility(kPassOpaque, 90, false);
    // Only the detail value has changed, from 10 to 90, and that is enough to bring the wheel on.
    EXPECT_NE(symbol.model->FindPart("GEOM_WHEEL_FRONT_LEFT")->mOn, 0);
    EXPECT_EQ(symbol.model->FindPart("GEOM_ADDON_SPOILER")->mOn, 0);
    EXPECT_EQ(symbol.model->FindPart("GEOM_STEERINGWHEEL")->mOn, 0);
    // The windows stay off at full detail too, because they belong to the see-through pass and
    // would otherwise be drawn in both.
    EXPECT_EQ(symbol.model->FindPart("GEOM_WINDOWS_ALPHA_TRANS")->mOn, 0);
    geometry.SetPassVisibility(kPassAlphaTrans, 90, false);
    EXPECT_NE(symbol.model->FindPart("GEOM_WINDOWS_ALPHA_TRANS")->mOn, 0);
    // Each call settles the switches afresh for its pass: the body was on after the opaque call
    // and must now be off, or it would be drawn again with the windows.
    EXPECT_EQ(symbol.model->FindPart("GEOM_BODY")->mOn, 0);
}

// Where the test before reads the parts' switches, this one counts the draw calls that reach the
// device, so it also covers the way from switch to drawing.
TEST_F(VehicleResourcesTest, TheGeometrysSwitchesDecideWhichPartsOfTheCarAreDrawn) {
    CarResourceSet set;
    ASSERT_TRUE(resources.AcquireCar(0, "ts50", &set));
    ModelSymbol symbol;
    FindModelSymbol(&symbol, set.carLoader, "car", true);
    ASSERT_NE(symbol.model, nullptr);
    VehicleGeometry geometry;
    geometry.Load(symbol.model, "ts50");
    ZOLT::Viewport* viewport = GetWorldViewport();
    ASSERT_NE(viewport, nullptr);
    viewport->SetPerspective(90.0f, 1.0f, 1.0f, 1000.0f);
    ZOLT::Matrix4 matrix;
    // One matrix serves twice: as identity it puts the eye at the origin, then it is moved to
    // become the model's place in front of that eye.
    matrix.SetIdentity();
    viewport->SetViewMatrix(&matrix);
    matrix.SetTranslation(0, -1, -10);  // ahead of the eye
    // Counts the draw calls of a single Draw. The log is cleared after the switches are set and
    // just before the viewport begins, so nothing from an earlier pass is counted.
    auto draws = [&](int pass, float detail) {
        geometry.SetPassVisibility(pass, detail, false);
        D3D8_CallLog().Clear();
        viewport->Begin();
        symbol.model->Draw(&matrix);
        viewport->End();
        // Plain and indexed draws are added up, so the count does not depend on which of the two a
        // part uses.
        return D3D8_CallLog().Filter("DrawPrimitive").size() + D3D8_CallLog().Filter("DrawIndexedPrimitive").size();
    };
    // Body (its paint and its trim), hood, trunk lid and four wheels close
    // by; the body and its panels alone far off; the windows and the lamps
    // in their own passes; nothing in the add-on pass without add-ons.
    EXPECT_EQ(draws(kPassOpaque, 90), 8u);
    // The four wheels are gone from the eight draws before: two for the body, one for the hood and
    // one for the trunk lid remain.
    EXPECT_EQ(draws(kPassOpaque, 10), 4u);
    EXPECT_EQ(draws(kPassAlphaTrans, 90), 1u);
    EXPECT_EQ(draws(kPassAlphaAdd, 90), 1u);
    EXPECT_EQ(draws(kPassAddOn, 90), 0u);
    geometry.EnableAllAddOns();
    // The same pass gave 0 just before, so the one draw comes from the add-on switch and not from
    // the detail.
    EXPECT_EQ(draws(kPassAddOn, 90), 1u);
}

TEST_F(VehicleResourcesTest, ASkeletonModelLoadsAndOwnsAModuleFromAFile) {
    const Bytes bytes = democar::BuildSkeleton("ts50");
    // The skeleton is written as a loose file, not as an archive member, since Load takes a path.
    ASSERT_TRUE(dir.write("skeleton.o", std::string(bytes.begin(), bytes.end())));
    {
        // The inner block destroys the model while the fixture's heap and folder are still there.
        SkeletonModel model;
        ASSERT_TRUE(model.Load((dir / "skeleton.o").c_str(), CLASS_CARS));
        // A module the model read from a file itself is its own to free, and this flag records
        // that.
        EXPECT_TRUE(model.mOwnsModule);
        EXPECT_NE(model.mpImage, nullptr);
        EXPECT_TRUE(model.HasBone("Root.PLAYER"));
        EXPECT_EQ(model.BoneCount(), int(democar::Bones("ts50").size()));
        // Loading again lets the first module go.
        ASSERT_TRUE(model.Load((dir / "skeleton.o").c_str(), CLASS_CARS));
        EXPECT_FALSE(model.Load((dir / "missing.o").c_str(), CLASS_CARS));
        // A failed load does not fall back on the skeleton held before: the model ends up empty
        // and owning nothing, so there is nothing left to free twice.
        EXPECT_EQ(model.mpSkeleton, nullptr);
        EXPECT_FALSE(model.mOwnsModule);
    }
}

// Two choices combine. Damage detail 0 takes the rigid module and 1 the skinned one; track
// variants 2 and 3 take the mirrored form, but not in the front end.
TEST_F(VehicleResourcesTest, TheCarModuleFollowsDamageDetailAndTheMirroredTrackOutsideTheMenus) {
    const Bytes skeleton = democar::BuildSkeleton("hsvcgts");
    // Each member holds a model with a name of its own, so the name found after loading tells
    // which member was chosen.
    WriteCarArchive("hsvcgts", {{"car.o", democar::BuildCarModel("hsvcgts", false, "skinned", 1)},
                                {"carRigid.o", democar::BuildCarModel("hsvcgts", false, "rigid", 1)},
                                {"carM.o", democar::BuildCarModel("hsvcgts", true, "skinnedM", 1)},
                                {"carRigidM.o", democar::BuildCarModel("hsvcgts", true, "rigidM", 1)},
                                {"skeleton.o", skeleton}});
    // For example damage 0 with variant 3 gives "rigidM" from carRigidM.o, while the same pair in
    // the front end gives "rigid" from carRigid.o.
    const struct {
        int damage, variant;
        bool frontEnd;
        const char* model;
    } cases[] = {{1, 0, false, "skinned"}, {0, 0, false, "rigid"},    {1, 2, false, "skinnedM"},
                 {0, 3, false, "rigidM"},  {1, 1, false, "skinned"},  {1, 2, true, "skinned"},
                 {0, 3, true, "rigid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The settings must be in place before AcquireCar, because the module is chosen while the
        // set loads.
        vehicles->mDamageDetail = c.damage;
        vehicles->mFrontEnd = c.frontEnd ? 1 : 0;
        rules->SetSetting(kSettingTrackVariant, c.variant);
        CarResourceSet set;
        ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
        EXPECT_EQ(ModelName(set.carLoader), c.model);
        // Members the archive lacks stay null, and so do their loaders.
        EXPECT_EQ(set.carShapes, nullptr);
        EXPECT_EQ(set.shadowModule, nullptr);
        EXPECT_EQ(set.shadowLoader, nullptr);
        // Without this release the next round would share the set already loaded and see the
        // module of the round before.
        resources.ReleaseCar(0);
        EXPECT_EQ(resources.SetsInUse(), 0);
    }
}

TEST_F(VehicleResourcesTest, ASkeletonThatFailsItsCheckRefusesTheCarAndKeepsTheReason) {
    // The third case pairs a sound skeleton with a name missing from the checksum table, so it is
    // the name that gets refused.
    const struct {
        const char* label;
        const char* car;     // the name asked for
        const char* source;  // whose skeleton the archive holds ("" none)
        const char* reason;
    } cases[] = {
        {"another car's skeleton", "ts50", "hsvcgts", "damaged"},
        {"no skeleton", "ts50", "", "no skeleton.o"},
        {"unknown name", "mystery", "hsvcgts", "not one this game knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir.makeDir("CARS/mystery");
        std::vector<VivMember> members = {{"car.o", democar::BuildCarModel(c.car, false, "car", 1)}};
        // An empty source leaves skeleton.o out of the archive altogether.
        if (*c.source) members.push_back({"skeleton.o", democar::BuildSkeleton(c.source)});
        WriteCarArchive(c.car, members);
        // Drops the reason kept from the round before, so the flag and the message checked below
        // can only come from this car.
        resources.ClearCheck();
        CarResourceSet set;
        // A made-up id, so the -1 below proves that a refusal resets the caller's struct and does
        // not merely leave it alone.
        set.carId = 99;
        EXPECT_FALSE(resources.AcquireCar(4, c.car, &set));
        EXPECT_EQ(set.carId, -1);
        EXPECT_EQ(set.carModule, nullptr);
        EXPECT_TRUE(resources.CheckFailed());
        EXPECT_NE(std::strstr(resources.CheckMessage(), c.reason), nullptr) << resources.CheckMessage();
        EXPECT_NE(std::strstr(resources.CheckMessage(), c.car), nullptr) << resources.CheckMessage();
        // A refused car must not keep a place in the table, or repeated failures would fill it.
        EXPECT_EQ(resources.SetsInUse(), 0);
    }
    // The car the build made passes, and a cleared check stays clear.
    resources.ClearCheck();
    // The rounds above rewrote the archives of ts50 and mystery only, so this car still has the
    // files the fixture gave it.
    CarResourceSet set;
    EXPECT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
    EXPECT_FALSE(resources.CheckFailed());
    EXPECT_STREQ(resources.CheckMessage(), "");
}

TEST_F(VehicleResourcesTest, AThirteenthCarIsRefusedAndTheTwelveSetsStayAsTheyWere) {
    CarResourceSet sets[kCarResourceSets];
    // Sets are kept by car id and not by name: twelve ids with the same files take twelve sets.
    for (int id = 0; id < kCarResourceSets; ++id) ASSERT_TRUE(resources.AcquireCar(id, "hsvcgts", &sets[id])) << id;
    EXPECT_EQ(resources.SetsInUse(), kCarResourceSets);
    CarResourceSet extra;
    extra.carId = 77;
    // The ids in use run from 0 to 11, so kCarResourceSets itself, 12, is the first one not held.
    EXPECT_FALSE(resources.AcquireCar(kCarResourceSets, "hsvcgts", &extra));
    EXPECT_EQ(extra.carId, -1);
    // A full table is a different failure from a bad skeleton and must not raise the skeleton
    // check's flag.
    EXPECT_FALSE(resources.CheckFailed());
    for (int i = 0; i < kCarResourceSets; ++i) {
        EXPECT_EQ(resources.Set(i).carId, i);
        EXPECT_EQ(resources.Set(i).useCount, 1);
        EXPECT_EQ(resources.Set(i).carModule, sets[i].carModule);
    }
    // A car already held still gets its set; a freed set takes the new car.
    CarResourceSet shared;
    EXPECT_TRUE(resources.AcquireCar(5, "hsvcgts", &shared));
    // Car 5 already has one user, so this second one gets variation 1 and needs no free set.
    EXPECT_EQ(shared.variation, 1);
    resources.ReleaseCar(3);
    EXPECT_TRUE(resources.AcquireCar(kCarResourceSets, "ts50", &extra));
    // The new car lands in the slot car 3 left, so a slot's index and the car id in it need not
    // match, as they happened to above.
    EXPECT_EQ(resources.Set(3).carId, kCarResourceSets);
}

TEST_F(VehicleResourcesTest, SkinsAreSharedByCarAndNumberAndFreedWithTheirLastUse) {
    void* first = resources.AcquireSkin(1, 0, "ts50");
    ASSERT_NE(first, nullptr);
    // The same pointer shows that the second request shared the loaded data instead of reading the
    // file again.
    EXPECT_EQ(resources.AcquireSkin(1, 0, "ts50"), first);
    void* other = resources.AcquireSkin(1, 1, "ts50");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    void* otherCar = resources.AcquireSkin(0, 0, "hsvcgts");
    ASSERT_NE(otherCar, nullptr);
    EXPECT_NE(otherCar, first);
    // Four requests but three slots: car 1 skin 0, used twice, car 1 skin 1, and car 0 skin 0.
    // Both the car id and the skin number have to match for sharing.
    EXPECT_EQ(resources.SkinsInUse(), 3);
    EXPECT_EQ(resources.Skin(0).useCount, 2);

    // Skins are given back by car id and number, not by pointer. The first release takes the count
    // from 2 to 1 and the slot stays filled.
    resources.ReleaseSkin(1, 0);
    EXPECT_EQ(resources.SkinsInUse(), 3);
    resources.ReleaseSkin(1, 0);
    EXPECT_EQ(resources.SkinsInUse(), 2);
    EXPECT_EQ(resources.Skin(0).data, nullptr);
    // A skin the archive lacks gives null and takes no slot.
    EXPECT_EQ(resources.AcquireSkin(1, 5, "ts50"), nullptr);
    EXPECT_EQ(resources.AcquireSkin(1, kSpecialSkinNumber, "ts50"), nullptr);
    EXPECT_EQ(resources.SkinsInUse(), 2);
    // Clears the two skins still in use, without a ReleaseSkin for each.
    resources.ReleaseCarsAndSkins();
    EXPECT_EQ(resources.SkinsInUse(), 0);
}

TEST_F(VehicleResourcesTest, ASkinPastTheSixtyEightSlotsGetsThePlaceholderAndWritesNoSlot) {
    // Both skins of 34 car ids fill the table.
    for (int id = 0; id < kSkinTextureSlots / 2; ++id)
        for (int skin = 0; skin < 2; ++skin) ASSERT_NE(resources.AcquireSkin(id, skin, "hsvcgts"), nullptr) << id;
    // 34 ids with two skins each make 68. Fatal, since the rest of the test means nothing unless
    // the table is full.
    ASSERT_EQ(resources.SkinsInUse(), kSkinTextureSlots);
    // Car 40 lies outside the ids 0 to 33 used above, so no slot can be shared with it.
    const void* placeholder = resources.AcquireSkin(40, 0, "hsvcgts");
    EXPECT_EQ(placeholder, VehicleResources::FullTablePlaceholder());
    // The placeholder is a real pointer, which tells a full table apart from a skin the archive
    // lacks, where the answer is null.
    EXPECT_NE(placeholder, nullptr);
    EXPECT_EQ(resources.SkinsInUse(), kSkinTextureSlots);
    for (int i = 0; i < kSkinTextureSlots; ++i) EXPECT_NE(resources.Skin(i).carId, 40) << i;
    // Giving the placeholder back changes nothing; a held skin is still shared.
    resources.ReleaseSkin(40, 0);
    EXPECT_EQ(resources.SkinsInUse(), kSkinTextureSlots);
    // The table was filled in order, car 0 skin 0 into slot 0 and car 0 skin 1 into slot 1, so
    // this request must find slot 1.
    EXPECT_EQ(resources.AcquireSkin(0, 1, "hsvcgts"), resources.Skin(1).data);
}

TEST_F(VehicleResourcesTest, SharedShapeFilesLoadFromTheCarsAndTrackFoldersAndAMissingOneStaysNull) {
    // The common shapes do not depend on a track, so they load even while the environment map
    // cannot.
    resources.LoadShared();
    EXPECT_NE(resources.mCommonShapes, nullptr);
    EXPECT_EQ(resources.mStaticEnvMap, nullptr);  // no track selected
    // The selected track's map, from the tracks folder.
    TrackManager* tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
    gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
    // The selected name is also the name of the folder under TRACKS made on the next line.
    std::snprintf(tracks->mSelectedName, sizeof tracks->mSelectedName, "%s", "Demo");
    ASSERT_TRUE(dir.makeDir("TRACKS/Demo"));
    std::string error;
    ASSERT_TRUE(democar::WriteStaticEnvMap(dir / "TRACKS/Demo", &error)) << error;
    // Called a second time over shapes already loaded: it must pick up the map of the track
    // selected since and still hold the common shapes.
    resources.LoadShared();
    EXPECT_NE(resources.mCommonShapes, nullptr);
    EXPECT_NE(resources.mStaticEnvMap, nullptr);
    resources.ReleaseAll();
    EXPECT_EQ(resources.mCommonShapes, nullptr);
    EXPECT_EQ(resources.mStaticEnvMap, nullptr);
    EXPECT_EQ(resources.mSpare, nullptr);
}

// Follows the same sharing through the vehicle list, where adding and removing vehicles does the
// acquiring and releasing.
TEST_F(VehicleResourcesTest, RenderedCarsOfTheVehicleListTakeAndGiveBackTheirCarsFiles) {
    ASSERT_TRUE(vehicles->mCarTable.LoadFrom((dir.path() + "/CARS/").c_str()));
    // Comes before any vehicle is added.
    vehicles->FrontEndInit();
    const int id = vehicles->mCarTable.FindCarByName("ts50");
    ASSERT_GE(id, 0);
    Vehicle* a = vehicles->AddVehicle(id, 0);
    Vehicle* b = vehicles->AddVehicle(id, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    VehicleResources& shared = vehicles->mResources;
    EXPECT_EQ(shared.SetsInUse(), 1);
    EXPECT_EQ(a->mResources.variation, 0);
    EXPECT_EQ(b->mResources.variation, 1);
    EXPECT_NE(a->mpSkinShape, nullptr);
    // Both vehicles share the car's set, but they were added with skins 0 and 1, so each holds its
    // own skin.
    EXPECT_NE(a->mpSkinShape, b->mpSkinShape);
    EXPECT_EQ(shared.SkinsInUse(), 2);
    EXPECT_NE(shared.mCommonShapes, nullptr);
    vehicles->RemoveVehicle(b);
    EXPECT_EQ(shared.SetsInUse(), 1);
    // Vehicle b was the only user of its skin, so that slot is freed, while the car's set stays
    // for vehicle a.
    EXPECT_EQ(shared.SkinsInUse(), 1);
    // Vehicle a is still in the list here; shutting down has to give back its set and skin as well
    // as the shared shapes.
    vehicles->FrontEndDeInit();
    EXPECT_EQ(shared.SetsInUse(), 0);
    EXPECT_EQ(shared.SkinsInUse(), 0);
    EXPECT_EQ(shared.mCommonShapes, nullptr);
}

}  // namespace

namespace {

TEST_F(VehicleResourcesTest, AVehicleLeftWithThePlaceholderTakesNoUseFromAnotherVehiclesSkin) {
    ASSERT_TRUE(vehicles->mCarTable.LoadFrom((dir.path() + "/CARS/").c_str()));
    vehicles->FrontEndInit();
    VehicleResources& shared = vehicles->mResources;
    const int id = vehicles->mCarTable.FindCarByName("ts50");
    ASSERT_GE(id, 0);
    // Other car ids fill the skin table.
    for (int other = 100; other < 100 + kSkinTextureSlots / 2; ++other)
        for (int skin = 0; skin < 2; ++skin) ASSERT_NE(shared.AcquireSkin(other, skin, "hsvcgts"), nullptr);
    // Car ids 100 to 133 with two skins each hold all 68 slots, so the vehicle is still created
    // but its skin finds no room.
    Vehicle* vehicle = vehicles->AddVehicle(id, 0);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->mpSkinShape, VehicleResources::FullTablePlaceholder());
    // A slot frees and the same skin is loaded for someone else.
    shared.ReleaseSkin(100, 0);
    // Loads the very car id and skin number the vehicle asked for, into the slot just freed. A
    // release by id and number alone would now match this slot.
    void* real = shared.AcquireSkin(id, 0, "ts50");
    ASSERT_NE(real, nullptr);
    ASSERT_NE(real, VehicleResources::FullTablePlaceholder());
    // The vehicle holds the placeholder and so has no use to return. Lowering the count here would
    // free a skin its real holder still points to.
    vehicles->RemoveVehicle(vehicle);
    // Stays 0 if no slot holds the skin any more, so a wrongly freed skin fails the check below
    // too.
    int uses = 0;
    for (int i = 0; i < kSkinTextureSlots; ++i)
        if (shared.Skin(i).data == real) uses = shared.Skin(i).useCount;
    EXPECT_EQ(uses, 1) << "the placeholder's holder gave back nothing";
    vehicles->FrontEndDeInit();
}

}  // namespace

namespace {

TEST_F(VehicleResourcesTest, CarAndSkinTexturesAreHalvedAtTheLowestTrackDetail) {
    // The pictures' widths as the car's files hold them.
    auto widths = [&](int detail, int* wheelWidth, int* paintWidth) {
        // Set before anything is acquired, because the halving happens as the files are loaded.
        rules->SetSetting(kSettingTrackDetail, detail);
        CarResourceSet set;
        ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
        const SHAPEHEADER* wheel = SHAPE_find(set.carShapes, "whel");
        // A fatal check leaves only the lambda, and needs it to return nothing, hence the widths
        // going out through pointers. After such a failure the caller's widths are still 0 where
        // not yet written.
        ASSERT_NE(wheel, nullptr);
        *wheelWidth = wheel->width;
        void* skin = resources.AcquireSkin(0, 0, "hsvcgts");
        ASSERT_NE(skin, nullptr);
        const SHAPEHEADER* paint = SHAPE_find(skin, "skin");
        ASSERT_NE(paint, nullptr);
        *paintWidth = paint->width;
        // Skin and car are both given back so that the next detail loads them anew; a shared copy
        // would keep the size it was loaded with.
        resources.ReleaseSkin(0, 0);
        resources.ReleaseCar(0);
    };
    // Only detail 0 halves: a picture 64 wide would come out 32 wide there and stay 64 wide at
    // details 1 and 3.
    const struct {
        int detail;
        int divisor;
    } cases[] = {{0, 2}, {1, 1}, {3, 1}};
    int fullWheel = 0, fullPaint = 0;
    {
        // The full widths come straight from the built shapes, without passing through the
        // resources under test. The headers found point into these buffers, so the widths are
        // copied out before the block ends.
        const Bytes carShapes = democar::BuildCarShapes("hsvcgts"), skinShapes = democar::BuildSkinShapes("hsvcgts", 0);
        const SHAPEHEADER* wheel = SHAPE_find(carShapes.data(), "whel");
        const SHAPEHEADER* paint = SHAPE_find(skinShapes.data(), "skin");
        ASSERT_TRUE(wheel && paint);
        fullWheel = wheel->width, fullPaint = paint->width;
    }
    // A width of 1 would halve to 0, which is also the starting value of the results below, and
    // the check could then pass without anything having been read.
    ASSERT_GE(fullWheel, 2);
    ASSERT_GE(fullPaint, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        int wheel = 0, paint = 0;
        widths(c.detail, &wheel, &paint);
        EXPECT_EQ(wheel, fullWheel / c.divisor);
        EXPECT_EQ(paint, fullPaint / c.divisor);
    }
}

}  // namespace
