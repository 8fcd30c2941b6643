// Models linked from objects made by the model emitter: the constructor's
// checks of damaged records, parts, parameters, texture groups, children and
// shape look-up on the null back end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TAR.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/shape.h"
#include "tests/support/LowHeap.h"

namespace {

using elfobj::ObjectWriter;
using modelobj::Local;
using modelobj::ModelSpec;
using modeltest::LowImage;
using ZOLT::Model;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own. The
// `reports` they read come from the base.
class NullModel : public modeltest::NullZolt {};

// ---- Parts and parameters -------------------------------------------------------------------

TEST_F(NullModel, PartsAndParametersAreFoundByNameAndPrefix) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    ModelSpec spec;
    spec.name = "car";
    spec.parts = {"body", "wheels", "lights"};
    // The State entries are deliberately not neighbours: Matrix and Colour lie between them, which
    // the range checks below depend on.
    spec.parameters = {{"State0", {1, 2, 3}}, {"Matrix", {}}, {"State1", {}}, {"Colour", {}}, {"State2", {}}};
    modelobj::AddModel(w, data, spec);
    // The image is declared before the loader that works on its memory, so it is also destroyed
    // after it.
    LowImage image(w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* car = modeltest::FindModel(loader, "car");
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->GetName(), "car");
    EXPECT_EQ(car->GetPartCount(), 3u);

    for (uint32_t i = 0; i < 3; ++i) {
        Model::PartSwitch* part = car->FindPart(spec.parts[i].c_str());
        ASSERT_NE(part, nullptr);
        // Named parts start at switch 1: "body" has switch 1 and "lights" switch 3. Switch 0
        // belongs to none of the three names.
        EXPECT_EQ(part, car->mpPartSwitches.get() + i + 1) << spec.parts[i];
    }
    EXPECT_EQ(car->FindPart("roof"), nullptr);
    EXPECT_EQ(car->FindPart(nullptr), nullptr);

    struct Case {
        const char* prefix;
        int begin, end;  // indexes into the table; 5 is the end
    };
    // Begin is the first match and end is one past the last, with no filtering in between: "State"
    // spans 0 to 5 and takes in Matrix and Colour. "Fog" matches nothing, so both sit at the end
    // and the range is empty, while an empty prefix matches the whole table.
    const Case cases[] = {{"State", 0, 5}, {"State1", 2, 3}, {"Matrix", 1, 2}, {"C", 3, 4}, {"Fog", 5, 5}, {"", 0, 5}};
    for (const Case& c : cases) {
        Model::Parameter* begin = nullptr;
        Model::Parameter* end = nullptr;
        car->FindParameterBegin(c.prefix, &begin);
        car->FindParameterEnd(c.prefix, &end);
        EXPECT_EQ(begin - car->ParametersBegin(), c.begin) << c.prefix;
        EXPECT_EQ(end - car->ParametersBegin(), c.end) << c.prefix;
    }
    EXPECT_EQ(car->ParametersBegin()[0].mWords[1], 2u);

    ZOLT::Matrix4 m;
    m.SetTranslation(1, 2, 3);
    car->SetMatrix(&m);
    EXPECT_EQ(memcmp(car->GetMatrix(), &m, sizeof m), 0);
}

// ---- Children ------------------------------------------------------------------------------

