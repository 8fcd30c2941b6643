// The level's shapes and models on the null back end: "level.fsh" and
// "levelG.o" load with "level.dat", the props find their models by name,
// draw them when in view (and their attached objects under them), and a
// missing or damaged file leaves the level without models, with a report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Source/PhysicsTestEnv.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/filesys.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Track/TrackManager.h"
#include "Source/World/Level/LevelObjects.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demopropshapes.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"

namespace {

// Fixture that runs the level and track managers against demo files written to a temporary folder,
// with drawing logged by the null device. SetUp leaves the level unloaded, so a test can first
// change files or settings and then call Start, which reads them. Tests that load more than once
// must end the level themselves between loads, track manager first.
class LevelModelsTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        // Whole files land in the game heap, as in the game.
        FILESYS_setallocator(MEM_alloc, MEM_free);
        // The level's file paths are relative, so the temporary folder becomes the working
        // directory. The old one is kept for TearDown to go back to.
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(data.path().c_str()), 0);
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(data.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(data.path(), &error)) << error;
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        // Track 10 is filled in before SelectTrack(10). The count is 11 because it must cover
        // index 10.
        std::snprintf(tracks->mTracks[10].name, sizeof tracks->mTracks[10].name, "%s", kDemoTrackName);
        tracks->mTracks[10].id = 0;  // level 00
        tracks->mTrackCount = 11;
        tracks->SelectTrack(10);
        // The back end is chosen before StartGraphics opens the device, and the reset drops
        // settings such as keepDrawData that another test may have turned on.
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ASSERT_EQ(StartGraphics(), 0);
    }
    void TearDown() override {
        // A test may have ended the level itself or never started the track manager, so the
        // database pointer decides whether this half runs. The order is the reverse of Start.
        if (gGOBDatabase) tracks->LevelDeInit();
        level->LevelDeInit();
        ShutdownGraphics();
        ResetRenderSettings();
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        EXPECT_EQ(chdir(savedDir), 0);
        PhysicsEnv::TearDown();
        // Goes last, so the heap functions stay in place while the environment is taken down.
        FILESYS_setallocator(nullptr, nullptr);
    }

    std::string LevelFile(const char* name) const {
        return data.path() + "/" + kDemoTrackName + "/level00/" + name;
    }
    // The assertion inside leaves just this helper when it fails, not the calling test, which goes
    // on with the file as it was.
    void Overwrite(const char* name, const Bytes& bytes) const {
        ASSERT_TRUE(WriteBytesToFile(LevelFile(name), bytes));
    }
    // The level manager's and then the track manager's level start.
    void Start() {
        // The level manager goes first: it brings in the definitions and the model module, and the
        // props made by the track manager's start look their models up there. A failed assertion
        // here returns to the test, which carries on.
        level->LevelInit();
        ASSERT_NE(nullptr, gGOBDefs);
        tracks->LevelInit();
        ASSERT_NE(nullptr, gGOBDatabase);
    }
    // The index is not checked; callers keep it below mBoomCount.
    BoomObject& Boom(int k) { return gGOBDatabase->mBooms[k]; }

    // Looking down -z from the origin of the level frame.
    static ZOLT::Viewport* View() {
        ZOLT::Viewport* viewport = GetWorldViewport();
        if (!viewport) return nullptr;
        // The far plane lies at 1000, which is why a prop at z -2000 is expected to be culled
        // while one at -10 is drawn.
        viewport->SetPerspective(90.0f, 1.0f, 1.0f, 1000.0f);
        ZOLT::Matrix4 view;
        view.SetIdentity();
        viewport->SetViewMatrix(&view);
        return viewport;
    }
    static std::vector<uint32_t> DrawnTriangles() {
        std::vector<uint32_t> counts;
        // The third argument of DrawPrimitive is the primitive count, so the result has one entry
        // per draw call, in call order, and is empty when nothing was drawn.
        for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitive")) counts.push_back(call.args[2]);
        return counts;
    }
    // Draws one prop alone and gives the triangles drawn.
    std::vector<uint32_t> DrawOnly(BoomObject& b, ZOLT::Viewport* viewport) {
        // Clearing the log first keeps draws from an earlier call out of the count.
        D3D8_CallLog().Clear();
        viewport->Begin();
        b.Draw(nullptr, viewport);
        viewport->End();
        return DrawnTriangles();
    }

    testsupport::TempDir data{"qrz_levelmodels"};
    char savedDir[PATH_MAX] = {};
    GameRules* rules = nullptr;
    TrackManager* tracks = nullptr;
};

