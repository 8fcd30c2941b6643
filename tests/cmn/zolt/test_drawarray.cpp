// Draw arrays and dynamic models: primitive types and their offsets, user
// bindings written into the primitive at draw time, the draw record and its
// static flag, refusals, and the dynamic model's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/DynamicModel.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/Viewport.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tests/support/LowHeap.h"

namespace {

using ZOLT::DrawArray;
using ZOLT::DynamicModel;
using ZOLT::GeoPrim;
using ZOLT::GeoPrimParam;
using ZOLT::RenderMethod;

// A method record as a file would hold one, with parameter names and no
// program (it draws nothing), and a primitive for it: all below 4 GiB.
class Unprogrammed {
public:
    // Builds the record by hand in low memory: a copy of each name, a table of 4-byte pointers to
    // them, the zeroed method record, and a primitive whose parameters match the names by index.
    // The table gets one slot more than there are names, so four names take (4 + 1) * 4 = 20
    // bytes.
    explicit Unprogrammed(const std::vector<const char*>& names) {
        const size_t count = names.size();
        mpNames = static_cast<Addr32<const char>*>(testsupport::LowAlloc((count + 1) * 4, "names"));
        for (size_t i = 0; i < count; ++i) {
            char* copy = static_cast<char*>(testsupport::LowCopy(names[i], strlen(names[i]) + 1));
            mpNames[i] = copy;
        }
        // This null ends the list, and it is how a name count can be found from the table alone.
        // With four names, index 4 is the null, which is why the draw test expects that index to
        // be refused.
        mpNames[count] = nullptr;
        mpMethod = static_cast<RenderMethod*>(testsupport::LowAlloc(sizeof(RenderMethod), "method"));
        memset(static_cast<void*>(mpMethod), 0, sizeof(RenderMethod));
        mpMethod->mpParameterNames = mpNames;
        // The zero left by memset would be a real parameter index, that of the first name, so the
        // field is set to -1 to mean none.
        mpMethod->mTechniqueParameter = -1;
        // The primitive and its parameters share one block, so the size depends on the name count
        // and sizeof(GeoPrim) must not be used in its place.
        mSize = GeoPrim::SizeFor(uint32_t(count));
        mpPrimitive = static_cast<GeoPrim*>(testsupport::LowAlloc(mSize, "primitive"));
        memset(static_cast<void*>(mpPrimitive), 0, mSize);
        mpPrimitive->mpRenderMethod = mpMethod;
        mCount = count;
    }
    // The name copies go before the table, because their addresses are read from it. A draw array
    // or model that still points at the primitive must be done with it by now; the tests delete
    // theirs first.
    ~Unprogrammed() {
        for (size_t i = 0; i < mCount; ++i) testsupport::LowFree(const_cast<char*>(mpNames[i].get()));
        testsupport::LowFree(mpNames);
        testsupport::LowFree(mpMethod);
        testsupport::LowFree(mpPrimitive);
    }
    // The destructor frees raw pointers, so a copy would free the same blocks twice.
    Unprogrammed(const Unprogrammed&) = delete;
    Unprogrammed& operator=(const Unprogrammed&) = delete;

