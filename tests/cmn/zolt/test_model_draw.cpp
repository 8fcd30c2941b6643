// Models drawn through their render methods on the null back end: the draw
// list's calls reach the device in order, part switches skip exactly their
// calls, a sphere outside the view port skips the model and its children,
// and skip counts that came with the file are not trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"

namespace {

using elfobj::ObjectWriter;
using modelobj::Local;
using modelobj::ModelSpec;
using modeltest::LowImage;
using ZOLT::Model;

// Primitives whose draws the log tells apart: each draws a point list of
// its own primitive count through one render method of the file.
struct Calls {
    // Everything a test builds goes into one section of this writer. The field data names that
    // section, while method and state are offsets within it that Local turns into references.
    ObjectWriter w;
    uint32_t data = 0;
    uint32_t method = 0;
    uint32_t state = 0;

    Calls() {
        // The section has to exist first, because the method and the state record are both
        // appended to it.
        data = w.Data();
        method = modeltest::AddPlainDrawMethod(w, data, "points");
        state = modeltest::AddStateRecord(w, data, D3DPT_POINTLIST);
    }
    // A primitive drawing `count` points.
    uint32_t Prim(uint32_t count) {
        // The count sits in the record's third word, which a draw passes on as the primitive
        // count. The vertex count stays 0, since the tests only look at the logged call.
        const uint32_t record = modelobj::AddDrawRecord(w, data, 0, 0, count, 0);
        // Parameters bind by position: the draw record first, then the state record. Each call of
        // Prim appends a new record but shares the one method and state, so primitives differ in
        // nothing but their count.
        return modelobj::AddGeoPrim(w, data, Local(w, data, method),
                                    {{1, Local(w, data, record)}, {1, Local(w, data, state)}});
    }
};

// Argument 2 of DrawPrimitive is the primitive count, after the type and the start vertex. The log
// keeps adding up, so a test clears it right before the draw it wants to measure; the result is
// then the calls in device order.
std::vector<uint32_t> DrawnCounts() {
    std::vector<uint32_t> counts;
    for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitive")) counts.push_back(call.args[2]);
    return counts;
}

class NullModelDraw : public modeltest::NullZolt {};

TEST_F(NullModelDraw, PartSwitchesSkipExactlyTheirCalls) {
    Calls c;
    ModelSpec spec;
    spec.name = "car";
    spec.parts = {"doors", "roof"};
    // There is one run more than there are part names. The first run belongs to the unnamed base
    // switch, the second to doors and the third to roof.
    spec.runs = {{c.Prim(1)}, {c.Prim(2), c.Prim(3)}, {c.Prim(4)}};
    modelobj::AddModel(c.w, c.data, spec);
    LowImage image(c.w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* car = modeltest::FindModel(loader, "car");
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsDrawable()) << modeltest::Joined(reports);
    Model::PartSwitch* doors = car->FindPart("doors");
    Model::PartSwitch* roof = car->FindPart("roof");
    ASSERT_TRUE(doors && roof);
    // The base switch has no name to look up with FindPart, so it is taken as the first entry of
    // the switch table.
    Model::PartSwitch* base = car->mpPartSwitches;

    // The expected counts follow from the runs: with doors off and the others on, calls 2 and 3
    // drop out and {1, 4} remains.
    struct Case {
        bool base, doors, roof;
        std::vector<uint32_t> drawn;
    };
    const Case cases[] = {
        {true, true, true, {1, 2, 3, 4}}, {true, false, true, {1, 4}},  {true, true, false, {1, 2, 3}},
        {true, false, false, {1}},        {false, true, true, {2, 3, 4}}, {false, false, false, {}},
    };
    // One loaded model serves all the cases. The switches are written straight into it between
    // draws, so this also shows that Draw reads them afresh and that an earlier skip leaves
    // nothing behind.
    for (const Case& k : cases) {
        base->mOn = k.base;
        doors->mOn = k.doors;
        roof->mOn = k.roof;
        D3D8_CallLog().Clear();
        ZOLT::Matrix4 world;
        world.SetIdentity();
        // The result is 1 even when every switch is off and nothing reaches the device:
        // switched-off parts do not count as a skipped model.
        EXPECT_EQ(car->Draw(&world), 1);
        EXPECT_EQ(DrawnCounts(), k.drawn) << k.base << k.doors << k.roof;
    }
}

TEST_F(NullModelDraw, SkipCountsFromTheFileAreNotTrustedNorTheListWritten) {
    Calls c;
    ModelSpec spec;
    spec.name = "lying";
    spec.parts = {"p"};
    spec.runs = {{c.Prim(1)}, {c.Prim(2), c.Prim(3)}, {c.Prim(4)}};
    // Switch 1 starts switched off, so drawing has to step over its two calls, and this is where a
    // wrong skip count would do harm.
    spec.switchOn = {true, false, true};
    const modelobj::ModelLayout layout = modelobj::AddModel(c.w, c.data, spec);
    elfobj::Layout fileLayout;
    LowImage image(c.w.Build(&fileLayout));
    // Byte offset of the draw list in the image: where the section landed in the file plus the
    // list's place in the section. A switch takes three words, the third its skip count, and a
    // call takes two. Switch 0 is thus words 0 to 2, and its call words 3 and 4.
    const uint32_t list = fileLayout.sectionOffsets[c.data] + layout.drawList;
    // Switch 1 opens at word 5 (switch 0, one call); its skip count is word 7.
    image.SetWord(list + 7 * 4, 1000);
    // Switch 0 is on, so its count is not needed to draw, but a huge value could still overflow an
    // end computed from it. Both words are changed before the loader sees the image.
    image.SetWord(list + 2 * 4, 0xFFFFFFF0u);
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* m = modeltest::FindModel(loader, "lying");
    // Wrong skip counts are no reason to refuse the model; the real extent of each run can be
    // found from the list itself.
    ASSERT_TRUE(m && m->IsDrawable()) << modeltest::Joined(reports);
    // The list stays as the file had it.
    EXPECT_EQ(image.Word(list + 2 * 4), 0xFFFFFFF0u);
    EXPECT_EQ(image.Word(list + 7 * 4), 1000u);
    // The first call's header is compared whole, so a prepared bit set in the file's own list
    // would show up here as well.
    EXPECT_EQ(image.Word(list + 3 * 4), Model::kCallHeader);
    ZOLT::Matrix4 world;
    world.SetIdentity();
    D3D8_CallLog().Clear();
    EXPECT_EQ(m->Draw(&world), 1);
    // Switch 1's calls 2 and 3 are skipped and the walk lands exactly on switch 2. A jump of 1000
    // words would have lost call 4 or left the list.
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{1, 4}));
}

