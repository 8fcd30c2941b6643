// The look-at camera: frame, view matrix, movement and the assertions on a
// degenerate frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cmn/zolt/LookAt.h"
#include "platform/msgbox.h"

using ZOLTUtil::Camera;

namespace {

// Fits values near one. Checks whose numbers have passed through rotations or longer coordinates
// ask for 1e-4f instead.
constexpr float kTol = 1e-5f;

// IgnoreBox is a plain function with no context argument, so its record lives outside the fixture.
// It outlasts a test, which is why SetUp empties it.
std::vector<std::string> gBoxes;
// Answering IDIGNORE lets a test run on past a failed assertion and inspect the text afterwards. A
// null text is stored as an empty string, because std::string cannot be built from a null pointer.
int IgnoreBox(const char* text, const char*, uint32_t) {
    gBoxes.push_back(text ? text : "");
    return IDIGNORE;
}

VECTOR3 Xyz(const VECTOR4& v) { return {v.x, v.y, v.z}; }

// Leaves w out on purpose: the axes come back with w = 1, which would add 1 to a four-part product
// and spoil the zero checks.
float Dot(const VECTOR4& a, const VECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VECTOR3 View(const Camera& camera, VECTOR3 p) {
    VECTOR3 out;
    camera.GetViewMatrix()->TransformPointArray(1, &p, &out);
    return out;
}

void ExpectNearLookat(const VECTOR3& a, const VECTOR3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The six dot products prove unit length and right angles, but a mirrored frame would pass them
// too. The cross product rules that out.
void ExpectOrthonormal(const Camera& c) {
    EXPECT_NEAR(Dot(c.GetRightAxis(), c.GetRightAxis()), 1.0f, kTol);
    EXPECT_NEAR(Dot(c.GetUpAxis(), c.GetUpAxis()), 1.0f, kTol);
    EXPECT_NEAR(Dot(c.GetBackwardAxis(), c.GetBackwardAxis()), 1.0f, kTol);
    EXPECT_NEAR(Dot(c.GetRightAxis(), c.GetUpAxis()), 0.0f, kTol);
    EXPECT_NEAR(Dot(c.GetRightAxis(), c.GetBackwardAxis()), 0.0f, kTol);
    EXPECT_NEAR(Dot(c.GetUpAxis(), c.GetBackwardAxis()), 0.0f, kTol);
    // Right-handed: right x up = backward.
    VECTOR3 r = Xyz(c.GetRightAxis()), u = Xyz(c.GetUpAxis()), cross;
    MATH_cross(&r, &u, &cross);
    ExpectNearLookat(cross, Xyz(c.GetBackwardAxis()));
}

class CameraTest : public testing::Test {
protected:
    void SetUp() override {
        gBoxes.clear();
        MSGBOX_sethook(IgnoreBox);
    }
    void TearDown() override { MSGBOX_sethook(nullptr); }

    // Takes the vectors by value so that a test can write them as brace lists and still hand
    // LookAt the addresses it wants.
    void Look(VECTOR4 eye, VECTOR4 target, VECTOR4 up) { camera.LookAt(&eye, &target, &up); }

    Camera camera;
};

}  // namespace

TEST_F(CameraTest, GameStartUpCamera) {
    // Backward is (eye - target) / 50 = (0, 0, 1), and right is up x backward = (1, 0, 0), so the
    // view axes match the world axes here.
    Look({0, 0, 50, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    ExpectNearLookat(Xyz(camera.GetRightAxis()), {1, 0, 0});
    ExpectNearLookat(Xyz(camera.GetUpAxis()), {0, 1, 0});
    ExpectNearLookat(Xyz(camera.GetBackwardAxis()), {0, 0, 1});
    EXPECT_EQ(camera.GetRightAxis().w, 1.0f);
    EXPECT_EQ(camera.GetBackwardAxis().w, 1.0f);
    EXPECT_NEAR(camera.GetDistance(), 50.0f, kTol);
    ExpectNearLookat(View(camera, {0, 0, 50}), {0, 0, 0});
    ExpectNearLookat(View(camera, {0, 0, 0}), {0, 0, -50});  // in front lies along -z
    // With matching axes the view only subtracts the eye: z 40 - 50 = -10, while x and y stay.
    ExpectNearLookat(View(camera, {2, 3, 40}), {2, 3, -10});
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(CameraTest, SlantedUpIsReplaced) {
    // The up given leans 45 degrees towards the eye. Its part along backward (0, 0, 1) has to go,
    // leaving (0, 1, 0), and GetUp reports this corrected vector with w = 1 although 0 was passed.
    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 1, 0});
    ExpectNearLookat(Xyz(camera.GetRightAxis()), {1, 0, 0});
    ExpectNearLookat(Xyz(camera.GetUpAxis()), {0, 1, 0});
    ExpectNearLookat(Xyz(camera.GetUp()), {0, 1, 0});
    EXPECT_EQ(camera.GetUp().w, 1.0f);
    ExpectOrthonormal(camera);
}

TEST_F(CameraTest, GeneralFrameMapsEyeTargetAndAxes) {
    // Rows hold eye, target and up. The third looks almost straight down, so it needs an up along
    // -z; +y would be nearly parallel to the view.
    const VECTOR4 eyes[][3] = {
        {{3, 4, 5, 1}, {1, -2, 0, 1}, {0, 1, 0, 1}},
        {{-10, 2, 0, 1}, {5, 2, 1, 1}, {0.2f, 1, 0.1f, 1}},
        {{0, 30, 1, 1}, {0, 0, 0, 1}, {0, 0, -1, 1}},
    };
    for (const auto& e : eyes) {
        Look(e[0], e[1], e[2]);
        SCOPED_TRACE(testing::Message() << "eye " << e[0].x << "," << e[0].y << "," << e[0].z);
        ExpectOrthonormal(camera);
        float dx = e[0].x - e[1].x, dy = e[0].y - e[1].y, dz = e[0].z - e[1].z;
        // Worked out apart from the camera; the first row gives (2, 6, 5) and so sqrt(65), about
        // 8.06.
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(camera.GetDistance(), d, 1e-4f);
        ExpectNearLookat(View(camera, Xyz(e[0])), {0, 0, 0}, 1e-4f);
        ExpectNearLookat(View(camera, Xyz(e[1])), {0, 0, -d}, 1e-4f);
        // One step along each axis from the eye lands on that view axis.
        const VECTOR4& r = camera.GetRightAxis();
        const VECTOR4& u = camera.GetUpAxis();
        ExpectNearLookat(View(camera, {e[0].x + r.x, e[0].y + r.y, e[0].z + r.z}), {1, 0, 0}, 1e-4f);
        ExpectNearLookat(View(camera, {e[0].x + u.x, e[0].y + u.y, e[0].z + u.z}), {0, 1, 0}, 1e-4f);
        // The up vector given points into the upper half of the view.
        EXPECT_GT(Dot(camera.GetUpAxis(), e[2]), 0.0f);
    }
}

TEST_F(CameraTest, DegenerateFramesAssert) {
    // Eye and target coincide, so there is no view direction to normalise. The count is only a
    // lower bound here, while the next case demands exactly one box.
    Look({1, 2, 3, 1}, {1, 2, 3, 1}, {0, 1, 0, 1});
    ASSERT_GE(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].find("camera"), std::string::npos);
    EXPECT_NE(gBoxes[0].find("49"), std::string::npos);
    // The spacing matters: this text has blanks around the sign and the one for the parallel up
    // vector has none, which tells the two assertions apart.
    EXPECT_NE(gBoxes[0].find("d > 0"), std::string::npos);

    // Without this, gBoxes[0] would still be the box from the first frame.
    gBoxes.clear();
    Look({0, 10, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});  // up along the view direction
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].find("59"), std::string::npos);
    EXPECT_NE(gBoxes[0].find("d>0"), std::string::npos);
}

