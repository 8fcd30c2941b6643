// Dynamic meshes on the null back end: the arrays their flags ask for, the
// parameters bound by name, double buffers swapped in at the draw, counts,
// suppression and refused set-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Source/World/Render/DynamicMesh.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/DynamicModel.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "tests/cmn/zolt/RenderMethodSupport.h"

namespace {

using rmtest::CallsNamed;
using ZOLT::GeoPrim;
using ZOLT::RenderMethod;

// The position of a name here is its parameter index: Unprogrammed lays out the name table and the
// primitive's parameters in this order, and Bound searches the same list to find a slot. A name
// added here therefore reaches all three together.
const std::vector<const char*> kNames = {"Parameters", "MyMatrix", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
                                         "FogParams",  "State",    "Texture",     "Coordinates", "UV",
                                         "Colours",    "InterleavedVertices",     "Indices"};

// Owns what the tests build, so that a failed assertion in mid-test still frees everything: meshes
// from Mesh() and method copies pushed onto mCopies are released in TearDown.
class DynamicMeshes : public rmtest::NullDevice {
protected:
    void SetUp() override {
        EnsureGameHeap();
        NullDevice::SetUp();
        // The method reads both: they live below 4 GiB like the game's.
        mState = new (testsupport::LowAlloc(sizeof(ZOLT::GeoPrimState))) ZOLT::GeoPrimState();
        mTexture = new (testsupport::LowAlloc(sizeof(ZOLT::TAR))) ZOLT::TAR();
    }
    // Meshes go first, while the state, texture and method copies they were set up with still
    // exist; the base fixture is torn down after all of them.
    void TearDown() override {
        for (DynamicMesh* mesh : mMeshes) delete mesh;
        mMeshes.clear();
        // The copies were built by placement new in LowAlloc memory, so delete would hand them to
        // the wrong allocator: the destructor runs by hand, then LowFree takes the block.
        for (RenderMethod* copy : mCopies) {
            copy->~RenderMethod();
            testsupport::LowFree(copy);
        }
        mCopies.clear();
        testsupport::LowFree(mState);
        mTexture->~TAR();
        testsupport::LowFree(mTexture);
        NullDevice::TearDown();
        // The rest of the program starts from no device and the default back end.
        ZOLT::SetDevice(nullptr);
        ZOLT::ForgetDeviceCaps();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // A method record with the parameter names and no program, as a file
    // holds one, and a primitive for it: every binding can be read back.
    GeoPrim* Unprogrammed() {
        // One entry more than there are names, so the table ends in a zero address: 13 names give
        // 14 entries.
        std::vector<uint32_t> names(kNames.size() + 1, 0);
        for (size_t i = 0; i < kNames.size(); ++i) names[i] = ToAddr32(Low(kNames[i], strlen(kNames[i]) + 1));
        // No constructor runs on this record: it is zero bytes viewed as a RenderMethod, and
        // fields not set below stay zero.
        auto* method = reinterpret_cast<RenderMethod*>(Low(std::vector<uint8_t>(sizeof(RenderMethod), 0)));
        method->mpParameterNames = reinterpret_cast<Addr32<const char>*>(Low(names));
        // Zero would be a valid index into the names, that of "Parameters"; -1 matches none of
        // them.
        method->mTechniqueParameter = -1;
        return Primitive(method, std::vector<ZOLT::GeoPrimParam>(kNames.size(), NoParam()));
    }
    // Compares the text of the name, not its address. An unknown name gives null just as an empty
    // slot does, so a misspelt name reads like a parameter that was not bound.
    void* Bound(GeoPrim* primitive, const char* name) {
        for (size_t i = 0; i < kNames.size(); ++i)
            if (std::string(kNames[i]) == name) return primitive->Params()[i].mpData.get();
        return nullptr;
    }

    // The fixture keeps ownership and deletes the mesh, so a test must not. Each set-up tried
    // needs a mesh of its own, because a mesh accepts only one.
    DynamicMesh* Mesh() {
        auto* mesh = new DynamicMesh;
        mMeshes.push_back(mesh);
        return mesh;
    }

    ZOLT::GeoPrimState* mState = nullptr;
    ZOLT::TAR* mTexture = nullptr;
    std::vector<DynamicMesh*> mMeshes;
    std::vector<RenderMethod*> mCopies;
};

TEST_F(DynamicMeshes, SetupAllocatesWhatTheFlagsAskForAndBindsItByName) {
    using M = DynamicMesh;
    // The last four numbers are 0 for no array, 1 for a single buffer and 2 for a double one. The
    // loop below checks only whether there is an array; the second buffer is exercised by the next
    // test.
    struct Case {
        uint32_t flags;
        int coordinates, uv, colours, interleaved;  // buffers of each kind
    };
    // The fourth row shows that interleaving wins: coordinates and colours are asked for as well,
    // yet only the interleaved array is expected.
    const Case cases[] = {
        {M::kCoordinates, 1, 0, 0, 0},
        {M::kCoordinates | M::kColours | M::kUV | M::kDoubleColours, 1, 1, 2, 0},
        {M::kCoordinates | M::kDoubleCoordinates | M::kDoubleUV, 2, 0, 0, 0},  // no UV array to double
        {M::kInterleaved | M::kDoubleInterleaved | M::kCoordinates | M::kColours, 0, 0, 0, 2},
        {M::kInterleaved, 0, 0, 0, 1},
    };
    constexpr int32_t kCount = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        GeoPrim* primitive = Unprogrammed();
        DynamicMesh* mesh = Mesh();
        // Starts the state on a type other than the 5 given to Setup, so that reading 5 back
        // proves Setup wrote it.
        mState->SetPrimitiveType(1);
        // The upper half of the flags is filled with junk on purpose. GetFlags also reports
        // running bits such as kDrawnOnce, so bits passed in by a caller must not survive there.
        ASSERT_TRUE(mesh->Setup(kCount, 5, primitive, mState, mTexture, c.flags | 0xABCD0000u, "mesh",
                                uint32_t(CLASS_TRACK)));
        EXPECT_EQ(mesh->GetVertexCount(), kCount);
        EXPECT_EQ(mesh->GetFlags(), c.flags) << "only the low 16 bits are set-up flags";
        int32_t type = 0;
        mState->GetPrimitiveType(&type);
        EXPECT_EQ(type, 5) << "the state draws the mesh's primitive type";
        EXPECT_EQ(mesh->GetPrimitiveType(), 5u);

        struct Kind {
            const char* name;
            int buffers;
            void* bound;
            void* written;
            int32_t bytes;
        };
        // These pointers are taken before the draw: afterwards, asking a doubled array for its
        // write buffer would hand out the other one. The last column is bytes per vertex, and 24
        // is the sum of the other three.
        const Kind kinds[] = {
            {"Coordinates", c.coordinates, mesh->GetBoundCoordinates(), mesh->GetWriteCoordinates(), 12},
            {"UV", c.uv, mesh->GetBoundUV(), mesh->GetWriteUV(), 8},
            {"Colours", c.colours, mesh->GetBoundColours(), mesh->GetWriteColours(), 4},
            {"InterleavedVertices", c.interleaved, mesh->GetBoundInterleaved(), mesh->GetWriteInterleaved(), 24},
        };
        // No write buffer is requested between this draw and the checks, so no swap is pending and
        // the bound pointers taken above still hold.
        mesh->Draw(-1);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            EXPECT_EQ(k.bound != nullptr, k.buffers > 0);
            EXPECT_EQ(k.written, k.bound) << "before the first draw the bound buffer is written";
            if (!k.bound) continue;
            // A lower bound, since the block may be larger than asked for: 30 vertices of
            // coordinates need 360 bytes.
            EXPECT_GE(MEM_size(k.bound), kCount * k.bytes);
            EXPECT_EQ(Bound(primitive, k.name), k.bound);
        }
        ASSERT_NE(mesh->GetIndices(), nullptr);
        // One 16-bit index per vertex, so 30 vertices need at least 60 bytes.
        EXPECT_GE(MEM_size(mesh->GetIndices()), kCount * 2);
        EXPECT_EQ(Bound(primitive, "Indices"), mesh->GetIndices());
        EXPECT_EQ(Bound(primitive, "Texture"), mTexture);
        EXPECT_EQ(Bound(primitive, "State"), mState);
        EXPECT_EQ(Bound(primitive, "MyMatrix"), &ZOLT::ViewPort::gpModelViewProjectionMatrix);
        EXPECT_EQ(Bound(primitive, "ModelMatrix"), &ZOLT::ViewPort::gpModelMatrix);
        EXPECT_EQ(Bound(primitive, "ViewMatrix"), &ZOLT::ViewPort::gpViewMatrix);
        EXPECT_EQ(Bound(primitive, "ProjectionMatrix"), &ZOLT::ViewPort::gpProjectionMatrix);
        EXPECT_EQ(Bound(primitive, "FogParams"), ZOLT::RenderMethodConstants::gFogParameters);
        // The count parameter carries the draw record of the vertices drawn.
        EXPECT_EQ(Bound(primitive, "Parameters"), &mesh->GetDrawRecord());
        EXPECT_EQ(mesh->GetDrawRecord().mVertexCount, uint32_t(kCount));
        EXPECT_NE(mesh->GetFlags() & DynamicMesh::kDrawnOnce, 0u);
    }
}