TEST_F(NullModelDraw, CallsToNonMethodsAreRefusedEvenWhenMarkedPrepared) {
    Calls c;
    // A plain word in the data section stands where a render method should be, so the reference
    // itself is in range and resolves; just what it points at is wrong.
    const uint32_t junk = c.w.AppendU32(c.data, 0x1234);
    const uint32_t fake = modelobj::AddGeoPrim(c.w, c.data, Local(c.w, c.data, junk), {});
    ModelSpec spec;
    spec.name = "fake";
    spec.runs = {{c.Prim(1), fake}};
    const modelobj::ModelLayout layout = modelobj::AddModel(c.w, c.data, spec);
    elfobj::Layout fileLayout;
    LowImage image(c.w.Build(&fileLayout));
    const uint32_t list = fileLayout.sectionOffsets[c.data] + layout.drawList;
    // Words 3 and 5 are the headers of the two calls, after the three words of switch 0. With the
    // prepared bit set in the file, code that took the bit at its word would pass over the check
    // of the method.
    image.SetWord(list + 3 * 4, Model::kCallHeader | Model::kPreparedBit);
    image.SetWord(list + 5 * 4, Model::kCallHeader | Model::kPreparedBit);
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* m = modeltest::FindModel(loader, "fake");
    ASSERT_NE(m, nullptr);
    // One bad call refuses the whole model, although the call before it names a proper method.
    EXPECT_FALSE(m->IsDrawable());
    EXPECT_TRUE(reports.contains({"fake", "refused", "names no render method"})) << modeltest::Joined(reports);
}