TEST_F(NullModel, ChildrenAreLinkedFoundAndRemovedInListOrder) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    // Returns the offset of the new record in the data section; Local turns such offsets into the
    // pointers of a child list.
    auto add = [&](const std::string& name) {
        ModelSpec s;
        s.name = name;
        return modelobj::AddModel(w, data, s).record;
    };
    // Two models share the name "twin" on purpose, so the order in which the lists are searched
    // decides which one is found.
    const uint32_t a = add("a"), b = add("b"), twinOwn = add("twin"), twinBoth = add("twin");
    ModelSpec parent;
    parent.name = "parent";
    parent.children[Model::kWithParentMatrix] = {Local(w, data, a), Local(w, data, b)};
    parent.children[Model::kWithOwnMatrix] = {Local(w, data, twinOwn)};
    parent.children[Model::kWithParentTimesOwn] = {Local(w, data, twinBoth)};
    modelobj::AddModel(w, data, parent);
    // In the file but in no child list, so it is free to be added later.
    add("spare");
    LowImage image(w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* p = modeltest::FindModel(loader, "parent");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsDrawable()) << modeltest::Joined(reports);

    EXPECT_STREQ(p->FindChild("b")->GetName(), "b");
    // The third list is searched before the second.
    Model* twin = p->FindChild("twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin, p->mpChildren[Model::kWithParentTimesOwn].get());
    // Removal searches in the same order as FindChild and hands back the model it unlinked. The
    // other twin, until now hidden behind it, is then found.
    EXPECT_EQ(p->RemoveChild("twin"), twin);
    EXPECT_EQ(p->FindChild("twin"), p->mpChildren[Model::kWithOwnMatrix].get());
    EXPECT_EQ(p->RemoveChild("nobody"), nullptr);

    // Adding: a model already in a list is refused; a free one goes to the head.
    Model* first = p->FindChild("a");
    EXPECT_FALSE(p->AddChild(Model::kWithOwnMatrix, first));  // has a next
    Model* last = p->FindChild("b");
    // The last child has no next, so a null next pointer does not prove that a model is free. This
    // call must be refused just like the one for "a".
    EXPECT_FALSE(p->AddChild(Model::kWithOwnMatrix, last));  // the end of a list
    EXPECT_FALSE(p->AddChild(Model::kWithOwnMatrix, p));
    // Allowed because RemoveChild freed this model. Its old list is empty by now, so it becomes
    // the head.
    EXPECT_TRUE(p->AddChild(Model::kWithParentTimesOwn, twin));
    EXPECT_EQ(p->mpChildren[Model::kWithParentTimesOwn].get(), twin);
    Model* spare = modeltest::FindModel(loader, "spare");
    EXPECT_TRUE(p->AddChild(Model::kWithParentTimesOwn, spare));
    EXPECT_EQ(p->mpChildren[Model::kWithParentTimesOwn].get(), spare);
    EXPECT_EQ(spare->mpNext.get(), twin);
    // Taking out the head moves the list on to "b". The removed model's next pointer is cleared as
    // well, so it no longer leads into a list it has left.
    EXPECT_EQ(p->RemoveChild("a"), first);
    EXPECT_EQ(p->mpChildren[Model::kWithParentMatrix].get(), last);
    EXPECT_EQ(first->mpNext.get(), nullptr);
}

// ---- Texture groups ------------------------------------------------------------------------

// A shape file with a 4-character entry "blue", one whose long name "grn"
// stands for it, and one whose long name is too long to count.
ShapeFileContents GroupShapes() {
    // Builds a 2 x 2 image of one colour by writing its 32 bits four times, low byte first:
    // 0xFF0000FF becomes FF 00 00 FF.
    auto image = [](uint32_t argb) {
        return MakeShapeImage(0x7D, 2, 2, 0, Bytes{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16),
                                                    uint8_t(argb >> 24), uint8_t(argb), uint8_t(argb >> 8),
                                                    uint8_t(argb >> 16), uint8_t(argb >> 24), uint8_t(argb),
                                                    uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24),
                                                    uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16),
                                                    uint8_t(argb >> 24)});
    };
    ShapeFileContents contents;
    ShapeEntry blue;
    blue.name = "blue";
    blue.chain.push_back(image(0xFF0000FF));
    ShapeEntry green;
    green.name = "xxxx";
    green.chain.push_back(image(0xFF00FF00));
    green.chain.push_back(MakeShapeLongName("grn"));
    ShapeEntry longName;
    // The directory name is padded to four characters with a blank, which FindShape has to trim.
    longName.name = "red ";
    longName.chain.push_back(image(0xFFFF0000));
    longName.chain.push_back(MakeShapeLongName("crimson"));
    // This order fixes the indexes 0, 1 and 2 that the look-up test compares against.
    contents.shapes = {blue, green, longName};
    return contents;
}