    GeoPrim* primitive() const { return mpPrimitive; }
    // The index is not checked: it must be below the number of names given to the constructor.
    GeoPrimParam& param(size_t i) const { return mpPrimitive->Params()[i]; }

private:
    Addr32<const char>* mpNames = nullptr;
    RenderMethod* mpMethod = nullptr;
    GeoPrim* mpPrimitive = nullptr;
    size_t mSize = 0;
    size_t mCount = 0;
};

class DrawArrays : public modeltest::NullZolt {};

// Caller data below 4 GiB.
struct Low {
    // Holds the block for the length of a scope. A draw array keeps this address between
    // SetParameter and Draw, so the block must outlive the last draw that uses it.
    explicit Low(size_t size) : p(testsupport::LowAlloc(size, "caller data")) {}
    ~Low() { testsupport::LowFree(p); }
    Low(const Low&) = delete;
    Low& operator=(const Low&) = delete;
    void* p;
};

TEST_F(DrawArrays, PrimitiveTypesSetTheirOffsetsAndFansAreRefused) {
    struct Case {
        uint32_t type;
        bool taken;
        int32_t offset;
    };
    // Type 3 is taken with offset 1, leaving kCapacity - 1, and type 5 with offset 2, leaving
    // kCapacity - 2. The refused values sit on both sides of the range 1 to 5, with the largest
    // uint32_t to catch a signed comparison.
    const Case cases[] = {{1, true, 0}, {2, true, 0}, {3, true, 1}, {4, true, 0}, {5, true, 2},
                          {0, false, 0}, {6, false, 0}, {7, false, 0}, {0xFFFFFFFFu, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A new array for each case, so a refused type can be seen to leave the starting type 1
        // and offset 0 in place rather than those of the case before.
        DrawArray* array = new DrawArray;
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetPrimitiveType(), 1u);
        EXPECT_EQ(array->SetPrimitiveType(c.type), c.taken);
        EXPECT_EQ(array->GetPrimitiveType(), c.taken ? c.type : 1u);
        EXPECT_EQ(array->GetPrimitiveOffset(), c.offset);
        EXPECT_EQ(array->GetCapacityLessOffset(), DrawArray::kCapacity - uint32_t(c.offset));
        delete array;
    }
}

TEST_F(DrawArrays, DrawsBindUserDataWithTheClampedCountAndTheDrawRecord) {
    Unprogrammed method({"Draw", "Vertices", "Indices", "State"});
    // The primitive's own address serves only as a non-null value that is easy to recognise after
    // the draws. Together with the count 7 it shows whether a draw touches a parameter that the
    // caller left alone.
    method.param(3).mpData = method.primitive();  // set by the file: never bound by the caller
    method.param(3).mCount = 7;
    DrawArray* array = new DrawArray;
    ASSERT_TRUE(array->SetGeoPrim(method.primitive()));
    EXPECT_EQ(array->GetParameterCount(), 4u);
    EXPECT_EQ(array->FindParameter("Indices"), 2);
    EXPECT_EQ(array->FindParameter("indices"), -1);  // case matters
    EXPECT_STREQ(array->GetParameterName(1), "Vertices");
    EXPECT_EQ(array->GetParameterName(4), nullptr);
    EXPECT_FALSE(array->SetCountParameter("Count"));
    // Names the parameter that will receive the draw record. The failed call before it must not
    // get in the way of this one.
    ASSERT_TRUE(array->SetCountParameter("Draw"));

    Low vertices(64), indices(64), other(64);
    EXPECT_TRUE(array->SetParameter("Vertices", vertices.p, 16));
    EXPECT_EQ(method.param(1).mpData.get(), nullptr);  // bound at the draw
    EXPECT_TRUE(array->SetParameter("Indices", indices.p, 0));
    EXPECT_EQ(method.param(2).mpData.get(), indices.p);  // size 0: bound now
    EXPECT_EQ(method.param(2).mCount, 1u);
    EXPECT_FALSE(array->SetParameter("Missing", other.p, 16));
    // -1 is what FindParameter returns for an unknown name, so an unchecked lookup result passed
    // on here is refused instead of writing before the first parameter. The last argument, also
    // -1, means that no explicit count is given.
    EXPECT_FALSE(array->SetParameterByIndex(-1, other.p, 16, -1));
    EXPECT_FALSE(array->SetParameterByIndex(4, other.p, 16, -1));  // past the names

    struct Frame {
        bool begin;
        uint32_t count;
        uint32_t bound;
        uint32_t staticFlag;
    };
    // The frames run in order on one array and each relies on the one before. The count plays no
    // part in the static flag: going from 12 to 30 still gives 1. In the third frame 16,389 is cut
    // to 16,384.
    const Frame frames[] = {
        {false, 12, 12, 0},                   // changed since construction
        {false, 30, 30, 1},                   // nothing changed since
        {true, 0x4000 + 5, 0x4000, 0},        // Begin marks a change; counts are clamped
        {false, 3, 3, 1},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.count);
        if (f.begin) {
            array->Begin();
            EXPECT_FALSE(array->Draw(f.count));  // refused while editing
            array->End();
        }
        // Each draw writes the bound count into both user parameters. For Indices this replaces
        // the 1 written when it was bound with size 0.
        ASSERT_TRUE(array->Draw(f.count));
        EXPECT_EQ(method.param(1).mpData.get(), vertices.p);
        EXPECT_EQ(method.param(1).mCount, f.bound);
        EXPECT_EQ(method.param(2).mCount, f.bound);
        EXPECT_EQ(method.param(0).mpData.get(), &array->GetDrawRecord());
        // The parameter holds a single draw record, so its count is 1 whatever the number of
        // vertices drawn.
        EXPECT_EQ(method.param(0).mCount, 1u);
        const ZOLT::DrawRecord& r = array->GetDrawRecord();
        EXPECT_EQ(r.mVertexCount, f.bound);
        EXPECT_EQ(r.mIndexCount, f.bound);
        EXPECT_EQ(r.mPrimitiveCount, 0u);
        EXPECT_EQ(r.mStatic, f.staticFlag);
        // What the caller never bound stays as the file had it.
        EXPECT_EQ(method.param(3).mpData.get(), static_cast<void*>(method.primitive()));
        EXPECT_EQ(method.param(3).mCount, 7u);
    }

    // Explicit counts: written now, and draws leave every count alone.
    EXPECT_TRUE(array->SetParameterByIndex(1, vertices.p, 16, 9));
    EXPECT_EQ(method.param(1).mCount, 9u);
    ASSERT_TRUE(array->Draw(40));
    EXPECT_EQ(method.param(1).mCount, 9u);
    // The 3 is left over from the last frame. Once one explicit count has been given, Draw(40) no
    // longer updates this parameter either, although the record still takes the 40.
    EXPECT_EQ(method.param(2).mCount, 3u);
    EXPECT_EQ(array->GetDrawRecord().mVertexCount, 40u);
    delete array;
}