TEST_F(NullModelDraw, ChildrenDrawAfterTheParentListByList) {
    Calls c;
    // Builds a childless model that draws a count of its own, with a translation of its own along
    // x, and returns its record's offset. The count shows which child drew, and the translation
    // shows whose matrix it used.
    auto leaf = [&](const std::string& name, uint32_t count, float x) {
        ModelSpec s;
        s.name = name;
        s.runs = {{c.Prim(count)}};
        s.matrix[12] = x;  // own translation
        return modelobj::AddModel(c.w, c.data, s).record;
    };
    // The leaves are added before the parent because the parent's child lists refer to their
    // record offsets.
    const uint32_t a = leaf("a", 11, 1), b = leaf("b", 12, 2), own = leaf("own", 13, 3), both = leaf("both", 14, 4);
    ModelSpec parent;
    parent.name = "parent";
    parent.runs = {{c.Prim(10)}};
    // The child lists are indexed by the way a child's matrix is made. This first list has two
    // entries, to check the order within a list as well as between lists.
    parent.children[Model::kWithParentMatrix] = {Local(c.w, c.data, a), Local(c.w, c.data, b)};
    parent.children[Model::kWithOwnMatrix] = {Local(c.w, c.data, own)};
    parent.children[Model::kWithParentTimesOwn] = {Local(c.w, c.data, both)};
    modelobj::AddModel(c.w, c.data, parent);
    LowImage image(c.w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* p = modeltest::FindModel(loader, "parent");
    ASSERT_TRUE(p && p->IsDrawable()) << modeltest::Joined(reports);
    ZOLT::Matrix4 world;
    // The parent moves along z and the leaves along x, so a product of the two matrices can be
    // told from either one alone.
    world.SetTranslation(0, 0, 100);
    EXPECT_EQ(p->Draw(&world), 1);
    // The parent's own call comes first, then the lists in turn: parent matrix (11, 12), own
    // matrix (13), parent times own (14).
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{10, 11, 12, 13, 14}));
    // The last child drew with the parent's matrix times its own.
    EXPECT_EQ(ZOLT::ViewPort::gpModelMatrix.m[12], 4.0f);
    // Elements 12 and 14 are the x and z translation. The 4 comes from the leaf called both and
    // the 100 from the parent's world matrix, and the global still holds them because that leaf
    // drew last.
    EXPECT_EQ(ZOLT::ViewPort::gpModelMatrix.m[14], 100.0f);
}

TEST_F(NullModelDraw, ASphereOutsideTheViewPortSkipsTheModelAndItsChildren) {
    Calls c;
    ModelSpec kid;
    kid.name = "kid";
    kid.runs = {{c.Prim(2)}};
    kid.sphereRadius = 1000.0f;  // would be seen on its own
    // The child's record offset is needed for the parent's list below, so the child goes into the
    // section first.
    const uint32_t kidAt = modelobj::AddModel(c.w, c.data, kid).record;
    ModelSpec spec;
    spec.name = "ball";
    spec.runs = {{c.Prim(1)}};
    spec.sphereCentre = {0, 0, 0};
    // A small radius keeps the outcomes clear: the centre decides, except in the case placed
    // within one unit of the far plane.
    spec.sphereRadius = 1.0f;
    spec.children[Model::kWithParentMatrix] = {Local(c.w, c.data, kidAt)};
    modelobj::AddModel(c.w, c.data, spec);
    LowImage image(c.w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* ball = modeltest::FindModel(loader, "ball");
    ASSERT_TRUE(ball && ball->IsDrawable()) << modeltest::Joined(reports);

    ZOLT::Viewport* viewport = mContext->CreateViewport();
    ASSERT_NE(viewport, nullptr);
    viewport->SetViewport(0, 0, 64, 64, 0, 1);
    // A 90 degree square view with near plane 1 and far plane 100. At depth 10 it reaches 10 units
    // to each side, so a unit sphere at x = 300 is well outside.
    viewport->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    ZOLT::Matrix4 view;
    view.SetIdentity();
    viewport->SetViewMatrix(&view);
    viewport->Begin();  // the context's active view port from here

    // The position is the ball's world translation. The sphere is centred on the model's origin,
    // so it is also the sphere's centre, and with the identity view it is already in camera space.
    struct Case {
        float x, y, z;
        bool culling;
        std::vector<uint32_t> drawn;
    };
    // The camera looks down -z.
    const Case cases[] = {
        {0, 0, -10, true, {1, 2}},    // ahead
        {0, 0, 10, true, {}},         // behind: the child goes too
        {0, 0, -200, true, {}},       // past the far plane
        {300, 0, -10, true, {}},      // far to the right
        {0, 0, 10, false, {1, 2}},    // behind, but the view port does not cull
        {0, 0, -100.5f, true, {1, 2}},  // the sphere reaches back inside
    };
    for (const Case& k : cases) {
        // Culling is set anew for each case, so the one case without it does not affect the case
        // that follows.
        viewport->SetCulling(k.culling);
        ZOLT::Matrix4 world;
        world.SetTranslation(k.x, k.y, k.z);
        D3D8_CallLog().Clear();
        // Draw returns 0 when the sphere test skips the model and 1 otherwise. At z = -100.5 the
        // sphere spans -99.5 to -101.5, which crosses the far plane at -100, so the model is
        // drawn.
        EXPECT_EQ(ball->Draw(&world), k.drawn.empty() ? 0 : 1) << k.x << " " << k.z;
        EXPECT_EQ(DrawnCounts(), k.drawn) << k.x << " " << k.z;
    }
    // Begin made this the active view port, so it is ended before it is destroyed.
    viewport->End();
    mContext->DestroyViewport(viewport);
}

}  // namespace