TEST(ModelShapes, FindShapeComparesShortLongNamesElseTheTrimmedDirectoryName) {
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(BuildShapeFile(GroupShapes(), &bytes, &error)) << error;
    LowImage file(bytes);
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    EXPECT_EQ(ZOLT::FindShape(file.data(), "blue"), SHAPE_getbyindex(file.data(), 0));
    EXPECT_EQ(ZOLT::FindShape(file.data(), "grn"), SHAPE_getbyindex(file.data(), 1));
    EXPECT_EQ(ZOLT::FindShape(file.data(), "xxxx"), nullptr);  // the long name stands for it
    // The seven-letter long name is passed over, so the directory name counts, without its
    // trailing blank. Only the stored name is trimmed: asking for "red " finds nothing.
    EXPECT_EQ(ZOLT::FindShape(file.data(), "red"), SHAPE_getbyindex(file.data(), 2));
    EXPECT_EQ(ZOLT::FindShape(file.data(), "crimson"), nullptr);
    EXPECT_EQ(ZOLT::FindShape(file.data(), "red "), nullptr);
    EXPECT_EQ(ZOLT::FindShape(nullptr, "blue"), nullptr);
}

TEST_F(NullModel, TextureGroupsTakeShapesAtTheVariantElement) {
    Bytes shapeBytes;
    std::string error;
    ASSERT_TRUE(BuildShapeFile(GroupShapes(), &shapeBytes, &error)) << error;
    LowImage shapes(shapeBytes);
    ASSERT_TRUE(SHAPE_checkfile(shapes.data(), int32_t(shapes.size())));

    ObjectWriter w;
    const uint32_t data = w.Data();
    // Three arrays of three variants each: t<array><variant>.
    uint32_t arrays[3];
    for (int a = 0; a < 3; ++a)
        for (int v = 0; v < 3; ++v) {
            // The three variants of an array must be added back to back, because the model reaches
            // a variant by stepping on from the first record. That is why only the offset of
            // variant 0 is kept.
            const uint32_t at = w.AddTARRecord("t" + std::to_string(a) + std::to_string(v), data, "none", 1, 1, 1);
            if (v == 0) arrays[a] = at;
        }
    ModelSpec spec;
    spec.name = "varied";
    spec.variant = 1;
    // The "blue" group drives two arrays, so with variant 1 it should change t01 and t11. No shape
    // in the file is called "gone".
    spec.textureGroups = {{"blue", {Local(w, data, arrays[0]), Local(w, data, arrays[1])}},
                          {"gone", {Local(w, data, arrays[2])}}};
    modelobj::AddModel(w, data, spec);
    LowImage image(w.Build());
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* m = modeltest::FindModel(loader, "varied");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsDrawable()) << modeltest::Joined(reports);
    // Looks a texture up by its symbol name, apart from the model under test. If the name is
    // unknown the address stays null and the expectation reports it.
    auto tar = [&](const char* name) {
        void* address = nullptr;
        EXPECT_TRUE(loader.GetAddr("ZOLT::TAR", name, &address)) << name;
        return static_cast<ZOLT::TAR*>(address);
    };

    const Model::TextureGroup group = m->FindTextureGroup("blue");
    EXPECT_EQ(group.mVariant, 1);
    EXPECT_EQ(group.mCount, 2);
    // An unknown name gives variant -1 with a count of 0, so a loop over the count does nothing.
    const Model::TextureGroup missing = m->FindTextureGroup("pink");
    EXPECT_EQ(missing.mVariant, -1);
    EXPECT_EQ(missing.mCount, 0);

    const void* blue = ZOLT::FindShape(shapes.data(), "blue");
    const void* green = ZOLT::FindShape(shapes.data(), "grn");
    // The name picks the group, not the shape, so a group called "blue" can be given the green
    // shape.
    m->SetTextureShape("blue", green);
    EXPECT_EQ(tar("t01")->GetSharedData()->shape, green);
    EXPECT_EQ(tar("t11")->GetSharedData()->shape, green);
    EXPECT_EQ(tar("t00")->GetSharedData()->shape, ZOLT::GetFallbackShape());  // other variants stay
    EXPECT_EQ(tar("t12")->GetSharedData()->shape, ZOLT::GetFallbackShape());

    // The file has "blue" but no "gone": that group keeps its texture.
    m->SetTextureShape("gone", green);
    // Here the group name also serves as the shape name: "blue" is found in the file and replaces
    // the green set above.
    m->ApplyShapeFile(shapes.data());
    EXPECT_EQ(tar("t01")->GetSharedData()->shape, blue);
    EXPECT_EQ(tar("t11")->GetSharedData()->shape, blue);
    EXPECT_EQ(tar("t21")->GetSharedData()->shape, green);
    // With no file, the groups go back to the fallback shape, including "gone", which the previous
    // call left alone.
    m->ApplyShapeFile(nullptr);
    EXPECT_EQ(tar("t21")->GetSharedData()->shape, ZOLT::GetFallbackShape());
    EXPECT_EQ(tar("t01")->GetSharedData()->shape, ZOLT::GetFallbackShape());
    EXPECT_EQ(tar("t11")->GetSharedData()->shape, ZOLT::GetFallbackShape());
}

}  // namespace