// Each kind of double-buffered array, and a single-buffered one beside it.
TEST_F(DynamicMeshes, DoubleBuffersHandOutTheBackBufferAfterTheFirstDrawAndSwapItIn) {
    using M = DynamicMesh;
    // The accessors are lambdas without captures, which convert to plain function pointers, so one
    // loop can drive every kind of array. swapBit is the flag that is set while a back buffer
    // waits for the next draw.
    struct Case {
        const char* name;
        uint32_t flags;
        void* (*write)(DynamicMesh*);
        void* (*bound)(DynamicMesh*);
        uint32_t swapBit;
    };
    const Case cases[] = {
        {"Coordinates", M::kCoordinates | M::kDoubleCoordinates | M::kColours,
         [](M* m) -> void* { return m->GetWriteCoordinates(); }, [](M* m) -> void* { return m->GetBoundCoordinates(); },
         M::kSwapCoordinates},
        {"UV", M::kCoordinates | M::kUV | M::kDoubleUV | M::kColours, [](M* m) -> void* { return m->GetWriteUV(); },
         [](M* m) -> void* { return m->GetBoundUV(); }, M::kSwapUV},
        {"Colours", M::kCoordinates | M::kColours | M::kDoubleColours,
         [](M* m) -> void* { return m->GetWriteColours(); }, [](M* m) -> void* { return m->GetBoundColours(); },
         M::kSwapColours},
        {"InterleavedVertices", M::kInterleaved | M::kDoubleInterleaved,
         [](M* m) -> void* { return m->GetWriteInterleaved(); },
         [](M* m) -> void* { return m->GetBoundInterleaved(); }, M::kSwapInterleaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoPrim* primitive = Unprogrammed();
        DynamicMesh* mesh = Mesh();
        ASSERT_TRUE(mesh->Setup(8, 4, primitive, nullptr, nullptr, c.flags, "mesh", uint32_t(CLASS_TRACK)));
        // With A for this buffer and B for the other, the steps below go: A bound, B written, B
        // bound by the draw, A written, A bound again.
        void* const first = c.bound(mesh);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(c.write(mesh), first) << "before the first draw: the bound buffer";
        EXPECT_EQ(mesh->GetFlags() & c.swapBit, 0u);

        // A draw of nothing still counts as the first draw.
        mesh->Draw(0);
        EXPECT_EQ(mesh->GetDrawRecord().mVertexCount, 0u) << "nothing drawn";
        EXPECT_NE(mesh->GetFlags() & M::kDrawnOnce, 0u);

        // This is more than a getter: after the first draw the request also sets the swap bit,
        // which the next Draw acts on and clears.
        void* const back = c.write(mesh);
        EXPECT_NE(back, first);
        EXPECT_EQ(c.write(mesh), back) << "two requests in one frame: the same back buffer";
        EXPECT_EQ(c.bound(mesh), first) << "still bound until the draw";
        EXPECT_NE(mesh->GetFlags() & c.swapBit, 0u);
        // Applies to the first two rows, which carry colours in a single buffer beside the doubled
        // array.
        if ((c.flags & M::kColours) && !(c.flags & M::kDoubleColours))
            EXPECT_EQ(mesh->GetWriteColours(), mesh->GetBoundColours()) << "a single buffer is always written";

        mesh->Draw(-1);
        EXPECT_EQ(c.bound(mesh), back);
        EXPECT_EQ(Bound(primitive, c.name), back) << "the draw used what was written";
        EXPECT_EQ(mesh->GetFlags() & c.swapBit, 0u);
        // This request also sets up the swap that the empty draw below carries out; without it the
        // back buffer would stay bound.
        EXPECT_EQ(c.write(mesh), first) << "next frame: the other buffer again";

        // A draw of nothing swaps too: the next draw binds the swapped buffer.
        mesh->Draw(0);
        EXPECT_EQ(c.bound(mesh), first);
        mesh->Draw(-1);
        EXPECT_EQ(Bound(primitive, c.name), first);
    }
}

// Drawn through a copy of the library's immediate textured method: one
// indexed draw of the vertices asked for, never more than the mesh holds.
TEST_F(DynamicMeshes, DrawsTheCountAskedForClampedToTheMeshAndNothingWhenSuppressed) {
    // Held at a low address like the other records, and given to mCopies so that TearDown destroys
    // it.
    auto* copy = new (testsupport::LowAlloc(sizeof(RenderMethod)))
        RenderMethod(ZOLT::BuiltInRenderMethods::ImmediateTextured());
    mCopies.push_back(copy);
    // Sized by the method's own parameter list, whose order need not be that of kNames, so Bound
    // must not be used on this primitive.
    std::vector<ZOLT::GeoPrimParam> params(copy->GetParameterCount(), NoParam());
    GeoPrim* primitive = Primitive(copy, params);
    DynamicMesh* mesh = Mesh();
    constexpr int32_t kCount = 12;
    ASSERT_TRUE(mesh->Setup(kCount, 4, primitive, mState, mTexture, DynamicMesh::kInterleaved, "mesh",
                            uint32_t(CLASS_TRACK)));
    std::memset(mesh->GetWriteInterleaved(), 0, kCount * 24);
    // Index i names vertex i, so the indexes stay within the 12 vertices whatever count is drawn.
    for (int i = 0; i < kCount; ++i) mesh->GetIndices()[i] = uint16_t(i);

    struct Case {
        int32_t count;
        bool suppressed;
        uint32_t drawn;  // vertices, 0: no draw call
    };
    // Only -1 means the whole mesh; another negative count, such as -7, draws nothing. 1000 is cut
    // to 12, and suppression overrides the count.
    const Case cases[] = {{-1, false, 12}, {6, false, 6}, {0, false, 0}, {1000, false, 12},
                          {-7, false, 0},  {-1, true, 0}, {3, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.suppressed ? " suppressed" : ""));
        mesh->SetSuppressed(c.suppressed);
        // Emptied for each case, so a draw call found afterwards can only come from the Draw
        // below.
        D3D8_CallLog().Clear();
        mesh->Draw(c.count);
        const std::vector<std::string> draws = CallsNamed({"DrawIndexedPrimitive"});
        if (!c.drawn) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(mesh->GetDrawRecord().mVertexCount, c.drawn);
        EXPECT_EQ(mesh->GetDrawRecord().mIndexCount, c.drawn);
        // The logged call ends with its triangle count: 12 vertices give ",4)" and 6 give ",2)".
        // The comma and bracket keep 4 from matching inside 14 or 40.
        const std::string primitives = "," + std::to_string(c.drawn / 3) + ")";
        EXPECT_NE(draws[0].find(primitives), std::string::npos) << draws[0];
    }
}