TEST_F(CameraTest, Movement) {
    Look({0, 0, 50, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // Forward is -z, and eye and target move together: 50 becomes 40 and 0 becomes -10, so the
    // distance stays 50.
    camera.MoveForward(10);
    ExpectNearLookat(Xyz(camera.GetEye()), {0, 0, 40});
    ExpectNearLookat(Xyz(camera.GetTarget()), {0, 0, -10});
    camera.MoveUp(2);
    camera.MoveRight(3);
    ExpectNearLookat(Xyz(camera.GetEye()), {3, 2, 40});
    ExpectNearLookat(Xyz(camera.GetTarget()), {3, 2, -10});
    EXPECT_NEAR(camera.GetDistance(), 50.0f, kTol);

    // Approach moves the eye alone: z 40 - 20 = 20 with the target still at -10, a distance of 30.
    // The next call would leave 0.5 and so changes nothing.
    camera.Approach(20);
    ExpectNearLookat(Xyz(camera.GetEye()), {3, 2, 20});
    camera.Approach(29.5f);  // would come within 1 of the target: refused
    ExpectNearLookat(Xyz(camera.GetEye()), {3, 2, 20});

    // The first argument is how far to come closer, not the distance wanted: 30 - 5 = 25, which
    // puts the eye at z 15.
    camera.SetDistance(5, 0);
    EXPECT_NEAR(camera.GetDistance(), 25.0f, 1e-4f);
    ExpectNearLookat(Xyz(camera.GetEye()), {3, 2, 15}, 1e-4f);
    // 25 - 100 would pass the target. Where Approach refuses such a step, SetDistance stops at a
    // distance of 1.
    camera.SetDistance(100, 0);
    EXPECT_NEAR(camera.GetDistance(), 1.0f, 1e-4f);
    ExpectNearLookat(Xyz(camera.GetTarget()), {3, 2, -10});
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(CameraTest, TurningKeepsTheFrame) {
    // Orbit: eye = target - backward x cos(a) x distance + right x sin(a) x
    // distance. From (0, 0, 10) backward is +z and right +x.
    struct OrbitCase {
        float degrees;
        VECTOR3 eye;
    } orbits[] = {
        {0, {0, 0, -10}},   // round to the far side of the target
        {90, {10, 0, 0}},   // to the right
        {-90, {-10, 0, 0}}, // to the left
        {180, {0, 0, 10}},  // where it was
        {45, {7.0710678f, 0, -7.0710678f}},
    };
    for (const OrbitCase& c : orbits) {
        SCOPED_TRACE(testing::Message() << "orbit " << c.degrees);
        // Sets the camera afresh for each case, since an orbit builds on the frame it finds.
        Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
        // For 45 degrees both parts are 10 x 0.7071: the eye goes 7.071 to the right and 7.071 to
        // the far side.
        camera.Orbit(c.degrees);
        ExpectNearLookat(Xyz(camera.GetEye()), c.eye, 1e-4f);
        ExpectNearLookat(Xyz(camera.GetTarget()), {0, 0, 0});
        EXPECT_NEAR(camera.GetDistance(), 10.0f, 1e-4f);
        ExpectOrthonormal(camera);
    }
    // An orbit starts from the frame the last one left: twice 0 is home again.
    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // The first call puts the eye at z -10 and so reverses backward; the second crosses over again
    // to z 10.
    camera.Orbit(0);
    camera.Orbit(0);
    ExpectNearLookat(Xyz(camera.GetEye()), {0, 0, 10}, 1e-4f);

    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // Yaw keeps the eye and swings the target. The view vector (0, 0, -10) becomes (-10, 0, 0),
    // which added to the eye gives (-10, 0, 10).
    camera.Yaw(90);  // turn left about up
    ExpectNearLookat(Xyz(camera.GetEye()), {0, 0, 10});
    ExpectNearLookat(Xyz(camera.GetTarget()), {-10, 0, 10}, 1e-4f);
    ExpectOrthonormal(camera);

    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // The target is the eye plus 10 x (0, sin 45, -cos 45), so its z is 10 - 7.071 = 2.929.
    camera.Pitch(45);  // look up about right (the old up is kept, so 90 would be degenerate)
    ExpectNearLookat(Xyz(camera.GetTarget()), {0, 7.0710678f, 2.9289322f}, 1e-4f);
    ExpectOrthonormal(camera);

    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // The axis letter works in either case, small here and capital below; 'y' by 90 lands where
    // Yaw(90) did.
    camera.Rotate(90, 'y');
    ExpectNearLookat(Xyz(camera.GetTarget()), {-10, 0, 10}, 1e-4f);
    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    camera.Rotate(90, 'Z');  // roll: up turns towards -x, the view direction stays
    ExpectNearLookat(Xyz(camera.GetTarget()), {0, 0, 0}, 1e-4f);
    ExpectNearLookat(Xyz(camera.GetUpAxis()), {-1, 0, 0}, 1e-4f);
    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // Unlike Pitch, this turns the up vector along with the view, so a full 90 degrees leaves a
    // sound frame: the view points along +y and up along +z.
    camera.Rotate(90, 'X');
    ExpectNearLookat(Xyz(camera.GetTarget()), {0, 10, 10}, 1e-4f);
    ExpectNearLookat(Xyz(camera.GetUpAxis()), {0, 0, 1}, 1e-4f);
    Look({0, 0, 10, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    // An unknown letter leaves the frame as it was and raises no box.
    camera.Rotate(90, 'q');  // not an axis
    ExpectNearLookat(Xyz(camera.GetTarget()), {0, 0, 0});
    ExpectNearLookat(Xyz(camera.GetUpAxis()), {0, 1, 0});
    EXPECT_TRUE(gBoxes.empty());
}