// Six faces of two triangles each.
constexpr uint32_t kBoxTriangles = 12;

TEST_F(LevelModelsTest, DemoPropsFindTheirModelsInTheLevelModule) {
    Start();
    ASSERT_NE(nullptr, level->mShape) << "level.fsh";
    ASSERT_NE(nullptr, level->mModelLoader) << "levelG.o";
    ASSERT_EQ(16, gGOBDatabase->mBoomCount);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        BoomObject& b = Boom(k);
        ASSERT_NE(nullptr, b.mModel);
        // The first six props take the three plain models in turn, so prop 4 has model 4 % 3 = 1.
        // Props 6 to 15 take the police models 0 to 9.
        EXPECT_STREQ(k < 6 ? kDemoPropModels[k % 3].model : kDemoPoliceProps[k - 6].model, b.mModel->GetName());
    }
    // By a part of the name, the first model in the module that has it.
    const struct {
        const char* name;
        const char* found;
    } cases[] = {{"prop_meter", "prop_meter"}, {"drum", "prop_steeldrum"}, {"prop", "prop_sign"}, {"hydrant", nullptr}};
    for (const auto& c : cases) {
        // Starts as a pointer that is neither null nor a model, so the "hydrant" case passes only
        // if the lookup itself writes null when it finds nothing.
        ZOLT::Model* model = reinterpret_cast<ZOLT::Model*>(&model);
        level->FindLevelModel(c.name, &model);
        if (c.found) {
            ASSERT_NE(nullptr, model) << c.name;
            EXPECT_STREQ(c.found, model->GetName());
        } else {
            EXPECT_EQ(nullptr, model) << c.name;
        }
    }
    // Level end lets the module and the shapes go.
    tracks->LevelDeInit();
    // TearDown will call this again on a level already ended, so a second call has to do no harm.
    level->LevelDeInit();
    EXPECT_EQ(nullptr, level->mModelLoader);
    EXPECT_EQ(nullptr, level->mModelImage);
    EXPECT_EQ(nullptr, level->mShape);
}