TEST_F(DynamicMeshes, RefusedSetupsLeaveNoArraysAndDrawNothing) {
    struct Case {
        const char* name;
        int32_t count;
        bool primitive;
    };
    // The third row is the first count above the limit. In the last row the count is valid, so
    // only the null primitive can cause the refusal.
    const Case cases[] = {{"no vertices", 0, true},
                          {"negative", -4, true},
                          {"beyond 16-bit indexes", DynamicMesh::kMaxVertices + 1, true},
                          {"no primitive", 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicMesh* mesh = Mesh();
        EXPECT_FALSE(mesh->Setup(c.count, 4, c.primitive ? Unprogrammed() : nullptr, nullptr, nullptr,
                                 DynamicMesh::kCoordinates | DynamicMesh::kDoubleCoordinates, "mesh",
                                 uint32_t(CLASS_TRACK)));
        EXPECT_EQ(mesh->GetVertexCount(), 0);
        EXPECT_EQ(mesh->GetWriteCoordinates(), nullptr);
        EXPECT_EQ(mesh->GetIndices(), nullptr);
        mesh->Draw(-1);
        // Tells a refused mesh from an empty draw: Draw(0) on a mesh that was set up does set this
        // bit.
        EXPECT_EQ(mesh->GetFlags() & DynamicMesh::kDrawnOnce, 0u);
    }
    // A mesh is set up once: a second set-up would leave the first primitive
    // drawing from freed arrays, so it is refused and the mesh stays whole.
    DynamicMesh* mesh = Mesh();
    GeoPrim* first = Unprogrammed();
    ASSERT_TRUE(mesh->Setup(4, 4, first, nullptr, nullptr, DynamicMesh::kCoordinates, "mesh", uint32_t(CLASS_TRACK)));
    float* const coordinates = mesh->GetBoundCoordinates();
    // Count, flags and primitive all differ from the first set-up, so any part of it that took
    // effect would show in the checks below.
    EXPECT_FALSE(mesh->Setup(6, 4, Unprogrammed(), nullptr, nullptr, DynamicMesh::kInterleaved, "mesh",
                             uint32_t(CLASS_TRACK)));
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetBoundCoordinates(), coordinates);
    EXPECT_EQ(mesh->GetBoundInterleaved(), nullptr);
    EXPECT_EQ(mesh->GetModel()->GetCount(), 1u) << "one primitive drawn";
    mesh->Draw(-1);
    // The first primitive still points at the array it was given, which the refused call neither
    // freed nor replaced.
    EXPECT_EQ(Bound(first, "Coordinates"), coordinates);
}

}  // namespace
