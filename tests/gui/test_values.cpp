// Toolkit value classes (rectangle arithmetic above all), the allocation
// entry points, owned memory blocks and the name hash.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "TestHeap.h"

#include "gui/GMemBlock.h"
#include "gui/GTypes.h"
#include "gui/GToolkit.h"
#include "nixa/math.h"
#include "nixa/memory.h"

namespace {

// The mutex is recursive, so a thread that holds the lock may enter it again without blocking
// itself. Each lock made here is freed by ValuesHostDeleteLock, which casts back to the same type.
void* ValuesHostMakeLock() { return new std::recursive_mutex; }
void ValuesHostEnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
void ValuesHostLeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
void ValuesHostDeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
const GUIHostCallbacks kValuesHost = {nullptr, ValuesHostMakeLock, ValuesHostEnterLock, ValuesHostLeaveLock, ValuesHostDeleteLock};

// Doubles as a leak check: GUI_Shutdown answers 0 when the toolkit heap is empty, so a test that
// leaves a block behind fails in TearDown. Blocks owned by locals of the test body are already
// released by then.
class Toolkit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kValuesHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0) << "toolkit heap still holds blocks"; }
};

::testing::AssertionResult RectIs(const GRect& r, int x, int y, int w, int h) {
    // Compares the four fields in one step and prints both rectangles on failure, so a wrong
    // result shows whole and not as one odd number.
    if (r.x == x && r.y == y && r.width == w && r.height == h) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rect (" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                         << "), expected (" << x << ", " << y << ", " << w << ", " << h << ")";
}

// ---- rectangles ----

TEST(GRectTest, StoresTopFirstAndTakesXFirst) {
    // The constructor takes x first but the object stores y first, so these arguments lie in
    // memory as 2, 1, 3, 4. Code that fills a rectangle from raw integers has to follow the stored
    // order.
    const GRect r(1, 2, 3, 4);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    // Field order is part of the contract: top, left, width, height.
    EXPECT_LT(reinterpret_cast<const char*>(&r.y), reinterpret_cast<const char*>(&r.x));
    EXPECT_LT(reinterpret_cast<const char*>(&r.x), reinterpret_cast<const char*>(&r.width));
    EXPECT_LT(reinterpret_cast<const char*>(&r.width), reinterpret_cast<const char*>(&r.height));
    EXPECT_TRUE(RectIs(GRect(), 0, 0, 0, 0));
}

TEST(GRectTest, Corners) {
    const GRect r(10, 20, 30, 40);
    // Right and bottom are origin plus extent, 10 + 30 = 40 and 20 + 40 = 60, which is one past
    // the last point inside.
    EXPECT_EQ(r.GetTopLeft(), GPoint(10, 20));
    EXPECT_EQ(r.GetTopRight(), GPoint(40, 20));
    EXPECT_EQ(r.GetBottomLeft(), GPoint(10, 60));
    EXPECT_EQ(r.GetBottomRight(), GPoint(40, 60));
    EXPECT_EQ(r.GetCenter(), GPoint(25, 40));
    EXPECT_EQ(r.GetSize(), GSize(30, 40));
}

TEST(GRectTest, CenterTruncatesTowardZero) {
    // The extent is halved first and then added to the origin: -3 / 2 is -1, giving 10 - 1 = 9.
    // Averaging the edges 10 and 7 would give 8. In the second case -7 / 2 is -3, where rounding
    // down would give -4.
    EXPECT_EQ(GRect(10, 10, -3, 5).GetCenter(), GPoint(9, 12));
    EXPECT_EQ(GRect(0, 0, 7, -7).GetCenter(), GPoint(3, -3));
}