// ---- The constructor's checks ----------------------------------------------------------------

namespace field = modelobj::field;

// A model using every table, built last in its section so that a pointer
// moved to the end of the section has no room behind it.
struct CheckedModel {
    ObjectWriter w;
    uint32_t data = 0;
    modelobj::ModelLayout layout;
    uint32_t child = 0, child2 = 0, tar = 0, notAMethod = 0, patched = 0;

    CheckedModel() {
        data = w.Data();
        ModelSpec kid;
        kid.name = "kid";
        child = modelobj::AddModel(w, data, kid).record;
        kid.name = "kid2";
        child2 = modelobj::AddModel(w, data, kid).record;
        // Two records in a row make variants 0 and 1 valid, so variant 2 is the first one beyond
        // the array.
        for (int v = 0; v < 2; ++v) {
            const uint32_t at = w.AddTARRecord("tex" + std::to_string(v), data, "none", 1, 1, 1);
            if (v == 0) tar = at;
        }
        // A zero word with a known offset; one of the damage cases points a texture group at it to
        // stand for something that is not a TAR.
        patched = w.AppendU32(data, 0);
        notAMethod = w.AppendU32(data, 0);
        w.AppendU32(data, 0);  // padding: no TAR follows the two
        w.AppendU32(data, 0);
        ModelSpec spec;
        spec.name = "checked";
        spec.parameters = {{"State", {}}, {"Matrix", {}}};
        spec.parts = {"door", "hood"};
        spec.textureGroups = {{"skin", {Local(w, data, tar)}}};
        spec.variant = 1;
        // Two children give the list a real link, which the loop case bends back from "kid" to
        // itself.
        spec.children[Model::kWithOwnMatrix] = {Local(w, data, child), Local(w, data, child2)};
        const uint32_t target = w.AddImport("patch_target");
        // Both patches write the same value to the same import, so a single word shows whether the
        // patch list has run.
        spec.patches = {{{target, 0}, 0x5A5A}, {{target, 0}, 0x5A5A}};
        layout = modelobj::AddModel(w, data, spec);
    }
};