TEST_F(LevelModelsTest, APropDrawsItsModelWhenInViewAndItsBodyShows) {
    Start();
    ZOLT::Viewport* viewport = View();
    ASSERT_NE(nullptr, viewport);
    BoomObject& b = Boom(0);
    ASSERT_NE(nullptr, b.mModel);
    // The identity rotation, so that position alone decides whether the model is in view.
    b.mOrientation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    NewtonBody* body = Box({0, 0, 0});
    ASSERT_NE(nullptr, body);
    // The first three rows test the view with no body attached. The last two keep the prop in view
    // and change just the body's flag, so the flag alone explains the different result.
    const struct {
        const char* name;
        VECTOR3 at;  // level frame
        NewtonBody* body;
        uint8_t visible;
        bool drawn;
    } cases[] = {
        {"ahead", {0, 0, -10}, nullptr, 0, true},
        {"behind", {0, 0, 10}, nullptr, 0, false},
        {"far beyond the far plane", {0, 0, -2000}, nullptr, 0, false},
        {"ahead, a visible body", {0, 0, -10}, body, 1, true},
        {"ahead, a hidden body", {0, 0, -10}, body, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.mPosition = c.at;
        b.mBody = c.body;
        body->visible = c.visible;
        EXPECT_EQ(DrawOnly(b, viewport), c.drawn ? std::vector<uint32_t>{kBoxTriangles} : std::vector<uint32_t>{});
    }
    // With the body detached and the prop back in view, the missing model is the one reason left
    // for drawing nothing.
    b.mBody = nullptr;
    ZOLT::Model* model = b.mModel;
    b.mModel = nullptr;
    b.mPosition = {0, 0, -10};
    EXPECT_TRUE(DrawOnly(b, viewport).empty()) << "no model: nothing drawn";
    b.mModel = model;
    // Has no expectation of its own: it passes by returning without using the null view port.
    b.Draw(nullptr, nullptr);  // no view port: nothing to test against
}

// The police props draw their own shapes, not boxes, and the bounds and
// bounding sphere the level loads with each hold all of it: the view culls
// by them, and a rotor or the helicopter's tail reaches past its body's box.
TEST_F(LevelModelsTest, ThePoliceModelsDrawTheirShapesInsideTheirBounds) {
    Start();
    ZOLT::Viewport* viewport = View();
    ASSERT_NE(nullptr, viewport);
    for (size_t k = 0; k < std::size(kDemoPoliceProps); ++k) {
        const DemoPropModel& p = kDemoPoliceProps[k];
        SCOPED_TRACE(p.type);
        const std::vector<demomodel::Vertex> shape = demoprops::PoliceModel(p.model);
        ASSERT_GT(shape.size(), 3 * kBoxTriangles);
        BoomObject& b = Boom(int(6 + k));
        ZOLT::Model* model = b.mModel;
        ASSERT_NE(nullptr, model);
        ASSERT_STREQ(p.model, model->GetName());
        // Each vertex is held against three volumes: the model's box, the model's sphere about its
        // own centre, and the type's sphere about the prop's origin. The 1e-4 slack allows for
        // float rounding.
        for (const demomodel::Vertex& v : shape) {
            const float at[3] = {v.x, v.y, v.z};
            float d2 = 0.0f;
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(at[i], model->mBounds[0][i] - 1e-4f) << "axis " << i;
                EXPECT_LE(at[i], model->mBounds[1][i] + 1e-4f) << "axis " << i;
                d2 += (at[i] - model->mSphereCentre[i]) * (at[i] - model->mSphereCentre[i]);
            }
            EXPECT_LE(std::sqrt(d2), model->mSphereRadius + 1e-4f);
            // The level's cull sphere about the prop's origin.
            ASSERT_NE(nullptr, b.mType);
            // Measured from the origin and not from mSphereCentre, so a model whose centre is off
            // the origin needs a larger radius here than its own sphere has.
            EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), b.mType->radius + 1e-4f);
        }
        // Detached while drawing so that the body's visible flag cannot hide the model, and put
        // back afterwards so the prop ends the level with the body it was given.
        NewtonBody* body = b.mBody;
        b.mBody = nullptr;
        b.mPosition = {0, 0, -20};
        b.mOrientation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        // One draw call is expected to hold the whole shape: the vertex count divided by three.
        EXPECT_EQ(DrawOnly(b, viewport), std::vector<uint32_t>{uint32_t(shape.size() / 3)});
        b.mBody = body;
    }
}