TEST(GRectTest, ContainsExcludesRightAndBottomEdges) {
    // This rectangle covers x from 10 to 14 and y from 20 to 22. In the int range case further
    // down, left plus width would overflow, so the test has to work on distances or wider numbers:
    // the point is 9 to the right of the left edge, and 9 is less than 100.
    const GRect r(10, 20, 5, 3);
    struct Case {
        int px, py;
        bool inside;
    } cases[] = {
        {10, 20, true}, {14, 22, true}, {15, 20, false}, {10, 23, false},
        {9, 20, false}, {10, 19, false}, {14, 23, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.Contains(GPoint(c.px, c.py)), c.inside) << c.px << "," << c.py;
    for (const GRect& empty : {GRect(0, 0, 0, 10), GRect(0, 0, 10, 0), GRect(0, 0, 0, 0)})
        for (int p = -1; p <= 10; ++p) EXPECT_FALSE(empty.Contains(GPoint(p, p)));
    // Extents reaching the end of the int range must not wrap.
    EXPECT_TRUE(GRect(INT_MAX - 10, 0, 100, 1).Contains(GPoint(INT_MAX - 1, 0)));
}

TEST(GRectTest, OffsetMovesOnly) {
    const GRect r(10, 20, 5, 6);
    // Both calls return a new rectangle and leave r alone, so the second starts from (10, 20)
    // again.
    EXPECT_TRUE(RectIs(r.Offset(GPoint(3, -4)), 13, 16, 5, 6));
    EXPECT_TRUE(RectIs(r.OffsetNeg(GPoint(3, -4)), 7, 24, 5, 6));
}

TEST(GRectTest, UnionEnclosesBoth) {
    // The edges are the extremes of both: left 0, top -5, right 20 + 5 = 25 and bottom 10, hence a
    // width of 25 and a height of 10 - (-5) = 15. A rectangle that lies inside the other changes
    // nothing.
    EXPECT_TRUE(RectIs(GRect::Union(GRect(0, 0, 10, 10), GRect(20, -5, 5, 5)), 0, -5, 25, 15));
    GRect r(5, 5, 10, 10);
    r.UnionWith(GRect(7, 7, 2, 2));
    EXPECT_TRUE(RectIs(r, 5, 5, 10, 10));
}

TEST(GRectTest, IntersectionClampsExtentsAndKeepsOrigin) {
    // Left and top are the larger ones, 5 and 3; right and bottom the smaller ones, 10 and 7,
    // which leaves 5 by 4.
    EXPECT_TRUE(RectIs(GRect::Intersection(GRect(0, 0, 10, 10), GRect(5, 3, 10, 4)), 5, 3, 5, 4));
    // Disjoint: the origin is the larger left and top, the extents 0.
    EXPECT_TRUE(RectIs(GRect::Intersection(GRect(0, 0, 10, 10), GRect(20, 30, 5, 5)), 20, 30, 0, 0));
    // Overlapping in x only.
    GRect r(0, 0, 10, 10);
    // The extents are clamped separately: x gives 10 - 5 = 5, while y gives 10 - 50 = -40 and
    // becomes 0.
    r.IntersectWith(GRect(5, 50, 10, 10));
    EXPECT_TRUE(RectIs(r, 5, 50, 5, 0));
}

TEST(GRectTest, InflateGrowsAndLimitsShrinking) {
    struct Case {
        GRect in;
        int n;
        GRect out;
    } cases[] = {
        {GRect(10, 10, 20, 20), 5, GRect(5, 5, 30, 30)},
        {GRect(10, 10, 20, 20), -5, GRect(15, 15, 10, 10)},
        {GRect(10, 10, 7, 4), -100, GRect(12, 12, 3, 0)},  // the smaller extent runs out first
        {GRect(10, 10, 5, 9), -100, GRect(12, 12, 1, 5)},  // odd extent keeps 1
    };
    for (const Case& c : cases) {
        // Each side moves by n, so an extent changes by 2n. Shrinking stops at half the smaller
        // extent, and both axes use that one limit: for 7 by 4 it is 4 / 2 = 2, which moves the
        // origin to 12 and leaves 3 by 0; for 5 by 9 it is 5 / 2 = 2, which leaves 1 by 5.
        GRect r = c.in;
        r.Inflate(c.n);
        EXPECT_TRUE(RectIs(r, c.out.x, c.out.y, c.out.width, c.out.height)) << "n=" << c.n;
    }
}

TEST(GRectTest, AddAndSubtractSizeClampAtZero) {
    GRect r(1, 2, 10, 10);
    // The height would be 10 - 20 = -10 and stops at 0, not keeping the shortfall: subtracting -3
    // afterwards gives 3, not -7.
    r.AddSize(GPoint(5, -20));
    EXPECT_TRUE(RectIs(r, 1, 2, 15, 0));
    r.SubtractSize(GPoint(20, -3));
    EXPECT_TRUE(RectIs(r, 1, 2, 0, 3));
}

TEST(GRectTest, NormalizeFlipsNegativeExtents) {
    GRect r(10, 20, -4, -6);
    // A negative extent is flipped by moving the origin: x becomes 10 - 4 = 6 and y becomes 20 - 6
    // = 14, covering the same area. The result is the final height, 6 here and 4 below.
    EXPECT_EQ(r.Normalize(), 6);
    EXPECT_TRUE(RectIs(r, 6, 14, 4, 6));
    GRect ok(1, 2, 3, 4);
    EXPECT_EQ(ok.Normalize(), 4);
    EXPECT_TRUE(RectIs(ok, 1, 2, 3, 4));
}

TEST(GRectTest, EqualityComparesAllFour) {
    const GRect base(1, 2, 3, 4);
    EXPECT_TRUE(base == GRect(1, 2, 3, 4));
    // Each of these differs from the base in one field, so a comparison that forgot a field would
    // fail on exactly one of them.
    for (const GRect& other : {GRect(9, 2, 3, 4), GRect(1, 9, 3, 4), GRect(1, 2, 9, 4), GRect(1, 2, 3, 9)}) {
        EXPECT_FALSE(base == other);
        EXPECT_TRUE(base != other);
    }
}

// ---- the other value classes ----

TEST(ValueTest, PointsAndSizes) {
    EXPECT_EQ(GPoint(3, 4) + GPoint(1, -6), GPoint(4, -2));
    EXPECT_EQ(GPoint(3, 4) - GPoint(1, -6), GPoint(2, 10));
    EXPECT_NE(GPoint(3, 4), GPoint(3, 5));
    EXPECT_NE(GPoint(3, 4), GPoint(2, 4));
    GSize a(1, 2), b;
    b = a;
    EXPECT_EQ(b, GSize(1, 2));
    EXPECT_NE(b, GSize(1, 3));
}

TEST(ValueTest, VectorsAndQuaternionDefaults) {
    // The numbers have exact single precision forms, so the sums can be compared without a
    // tolerance.
    const float raw[3] = {1.5f, -2.0f, 3.25f};
    const GVector v(raw);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.25f);
    GVector s;
    // Set returns the vector itself, so calls can be chained.
    EXPECT_EQ(&s.Set(raw), &s);
    const GVector sum = s + GVector(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(sum.x, 2.5f);
    EXPECT_EQ(sum.y, -1.0f);
    EXPECT_EQ(sum.z, 4.25f);
    const GQuat q;
    EXPECT_EQ(q.w, 0.0f) << "the default quaternion is all zero, not the identity";
    EXPECT_EQ(GUI_NullVector().x + GUI_NullVector().y + GUI_NullVector().z, 0.0f);
    EXPECT_EQ(GUI_NullQuat().w, 0.0f);
    EXPECT_TRUE(RectIs(GUI_NullRect(), 0, 0, 0, 0));
    EXPECT_TRUE(RectIs(GUI_ViewSpaceRect(), 0, 0, 640, 480));
}

// ---- quaternions through the platform's rotation matrices ----

::testing::AssertionResult SameRotation(const GQuat& q, const MATRIX3& expected) {
    // Rotations are compared as matrices and not by their four numbers, because a quaternion and
    // its negative describe the same rotation. The tolerance applies to each of the nine elements.
    const QUATERNION p{q.x, q.y, q.z, q.w};
    MATRIX3 m;
    MATH_quattomatrix3(&p, &m);
    for (int i = 0; i < 9; ++i)
        if (std::fabs(m.m[i] - expected.m[i]) > 1e-5f)
            return ::testing::AssertionFailure() << "element " << i << ": " << m.m[i] << " vs " << expected.m[i];
    return ::testing::AssertionSuccess();
}

// Builds the quaternion with the platform's own conversion, so the expected values do not depend
// on GQuat arithmetic. Angles are in turns: 0.25 is a quarter turn.
GQuat FromEuler(float x, float y, float z) {
    QUATERNION p;
    MATH_eulertoquat(x, y, z, &p);
    return GQuat(p.x, p.y, p.z, p.w);
}

TEST(GQuatTest, ComposesWithThisMatrixOnTheLeft) {
    MATRIX3 rx, ry, product;
    MATH_makerotx3(&rx, 0.25f);
    MATH_makeroty3(&ry, 0.125f);
    MATH_matmul3(&rx, &ry, &product);
    GQuat q = FromEuler(0.25f, 0.0f, 0.0f);
    // Checked first, so that a later mismatch points to MultiplyBy and not to the conversion of
    // the starting angle.
    ASSERT_TRUE(SameRotation(q, rx));
    q.MultiplyBy(FromEuler(0.0f, 0.125f, 0.0f));
    EXPECT_TRUE(SameRotation(q, product));
    // The other order is a different rotation, so the order is really tested.
    MATRIX3 swapped;
    MATH_matmul3(&ry, &rx, &swapped);
    EXPECT_FALSE(SameRotation(q, swapped));

    GQuat r = FromEuler(0.25f, 0.0f, 0.0f);
    r.MultiplyByMatrix(ry);
    EXPECT_TRUE(SameRotation(r, product));
}

// Distance between two angles in turns, across the wrap at 1.
float TurnDistance(float a, float b) { return std::fabs(std::fmod(a - b + 1.5f, 1.0f) - 0.5f); }

TEST(GQuatTest, EulerAnglesInTurns) {
    // Two turns about the same axis add up: 0.0625 + 0.0625 = 0.125.
    GQuat q = FromEuler(0.0f, 0.0625f, 0.0f);
    q.MultiplyBy(FromEuler(0.0f, 0.0625f, 0.0f));
    const GVector a = q.GetEulerAngles();
    EXPECT_LT(TurnDistance(a.y, 0.125f), 1e-4f) << a.y;
    // An angle of 0 may come back as slightly less than 1, which is the same direction.
    // TurnDistance allows for that: 0.99 against 0 gives 2.49, then 0.49 after the fmod, and a
    // distance of 0.01.
    EXPECT_LT(TurnDistance(a.x, 0.0f), 1e-4f) << a.x;
    EXPECT_LT(TurnDistance(a.z, 0.0f), 1e-4f) << a.z;
    const GVector zero = GQuat(0.0f, 0.0f, 0.0f, 1.0f).GetEulerAngles();
    EXPECT_LT(TurnDistance(zero.x, 0.0f) + TurnDistance(zero.y, 0.0f) + TurnDistance(zero.z, 0.0f), 1e-5f);
}

// ---- allocation ----

TEST_F(Toolkit, AllocationsComeFromTheToolkitHeap) {
    const int32_t pool = GUI_GetHeapPool();
    ASSERT_GE(pool, 2);
    void* plain = GUI_New(100);
    void* tagged = GUI_NewTagged(100, 0, "GWidget");
    void* scratch = GUI_NewFlags(100, GUI_MEM_SCRATCH);
    ASSERT_TRUE(plain && tagged && scratch);
    // The flags of a block hold the number of its pool, so this shows that the three entry points
    // draw on the same heap.
    for (void* p : {plain, tagged, scratch}) EXPECT_EQ(MEM_flags(p) & MEMF_POOLMASK, uint32_t(pool));
    // Scratch blocks sit at the high end, ordinary ones low.
    EXPECT_GT(reinterpret_cast<uintptr_t>(scratch), reinterpret_cast<uintptr_t>(tagged));
    // Each block goes back through the call that matches the one that made it, with the same tag
    // or flags.
    GUI_DeleteTagged(tagged, 0, "GWidget");
    GUI_Delete(plain);
    GUI_DeleteFlags(scratch, GUI_MEM_SCRATCH);
    GUI_Delete(nullptr);
}

TEST_F(Toolkit, ExhaustedHeapGivesNull) {
    EXPECT_EQ(GUI_New(size_t(GUI_GetHeapSize()) + 1), nullptr);
    // The low 32 bits of this size are 0, so a size cut to 32 bits on the way would turn it into a
    // request for nothing.
    EXPECT_EQ(GUI_New(size_t(1) << 40), nullptr);
}

// Keeps a count of live objects through a counter it does not own, which must outlive each object.
// The count drops only if deleting through GObject reaches this destructor.
class Counted : public GObject {
public:
    explicit Counted(int* live) : mLive(live) { ++*mLive; }
    ~Counted() override { --*mLive; }

private:
    int* mLive;
};

TEST_F(Toolkit, ObjectsAreDeletedThroughTheRootClass) {
    int live = 0;
    GObject* a = new Counted(&live);
    // The tagged form of new makes an object that a plain delete releases, just like the untagged
    // one.
    GObject* b = new (0, "Counted") Counted(&live);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(MEM_flags(a) & MEMF_POOLMASK, uint32_t(GUI_GetHeapPool()));
    EXPECT_EQ(live, 2);
    delete a;
    delete b;
    EXPECT_EQ(live, 0);
}

TEST_F(Toolkit, FailedObjectAllocationYieldsNullWithoutConstructing) {
    struct Huge : GObject {
        // Two megabytes cannot fit the fixture's heap of one, so the allocation has to fail.
        char bytes[2 << 20];
    };
    int constructed = 0;
    struct Probe : Huge {
        explicit Probe(int* c) { ++*c; }
    };
    // A new expression skips the constructor and yields null when its allocation function is
    // declared not to throw and returns null. The counter proves that no constructor ran on a null
    // object.
    Probe* p = new Probe(&constructed);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(constructed, 0);
}

// ---- memory blocks ----

TEST_F(Toolkit, MemBlockAllocatesCopiesAndCompares) {
    const char abcd[] = {'a', 'b', 'c', 'd'};
    const char abce[] = {'a', 'b', 'c', 'e'};
    GMemBlock block(abcd, 4, 0);
    ASSERT_NE(block.GetData(), nullptr);
    EXPECT_EQ(block.GetSize(), 4u);
    // The result has the sign of the first differing byte, 'd' against 'e'; with 3 bytes the
    // difference is out of reach. A null argument also gives 0, so 0 alone does not prove that the
    // data are equal.
    EXPECT_EQ(block.Compare(abce, 4), -1);
    EXPECT_EQ(block.Compare(abce, 3), 0);
    EXPECT_EQ(GMemBlock(abce, 4, 0).Compare(abcd, 4), 1);
    EXPECT_EQ(block.Compare(nullptr, 4), 0);
    EXPECT_EQ(block.Compare(block.GetData(), 4), 0);

    // The copy gets a block of its own in the same pool. Sharing one would have both destructors
    // release it.
    GMemBlock copy(block);
    ASSERT_NE(copy.GetData(), block.GetData());
    EXPECT_EQ(copy.Compare(abcd, 4), 0);
    EXPECT_EQ(MEM_flags(copy.GetData()) & MEMF_POOLMASK, MEM_flags(block.GetData()) & MEMF_POOLMASK);

    copy.Fill(0x5A);
    EXPECT_EQ(static_cast<const uint8_t*>(copy.GetData())[3], 0x5A);
    copy.Free();
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetSize(), 0u);
    copy.Fill(1);  // nothing to fill
}