namespace {

// Primitives of the textured method whose parameters point at what the
// program cannot use: the model is refused before anything runs.
TEST_F(NullModelDraw, PrimitivesWhoseDataDoesNotFitTheirProgramAreRefused) {
    // Each case damages one parameter's pointer or overstates the vertex count, and leaves the
    // rest of the primitive intact. A refusal can then be put down to that one change.
    struct Case {
        const char* what;
        const char* report;  // null: drawn
        int parameter;       // which entry to damage (-1 none)
        int pointAt;         // 0 far outside, 1 misaligned state, 2 a plain word, 3 the end of the section
        uint32_t count;      // vertex count for the stream parameter
    };
    const Case cases[] = {
        {"intact", nullptr, -1, 0, 6},
        {"draw record outside", "parameter data runs past", 0, 0, 6},
        {"state outside", "parameter data runs past", 1, 0, 6},
        {"state misaligned", "misaligned", 1, 1, 6},
        {"texture not a TAR", "texture is not a texture", 2, 2, 6},
        {"vertices past the end", "parameter data runs past", 3, 3, 6},
        {"more vertices than the data holds", "parameter data runs past", -1, 0, 100000},
        {"matrix outside", "parameter data runs past", 4, 0, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reports.clear();
        // The object is built from scratch for each case, so no damage carries over to the next.
        ObjectWriter w;
        const uint32_t data = w.Data();
        const uint32_t method = modeltest::AddTexturedMethod(w, data, "textured");
        const uint32_t state = modeltest::AddStateRecord(w, data, D3DPT_TRIANGLELIST, true);
        const uint32_t tar = w.AddTARRecord("t", data, "none", 1, 1, 1);
        // An ordinary zero word, inside the data and aligned, for the case where the texture
        // parameter points at something that is not a texture record.
        const uint32_t plain = w.AppendU32(data, 0);
        // Appending no bytes with an alignment of 4 yields the offset at which the matrix floats
        // begin.
        const uint32_t matrix = w.Append(data, nullptr, 0, 4);
        // Indexes 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this writes the identity.
        for (int i = 0; i < 16; ++i) w.AppendFloat(data, i % 5 == 0 ? 1.0f : 0.0f);
        const uint32_t record = modelobj::AddDrawRecord(w, data, 6, 0, 0, 0);
        const uint32_t vertices = w.Append(data, nullptr, 0, 4);
        // Six vertices of six floats each, 144 bytes in total. That is enough for the intact count
        // of 6 and far too little for 100000.
        for (int i = 0; i < 6 * 6; ++i) w.AppendFloat(data, 0.0f);
        const uint32_t prim = modelobj::AddGeoPrim(
            w, data, Local(w, data, method),
            {{1, Local(w, data, record)}, {1, Local(w, data, state)}, {1, Local(w, data, tar)},
             {k.count, Local(w, data, vertices)}, {1, Local(w, data, matrix)}});
        ModelSpec spec;
        spec.name = "m";
        spec.runs = {{prim}};
        const modelobj::ModelLayout layout = modelobj::AddModel(w, data, spec);
        // Taken after the model is added, so that it is the true end of the section and the
        // targets computed from it lie where their cases say.
        const uint32_t end = w.SectionSize(data);
        elfobj::Layout fileLayout;
        LowImage image(w.Build(&fileLayout));
        if (k.parameter >= 0) {
            // Entry k's data pointer holds its addend in place.
            const uint32_t at = fileLayout.sectionOffsets[data] + prim + 4 + 8 * uint32_t(k.parameter) + 4;
            // The targets in the order of pointAt: far beyond the section, two bytes into the
            // state record and so off a word boundary, the plain word, and the last word of the
            // section, where six vertices cannot fit.
            const uint32_t targets[4] = {end + 0x00F00000, state + 2, plain, end - 4};
            image.SetWord(at, targets[k.pointAt]);
        }
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        Model* m = modeltest::FindModel(loader, "m");
        ASSERT_NE(m, nullptr);
        (void)layout;
        // The intact case shows that the undamaged primitive passes, without which the refusals
        // would prove little.
        if (!k.report) {
            EXPECT_TRUE(m->IsDrawable()) << modeltest::Joined(reports);
            continue;
        }
        EXPECT_FALSE(m->IsDrawable());
        EXPECT_TRUE(reports.contains({"refused", k.report})) << modeltest::Joined(reports);
    }
}

// A state record whose patch-segment count is no int value still applies.
TEST_F(NullModelDraw, StateRecordsWithHugePatchSegmentCountsDraw) {
    // The first two values are beyond the range of int and the third is not a number; converting
    // such a float to int is undefined in C++. The 3.0 is the ordinary case for comparison.
    for (float segments : {1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN(), 3.0f}) {
        Calls c;
        const uint32_t odd = modeltest::AddStateRecord(c.w, c.data, D3DPT_POINTLIST);
        uint32_t bits;
        // The bits are copied rather than converted, so the NaN reaches the record unchanged.
        memcpy(&bits, &segments, 4);
        c.w.SetU32(c.data, odd + 15 * 4, bits);
        // Prim links whatever state offset is current, so this has to come before the call of
        // c.Prim below.
        c.state = odd;
        ModelSpec spec;
        spec.name = "odd";
        spec.runs = {{c.Prim(3)}};
        modelobj::AddModel(c.w, c.data, spec);
        LowImage image(c.w.Build());
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        Model* m = modeltest::FindModel(loader, "odd");
        ASSERT_TRUE(m && m->IsDrawable());
        ZOLT::Matrix4 world;
        world.SetIdentity();
        D3D8_CallLog().Clear();
        EXPECT_EQ(m->Draw(&world), 1);
        EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{3}));
    }
}

}  // namespace