TEST_F(LevelModelsTest, TheLevelObjectPassDrawsThePropsAroundTheCamera) {
    Start();
    ZOLT::Viewport* viewport = View();
    ASSERT_NE(nullptr, viewport);
    // Ten units behind prop 0 (level frame), looking down -z at it.
    const VECTOR3 prop = Boom(0).mPosition;
    ASSERT_TRUE(Boom(0).IsLinked()) << "filed in its grid cell";
    ZOLT::Matrix4 view;
    // A view matrix moves the world by the opposite of the camera's position. The prop's z becomes
    // prop.z - (prop.z + 10) = -10, ten units ahead.
    view.SetTranslation(-prop.x, -prop.y, -(prop.z + 10.0f));
    viewport->SetViewMatrix(&view);
    // Both rows use the same view matrix, so the prop is in front of the view port each time. Only
    // the camera position passed to the pass differs, which shows that it selects props by their
    // distance in the grid before the view test.
    const struct {
        const char* name;
        VECTOR3 camera;  // simulation frame: z negated
        bool drawn;
    } cases[] = {{"at the prop", {prop.x, prop.y, -(prop.z + 10.0f)}, true},
                 {"far off the grid", {prop.x + 5000.0f, prop.y, -prop.z}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3D8_CallLog().Clear();
        viewport->Begin();
        DrawLevelObjects(nullptr, viewport, &c.camera);
        viewport->End();
        const std::vector<uint32_t> drawn = DrawnTriangles();
        EXPECT_EQ(c.drawn, !drawn.empty());
        // Neighbouring props may be drawn too, so the number of draws is left open, but each must
        // be a box model.
        for (uint32_t n : drawn) EXPECT_EQ(kBoxTriangles, n);
    }
}

TEST_F(LevelModelsTest, AttachedObjectsDrawUnderTheirParentLastSiblingFirst) {
    Start();
    ZOLT::Viewport* viewport = View();
    ASSERT_NE(nullptr, viewport);
    BoomObject &parent = Boom(0), &first = Boom(1), &second = Boom(2), &grandchild = Boom(3);
    // Takes the four props out of the grid and clears their links, so the tree built below is the
    // only relation between them.
    for (BoomObject* o : {&parent, &first, &second, &grandchild}) {
        o->Unlink();
        o->mFirstAttached = o->mNextSibling = nullptr;
        o->mOrientation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    // The tree is parent, with first and second as its attached objects, and grandchild under
    // first. Positions below the parent are offsets from the object above.
    parent.mPosition = {0, 0, -10};
    parent.mFirstAttached = &first;
    first.mNextSibling = &second;
    first.mFirstAttached = &grandchild;
    first.mPosition = {1, 0, 0};  // relative to the parent
    second.mPosition = {0, 2, 0};
    grandchild.mPosition = {0, 0, 3};  // relative to first
    // Where each model was drawn: the model matrix's translation at each draw.
    D3D8_NullConfig().keepDrawData = true;
    D3D8_CallLog().Clear();
    viewport->Begin();
    parent.Draw(nullptr, viewport);
    viewport->End();
    std::vector<std::array<float, 3>> at;
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetTransform")) {
        // Skips the view and projection matrices and any entry without a full matrix: 16 floats of
        // 4 bytes are 64 bytes.
        if (call.args[0] != D3DTS_WORLD || call.data.size() < 64) continue;
        float m[16];
        std::memcpy(m, call.data.data(), sizeof m);
        // Direct3D keeps the translation in the fourth row, which is elements 12 to 14.
        at.push_back({m[12], m[13], m[14]});
    }
    // With identity rotations the offsets just add up: the grandchild is at x 0 + 1 + 0 = 1 and z
    // -10 + 0 + 3 = -7. Small whole numbers are exact in floats, so the lists can be compared for
    // equality.
    const std::vector<std::array<float, 3>> want = {
        {0, 0, -10},  // the parent
        {0, 2, -10},  // its last attached object
        {1, 0, -10},  // then the first
        {1, 0, -7},   // and what hangs on the first, under the first's matrix
    };
    EXPECT_EQ(want, at);
    EXPECT_EQ(4u, DrawnTriangles().size());
    // Out of view the parent draws nothing, its attached objects neither.
    parent.mPosition = {0, 0, 10};
    EXPECT_TRUE(DrawOnly(parent, viewport).empty());
}

TEST_F(LevelModelsTest, MissingOrDamagedLevelFilesLeaveTheLevelWithoutModels) {
    Bytes junk(300, 0x5A);
    // The literal is split because a hex escape takes as many hex digits as follow it, and the E
    // of ELF is one.
    const char* elf = "\x7F" "ELF";
    Bytes badObject(junk);
    std::memcpy(badObject.data(), elf, 4);  // an object header that lies about everything else
    const struct {
        const char* name;
        const char* file;  // the file changed
        const Bytes* bytes;  // null: removed
        // What should still be there after loading. The two files stand on their own: losing the
        // module keeps the shapes, and losing the shapes keeps the models.
        bool shape, models;
    } cases[] = {
        {"no levelG.o", "levelG.o", nullptr, true, false},
        {"a damaged levelG.o", "levelG.o", &badObject, true, false},
        {"a levelG.o of junk", "levelG.o", &junk, true, false},
        // Untextured: the texture records fall back to the default texture.
        {"no level.fsh", "level.fsh", nullptr, false, true},
        {"a damaged level.fsh", "level.fsh", &junk, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Writes the whole track again, which undoes the damage of the case before.
        ASSERT_TRUE(WriteDemoTrack(data.path(), &error)) << error;
        if (c.bytes) Overwrite(c.file, *c.bytes);
        else ASSERT_EQ(0, unlink(LevelFile(c.file).c_str()));
        // A data fault is reported once until forgotten, and several cases damage the same file.
        // Without this the later ones would print nothing to capture.
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::WarningCapture warnings;
        Start();
        EXPECT_EQ(c.shape, level->mShape != nullptr);
        EXPECT_TRUE(out.contains({c.file, "; "})) << "the file is named in a report: " << out.takeText();
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        for (int k = 0; k < gGOBDatabase->mBoomCount; ++k) EXPECT_EQ(c.models, Boom(k).mModel != nullptr) << k;
        // The level ends inside the loop so that each case starts with no shapes or models left
        // from the last.
        tracks->LevelDeInit();
        level->LevelDeInit();
    }
    PRINT_forgetdatafaults();
}

// The 16-bit mirror switch of a model's first counted mirror input.
uint16_t MirrorSwitch(ZOLT::Model* model) {
    ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
    // The two lookups bound the run of parameters that share the name; the loop walks it until one
    // has a count above zero and an address.
    model->FindParameterBegin("ComputationIndex::MirrorIdx", &p);
    model->FindParameterEnd("ComputationIndex::MirrorIdx", &end);
    for (; p && p < end; ++p)
        if (p->mWords[0] > 0 && p->mWords[1]) {
            uint16_t v;
            // The parameter's second word is a 32-bit address, widened before it becomes a
            // pointer. The copy reads just the 16 bits of the switch.
            std::memcpy(&v, reinterpret_cast<const void*>(uintptr_t(p->mWords[1])), sizeof v);
            return v;
        }
    // Means no usable input was found; it cannot be mistaken for the 0 or 1 the tests expect.
    return 0xFFFF;
}

TEST_F(LevelModelsTest, MirroredVariantsSwitchThePropModelsToMirrorAndAllBlend) {
    const struct {
        int variant;
        uint16_t mirror;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // Must come before Start, because the model's inputs are set while the level loads.
        rules->SetSetting(kSettingTrackVariant, c.variant);
        // Variants 1 and 3 are the alternate levels: the demo's files serve as level 03 too.
        std::string error;
        ASSERT_TRUE(WriteDemoTrack(data.path(), &error)) << error;
        const std::string folder = data.path() + "/" + kDemoTrackName;
        // The old copy is removed first: cp -r into a folder that already exists would put level00
        // inside level03 instead of replacing it.
        ASSERT_EQ(0, system(("rm -rf '" + folder + "/level03' && cp -r '" + folder + "/level00' '" + folder +
                             "/level03'").c_str()));
        Start();
        ZOLT::Model* model = Boom(0).mModel;
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(c.mirror, MirrorSwitch(model));
        ZOLT::Model::Parameter* state = nullptr;
        model->FindParameterBegin("GifState::PropState", &state);
        ASSERT_NE(model->ParametersEnd(), state);
        const auto* s = reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(state->mWords[1]));
        // The alpha test flag starts at the opposite of what is expected, so the getter has to
        // write it.
        int32_t depth = 0, method = 0;
        uint8_t test = 0;
        s->GetDepthTestMethod(&depth);
        s->GetAlphaTestMethod(&method);
        s->GetAlphaTestEnable(&test);
        EXPECT_EQ(ZOLT::CMP_LEQUAL, depth) << "nearer or equal passes";
        EXPECT_EQ(ZOLT::CMP_GREATER, method);
        EXPECT_EQ(1, test);
        tracks->LevelDeInit();
        level->LevelDeInit();
    }
}

TEST_F(LevelModelsTest, InputValuesOutsideTheModuleAreNotWrittenThrough) {
    // A prop model whose inputs name addresses the file does not hold, beside
    // ones it does.
    using modelobj::Local;
    // Builds a module by hand with one model. The first data word serves as the mirror switch, and
    // the state block starts at the second word.
    elfobj::ObjectWriter w;
    const uint32_t section = w.Data();
    const uint32_t slot = w.AppendU32(section, 0);
    const uint32_t state = w.AppendU32(section, 4);
    for (int i = 0; i < 17; ++i) w.AppendU32(section, 0);
    modelobj::ModelSpec spec;
    spec.name = kDemoPropModels[0].model;
    // Parameters 0 and 2 carry plain numbers as addresses. Parameters 1 and 3 leave the address
    // zero here and get it from parameterValues, which points them at the switch and the state
    // inside the module.
    spec.parameters = {{"ComputationIndex::MirrorIdx", {1, 0x1000, 0}},
                       {"ComputationIndex::MirrorIdx", {1, 0, 0}},
                       {"GifState::Far", {1, 0x2000, 0}},
                       {"GifState::Near", {1, 0, 0}}};
    spec.parameterValues = {{1, Local(w, section, slot)}, {3, Local(w, section, state)}};
    modelobj::AddModel(w, section, spec);
    Overwrite("levelG.o", w.Build());
    // Variant 2 is a mirrored one, so loading has a 1 to write into each mirror switch it accepts.
    // In an unmirrored variant the word would stay 0 and prove nothing.
    rules->SetSetting(kSettingTrackVariant, 2);
    Start();  // would fault writing at 0x1000 or 0x2000
    ZOLT::Model* model = Boom(0).mModel;
    ASSERT_NE(nullptr, model);
    // Indexes 1 and 3 below follow the order of the list in the spec, where those two are the
    // inputs held by the module.
    ZOLT::Model::Parameter* p = model->ParametersBegin();
    uint16_t inside = 0;
    std::memcpy(&inside, reinterpret_cast<const void*>(uintptr_t(p[1].mWords[1])), sizeof inside);
    EXPECT_EQ(1, inside) << "the switch the module holds is set";
    int32_t depth = 0;
    reinterpret_cast<const ZOLT::GeoPrimState*>(uintptr_t(p[3].mWords[1]))->GetDepthTestMethod(&depth);
    EXPECT_EQ(ZOLT::CMP_LEQUAL, depth);
}

TEST_F(LevelModelsTest, WithoutLevelDatNothingElseIsLoaded) {
    ASSERT_EQ(0, unlink(LevelFile("level.dat").c_str()));
    // Called directly and not through Start, which asserts that the definitions exist and would go
    // on to the track manager.
    level->LevelInit();
    EXPECT_EQ(nullptr, gGOBDefs);
    EXPECT_EQ(nullptr, level->mShape);
    EXPECT_EQ(nullptr, level->mModelLoader);
    ZOLT::Model* model = nullptr;
    // The lookup has to cope with no module being loaded and still leave null.
    level->FindLevelModel("prop", &model);
    EXPECT_EQ(nullptr, model);
}

}  // namespace