TEST_F(DrawArrays, DrawsPublishTheModelMatrixThroughTheDynamicModel) {
    Unprogrammed method({"Draw"});
    DrawArray* array = new DrawArray;
    ASSERT_TRUE(array->SetGeoPrim(method.primitive()));
    ZOLT::Matrix4 m;
    m.SetTranslation(4, 5, 6);
    array->SetModelMatrix(&m);
    // With an identity view the model-view matrix must equal the model matrix byte for byte, so
    // the same m serves for both comparisons.
    ZOLT::ViewPort::gpViewMatrix.SetIdentity();
    ZOLT::ViewPort::gpViewProjectionMatrix.SetScale(2, 2, 2, 1);
    ASSERT_TRUE(array->Draw(3));
    EXPECT_EQ(memcmp(&ZOLT::ViewPort::gpModelMatrix, &m, sizeof m), 0);
    EXPECT_EQ(memcmp(&ZOLT::ViewPort::gpModelViewMatrix, &m, sizeof m), 0);
    ZOLT::Matrix4 expected;
    // A translation and a scale do not commute, so this comparison also fixes the order of the
    // product.
    m.Multiply(&ZOLT::ViewPort::gpViewProjectionMatrix, &expected);
    EXPECT_EQ(memcmp(&ZOLT::ViewPort::gpModelViewProjectionMatrix, &expected, sizeof m), 0);
    EXPECT_EQ(ZOLTInternal::GetVariantIndex(), 0);
    delete array;
}

TEST_F(DrawArrays, DynamicModelListsGrowToSixteenThenDoubleKeepingTheirEntries) {
    // The primitives must stay at their addresses while this vector grows, since the model keeps
    // pointers to them; holding each object through a unique_ptr ensures that.
    std::vector<std::unique_ptr<Unprogrammed>> methods;
    DynamicModel* model = new DynamicModel;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetCapacity(), 0u);
    for (int i = 0; i < 17; ++i) {
        methods.push_back(std::make_unique<Unprogrammed>(std::vector<const char*>{"Draw", "Vertices"}));
        EXPECT_EQ(model->AddGeoPrim(methods.back()->primitive()), i);
        // The first add takes the capacity from 0 to 16, and the seventeenth, at i = 16, doubles
        // it to 32.
        EXPECT_EQ(model->GetCapacity(), i < 16 ? 16u : 32u);
        // Done well before the growth at i = 16, so the later checks show that draw arrays move to
        // the new lists along with the primitives.
        if (i == 3) {
            // A draw array for entry 3 made through the family.
            EXPECT_TRUE(model->SetPrimitiveType(3, 5));
            EXPECT_EQ(model->FindParameter(3, "Vertices"), 1);
            EXPECT_TRUE(model->SetCountParameter(3, "Draw"));
            EXPECT_TRUE(model->SetCount(3, 6));
        }
    }
    EXPECT_EQ(model->GetCount(), 17u);
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(model->GetGeoPrim(i), methods[i]->primitive()) << i;
    ASSERT_NE(model->GetDrawArray(3), nullptr);
    EXPECT_EQ(model->GetDrawArray(3)->GetPrimitiveType(), 5u);
    // A draw array is made only for an entry that has been configured; entry 2 was just added.
    EXPECT_EQ(model->GetDrawArray(2), nullptr);
    EXPECT_FALSE(model->SetPrimitiveType(17, 4));  // no such entry
    EXPECT_EQ(model->FindParameter(40, "Draw"), -1);

    EXPECT_TRUE(model->Reserve(8));  // smaller: nothing changes
    EXPECT_EQ(model->GetCapacity(), 32u);
    EXPECT_EQ(model->GetGeoPrim(16), methods[16]->primitive());
    // An explicit reserve gives exactly the size asked for, 40, and does not double 32 to 64.
    EXPECT_TRUE(model->Reserve(40));
    EXPECT_EQ(model->GetCapacity(), 40u);
    EXPECT_EQ(model->GetGeoPrim(16), methods[16]->primitive());
    ASSERT_NE(model->GetDrawArray(3), nullptr);

    // Drawing binds the entry's draw array with its stored count.
    Low vertices(64);
    EXPECT_TRUE(model->SetParameter(3, "Vertices", vertices.p));
    model->Draw();
    EXPECT_EQ(methods[3]->param(1).mpData.get(), vertices.p);
    EXPECT_EQ(methods[3]->param(1).mCount, 6u);
    EXPECT_EQ(model->GetDrawArray(3)->GetDrawRecord().mVertexCount, 6u);
    // Entry 4 has no draw array, so drawing the model leaves its parameter at the zero from the
    // fixture's memset.
    EXPECT_EQ(methods[4]->param(1).mCount, 0u);
    // The model owns the draw array it made for entry 3, so deleting it must leave no live block
    // under either name. The primitives belong to the methods vector, which is destroyed later.
    delete model;
    EXPECT_EQ(testsupport::LowLiveBlocks("ZOLT::DrawArray"), 0u);
    EXPECT_EQ(testsupport::LowLiveBlocks("ZOLT::DynamicModel"), 0u);
}

}  // namespace