TEST_F(Toolkit, MemBlockCopyInStaysInsideTheBlock) {
    uint8_t sixteen[16];
    // The values start at 1, so none of the copied bytes equals the 0 the block is filled with,
    // and a byte that was not copied stands out.
    for (int i = 0; i < 16; ++i) sixteen[i] = uint8_t(i + 1);
    GMemBlock block(8, 0);
    ASSERT_NE(block.GetData(), nullptr);
    block.Fill(0);
    block.CopyIn(sixteen, 16);  // ASan would catch a write past the 8 bytes
    EXPECT_EQ(memcmp(block.GetData(), sixteen, 8), 0);

    GMemBlock empty;
    empty.CopyIn(sixteen, 4);  // no block yet: one of the data's size is made
    EXPECT_EQ(empty.GetSize(), 4u);
    EXPECT_EQ(empty.Compare(sixteen, 4), 0);
    // A null source is ignored and the block keeps its size and contents.
    empty.CopyIn(nullptr, 4);
    EXPECT_EQ(empty.GetSize(), 4u);
}

TEST_F(Toolkit, MemBlockAllocateDropsTheOldBlock) {
    GMemBlock block(16, 0);
    // The old block is given up even when no new one follows, so the 16 bytes are gone after a
    // request for 0. Callers cannot fall back on the old data when Allocate returns null.
    EXPECT_EQ(block.Allocate(0, 0), nullptr);
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_NE(block.Allocate(32, 0), nullptr);
    EXPECT_EQ(block.GetSize(), 32u);
    // A size the heap cannot give leaves no block and size 0.
    EXPECT_EQ(block.Allocate(GUI_GetHeapSize() + 1, 0), nullptr);
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(GUI_NullMemBlock().GetData(), nullptr);
}