namespace {

// Instances copy their element of every stream (here: the call's own draw
// record) before they draw, skip when disabled, and publish their matrix and
// variant; the model's sphere is not consulted.
TEST_F(NullModelDraw, InstancesDrawWithTheirOwnStreamsMatricesAndVariants) {
    Calls c;
    // Built by hand instead of through Prim, because the test needs the record's offset later as
    // the place the instance stream writes to.
    const uint32_t record = modelobj::AddDrawRecord(c.w, c.data, 0, 0, 1, 0);
    const uint32_t prim = modelobj::AddGeoPrim(c.w, c.data, Local(c.w, c.data, c.method),
                                               {{1, Local(c.w, c.data, record)}, {1, Local(c.w, c.data, c.state)}});
    ModelSpec spec;
    spec.name = "crowd";
    spec.runs = {{prim}};
    spec.sphereRadius = 0.0f;
    modelobj::AddModel(c.w, c.data, spec);
    elfobj::Layout fileLayout;
    LowImage image(c.w.Build(&fileLayout));
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* crowd = modeltest::FindModel(loader, "crowd");
    ASSERT_TRUE(crowd && crowd->IsDrawable()) << modeltest::Joined(reports);

    // One record per instance, told apart by its primitive count. The count of 1 in the file's
    // record should not turn up in the log, since each drawn instance overwrites it first.
    const ZOLT::DrawRecord records[4] = {{0, 0, 7, 0}, {0, 0, 8, 0}, {0, 0, 9, 0}, {0, 0, 10, 0}};
    // Each instance is an enabled flag and a variant. Instance 1 is disabled, so its count of 8
    // must be missing.
    const Model::Instance instances[4] = {{1, 0}, {0, 1}, {1, 2}, {1, 3}};
    ZOLT::Matrix4 matrices[4];
    for (int i = 0; i < 4; ++i) matrices[i].SetTranslation(float(i), 0, 0);
    // A stream names the place to write in the loaded image, the array to read from and the size
    // of one element.
    const Model::InstanceStream stream = {image.data() + fileLayout.sectionOffsets[c.data] + record, records,
                                          sizeof(ZOLT::DrawRecord)};
    const Model::InstanceTable table = {1, instances, matrices, &stream};
    D3D8_CallLog().Clear();
    // Starts at instance 0 and covers three: instances 0 and 2 draw 7 and 9, and the disabled one
    // is passed over.
    crowd->DrawInstances(table, 0, 3);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{7, 9}));
    // The matrix and the variant are those of instance 2, the last one drawn, and stay set after
    // the call.
    EXPECT_EQ(ZOLT::ViewPort::gpModelMatrix.m[12], 2.0f);
    EXPECT_EQ(ZOLTInternal::GetVariantIndex(), 2);
    D3D8_CallLog().Clear();
    // Starting at 3 must pick element 3 of the records, so elements are found by the instance's
    // own index and not by its place in the run.
    crowd->DrawInstances(table, 3, 1);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{10}));
}

}  // namespace