TEST_F(NullModel, DamagedRecordsAreRefusedAndLeftEmpty) {
    struct Case {
        const char* what;
        // Part of the text expected in the report; null marks the intact case, which must be
        // accepted.
        const char* report;
        // (record-relative field, new word) pairs applied to the linked file
        // before it is linked: pointers hold their addend in place.
        std::function<void(CheckedModel&, LowImage&, uint32_t record)> damage;
    };
    // The offset just past the section. A table moved to a few bytes before it has no room for its
    // entries.
    auto end = [](CheckedModel& c) { return c.w.SectionSize(c.data); };
    // The damage functions get the record's place in the file. Subtracting c.layout.record from it
    // gives the start of the section, and adding another layout offset then reaches that table.
    // The words they write are section offsets.
    const Case cases[] = {
        {"intact", nullptr, [](CheckedModel&, LowImage&, uint32_t) {}},
        {"parameter count", "parameter table does not fit",
         [](CheckedModel&, LowImage& f, uint32_t r) { f.SetWord(r + field::kParameterCount, 0x0FFFFFFF); }},
        {"part count", "part names do not fit",
         [](CheckedModel&, LowImage& f, uint32_t r) { f.SetWord(r + field::kPartCount, 100000); }},
        {"part switches at the end", "part switch table is shorter",
         [&](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r + field::kPartSwitches, end(c) - 4); }},
        {"texture count", "texture group's count runs past",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r - c.layout.record + c.layout.textureGroups + 4, 0x40000000); }},
        {"texture not a TAR", "not a texture",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r - c.layout.record + c.layout.textureGroups + 8, c.patched); }},
        {"variant beyond", "beyond its textures",
         [](CheckedModel&, LowImage& f, uint32_t r) { f.SetWord(r + field::kVariant, 2); }},
        {"variant negative", "variant index is negative",
         [](CheckedModel&, LowImage& f, uint32_t r) { f.SetWord(r + field::kVariant, uint32_t(-1)); }},
        {"child not a model", "child is not a model",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r + field::kChildren + 4, c.tar); }},
        {"child loops", "child list loops",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r - c.layout.record + c.child + field::kNext, c.child); }},
        {"child is the parent", "child list loops",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r + field::kChildren + 4, c.layout.record); }},
        {"patch into the file", "patch writes to something not imported",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r - c.layout.record + c.layout.patches + 12, 0x100000); }},
        {"patch count", "patch list runs past",
         [](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r - c.layout.record + c.layout.patches, 0x20000000); }},
        {"name outside", "name is not a string",
         [&](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r + field::kName, end(c) + 0x00F00000); }},
        {"parameters outside", "parameter table does not fit",
         [&](CheckedModel& c, LowImage& f, uint32_t r) { f.SetWord(r + field::kParameters, end(c) - 8); }},
    };
    // Patches write only into imported objects.
    auto* patched = static_cast<uint32_t*>(testsupport::LowAlloc(4, "patch target"));
    // The model files import this symbol, so it has to be registered before the first loader links
    // one.
    ZOLT::AddGlobalSymbol("patch_target", patched);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        // Damage changes the bytes for good, so each case builds its own model and image.
        CheckedModel made;
        elfobj::Layout fileLayout;
        LowImage image(made.w.Build(&fileLayout));
        // Section start plus offset within the section gives the place in the file.
        const uint32_t record = fileLayout.sectionOffsets[made.data] + made.layout.record;
        // The damage works on section offsets; pointers are addends here.
        c.damage(made, image, record);
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        // Damage inside a model does not fail the link: the loader stays good and the model can
        // still be found. The refusal shows in the model alone.
        ASSERT_TRUE(loader.IsGood());
        Model* m = modeltest::FindModel(loader, "checked");
        ASSERT_NE(m, nullptr);
        *patched = 0;
        // The control case: it shows that the undamaged layout passes, so a refusal in the other
        // cases comes from the word that was changed.
        if (!c.report) {
            EXPECT_TRUE(m->IsDrawable()) << modeltest::Joined(reports);
            EXPECT_EQ(m->GetPartCount(), 2u);
            EXPECT_NE(m->FindPart("hood"), nullptr);
            EXPECT_EQ(m->FindTextureGroup("skin").mCount, 1);
            EXPECT_EQ(m->Draw(m->GetMatrix()), 1);
            EXPECT_EQ(*patched, 0x5A5Au);  // the patch list is written before drawing
            continue;
        }
        // Checks the reason as well, since a model refused by a different check would otherwise
        // pass unnoticed.
        EXPECT_TRUE(reports.contains({"Model", "refused", c.report})) << modeltest::Joined(reports);
        EXPECT_FALSE(m->IsDrawable());
        // Draw returns 0 and does nothing more: the imported word stays 0, so the patch list was
        // not written either.
        EXPECT_EQ(m->Draw(m->GetMatrix()), 0);
        EXPECT_EQ(*patched, 0u);
        // A refused model must look empty through its look-ups, so that callers get no part, group
        // or child from tables that failed the checks.
        EXPECT_EQ(m->GetPartCount(), 0u);
        EXPECT_EQ(m->FindPart("hood"), nullptr);
        EXPECT_EQ(m->FindTextureGroup("skin").mCount, 0);
        EXPECT_EQ(m->FindChild("kid"), nullptr);
        Model::Parameter* p = nullptr;
        // A search without a match gives the end pointer, and "State" finds nothing here although
        // the file holds such a parameter.
        m->FindParameterBegin("State", &p);
        EXPECT_EQ(p, m->ParametersEnd());
    }
    // The symbol goes before its memory does; the other way round, the table would briefly name
    // freed memory.
    ZOLT::RemoveGlobalSymbol("patch_target");
    testsupport::LowFree(patched);
}