// ---- the name hash ----

TEST(GCrcTest, KnownValues) {
    // The hash is CRC-32 without the final inversion, so each value is the complement of the one
    // common tools print.
    EXPECT_EQ(GCrc::FromString("abc").value, 0xCADBBE3Du);
    // The complement of the standard CRC-32 check value of "123456789".
    EXPECT_EQ(GCrc::FromString("123456789").value, ~0xCBF43926u);
    EXPECT_EQ(GCrc::FromString("").value, 0u);
    EXPECT_EQ(GCrc::FromString(nullptr).value, 0u);
    // A null pointer gives 0 whatever the length. Zero bytes at a valid pointer leave the starting
    // value, 0xFFFFFFFF, untouched.
    EXPECT_EQ(GCrc::FromBytes(nullptr, 4).value, 0u);
    EXPECT_EQ(GCrc::FromBytes("x", 0).value, 0xFFFFFFFFu);
    EXPECT_EQ(GCrc::FromBytes("abc", 3).value, 0xCADBBE3Du);
}

TEST(GCrcTest, CaseMattersAndWideHashesLowByteFirst) {
    EXPECT_NE(GCrc::FromString("GText").value, GCrc::FromString("GTEXT").value);
    // Each 16-bit unit is hashed as two bytes, low byte first, and the terminator is left out:
    // u"A" is 41 00.
    const uint8_t a16[] = {0x41, 0x00};
    EXPECT_EQ(GCrc::FromWide(u"A").value, GCrc::FromBytes(a16, 2).value);
    const uint8_t two[] = {0x34, 0x12, 0x41, 0x00};
    // The literal is split because 'A' is a hexadecimal digit; written together, it would become
    // part of the escape.
    EXPECT_EQ(GCrc::FromWide(u"\x1234" u"A").value, GCrc::FromBytes(two, 4).value);
    EXPECT_EQ(GCrc::FromWide(u"").value, 0u);
    EXPECT_EQ(GCrc::FromWide(nullptr).value, 0u);
}

}  // namespace