namespace {

// Children linked into a circle at run time: drawing stops at the nesting limit.
TEST_F(NullModelDraw, CircularChildrenStopAtTheNestingLimit) {
    Calls c;
    ModelSpec spec;
    spec.name = "a";
    spec.runs = {{c.Prim(1)}};
    modelobj::AddModel(c.w, c.data, spec);
    // The spec is reused with a new name and run; the first model has already been written to the
    // section.
    spec.name = "b";
    spec.runs = {{c.Prim(2)}};
    modelobj::AddModel(c.w, c.data, spec);
    LowImage image(c.w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* a = modeltest::FindModel(loader, "a");
    Model* b = modeltest::FindModel(loader, "b");
    ASSERT_TRUE(a && b);
    // Both links are accepted, though the second closes the circle. The guard against endless
    // recursion is therefore in Draw and not in AddChild.
    ASSERT_TRUE(a->AddChild(Model::kWithParentMatrix, b));
    ASSERT_TRUE(b->AddChild(Model::kWithParentMatrix, a));
    ZOLT::Matrix4 world;
    world.SetIdentity();
    D3D8_CallLog().Clear();
    EXPECT_EQ(a->Draw(&world), 1);
    std::vector<uint32_t> expected;
    // Depth 0 is model a with count 1, depth 1 is b with count 2, and so on in turn. The limit
    // counts models, so exactly kMaxModelDepth calls are logged.
    for (int depth = 0; depth < ZOLT::kMaxModelDepth; ++depth) expected.push_back(depth % 2 ? 2u : 1u);
    EXPECT_EQ(DrawnCounts(), expected);
}

}  // namespace

namespace {

// Preparing the draw list never blanks set-up out of a method the same run
// already called: the program is shared by both calls.
TEST_F(NullModelDraw, RepeatedCallsToOneMethodKeepItsSetUp) {
    Calls c;
    ModelSpec spec;
    spec.name = "twice";
    // The three calls sit in one run with nothing between them, where the set-up of the later ones
    // looks redundant.
    spec.runs = {{c.Prim(1), c.Prim(2), c.Prim(3)}};
    modelobj::AddModel(c.w, c.data, spec);
    LowImage image(c.w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* m = modeltest::FindModel(loader, "twice");
    ASSERT_TRUE(m && m->IsDrawable()) << modeltest::Joined(reports);
    void* address = nullptr;
    // The method is looked up by the name that Calls gave it, to inspect its p-code after the
    // loader has prepared the model.
    ASSERT_TRUE(loader.GetAddr("RenderMethod", "points", &address));
    const uint32_t* pcode = static_cast<ZOLT::RenderMethod*>(address)->mpPcode;
    ASSERT_NE(pcode, nullptr);
    // The loop begins behind the first instruction and moves on by each instruction's own length
    // until a zero word ends the program. Going word by word could mistake an operand for an
    // opcode.
    bool setsState = false;
    for (const uint32_t* at = pcode + ZOLT::Pcode::LengthOf(*pcode); *at != 0; at += ZOLT::Pcode::LengthOf(*at))
        setsState = setsState || ZOLT::Pcode::OpcodeOf(*at) == ZOLT::Pcode::SET_STATE;
    EXPECT_TRUE(setsState);
    ZOLT::Matrix4 world;
    world.SetIdentity();
    D3D8_CallLog().Clear();
    EXPECT_EQ(m->Draw(&world), 1);
    // All three calls still draw, in list order, through the shared program.
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