namespace {

TEST(BoomLights, TheThreePropLightsResolveByTheirExactNames) {
    // Unlike the model lookup, part of a name is not enough: a different spelling, a shorter
    // prefix and the empty name must all fail. The values in those rows are not compared.
    const struct {
        const char* name;
        bool found;
        float value[4];
    } cases[] = {{"gpBoomAmbientColor", true, {1, 1, 1, 1}},
                 {"gpBoomLightDir", true, {0, 0, 0, 1}},
                 {"gpBoomLightColor", true, {0, 0, 0, 1}},
                 {"gpBoomLightColour", false, {}},
                 {"gpBoomLight", false, {}},
                 {"", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a resolver that leaves the flag alone
        // fails the test.
        bool found = !c.found;
        // What a level module links against goes through the game's resolver.
        const float* value = static_cast<const float*>(ResolveGameSymbol(c.name, &found));
        EXPECT_EQ(c.found, found);
        // Both routes must give the same address, not just equal values. The second call also
        // shows that the flag pointer may be null.
        EXPECT_EQ(value, BoomLight_ResolveSymbol(c.name, nullptr));
        if (!c.found) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        ASSERT_NE(nullptr, value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.value[i], value[i]) << i;
    }
    bool found = true;
    // A null name is answered like an unknown one: null, with the flag cleared.
    EXPECT_EQ(nullptr, BoomLight_ResolveSymbol(nullptr, &found));
    EXPECT_FALSE(found);
}

}  // namespace
