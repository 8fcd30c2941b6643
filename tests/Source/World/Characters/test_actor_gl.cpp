// An actor's skinned figure drawn on the gl back end: the demo car's skinned
// model stands in for a character's body. The figure shows where the actor
// stands and follows it; a camera rig posed the same way shows nothing and
// hands its matrix to the character system.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "tests/support/Frame.h"
#include "tests/Source/CarDataEnv.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Characters/CharacterSystem.h"

namespace {

class ActorGl : public CarDataEnv {
protected:
    bool UseGl() const override { return true; }

    void SetUp() override {
        CarDataEnv::SetUp();
        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    }

    // One frame with the actor drawn alone; the eye at the origin looking down -z.
    std::vector<uint32_t> Frame(Actor* actor) {
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        width = int(w), height = int(h);
        ZOLT::Viewport* viewport = GetWorldViewport();
        viewport->SetPerspective(90.0f, w / h, 0.5f, 100.0f);
        ZOLT::Matrix4 matrix;
        matrix.SetIdentity();
        viewport->SetViewMatrix(&matrix);
        viewport->SetClearColour(0xFF000000u);
        std::vector<uint32_t> pixels;
        context->BeginFrame();
        viewport->Begin();
        viewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        actor->Draw(nullptr, viewport);
        viewport->End();
        pixels = testsupport::ReadBackBuffer(context, width, height);
        context->EndFrame();
        return pixels;
    }
    static bool Red(uint32_t p) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return r > 60 && r > 2 * g && r > 2 * b;
    }
    // Red pixels in each of the three column thirds of the picture.
    std::vector<int> RedByThird(const std::vector<uint32_t>& pixels) const {
        std::vector<int> thirds(3, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Red(pixels[size_t(y) * size_t(width) + size_t(x)])) ++thirds[size_t(x * 3 / width)];
        return thirds;
    }

    CharacterSystem* characters = nullptr;
    int width = 0, height = 0;
};

TEST_F(ActorGl, ASkinnedActorShowsItsFigureWhereItStandsAndACameraRigShowsNothing) {
    vehicles->mDamageDetail = 1;  // the skinned model
    CarResourceSet set;
    ASSERT_TRUE(resources.AcquireCar(0, "hsvcgts", &set));
    ModelSymbol symbol;
    FindModelSymbol(&symbol, set.carLoader, "car", true);
    ASSERT_NE(symbol.model, nullptr);
    VehicleGeometry geometry;
    geometry.Load(symbol.model, "hsvcgts");
    geometry.SetPassVisibility(kPassOpaque, 90, false);

    // The body: the car's skeleton module and its skinned model.
    auto* body = new ("actor model", CLASS_CHARACTER) ModelTableEntry();
    ASSERT_TRUE(body->Attach(set.skeletonLoader));
    body->mpModel = symbol.model;
    auto* camera = new ("camera", CLASS_CHARACTER) CharacterTableEntry();
    camera->mAnimTable.SetName("Camera");

    Actor actor;
    ASSERT_TRUE(actor.AllocateChannels("anim channel"));
    actor.mpModel = body;
    actor.SetFacing(VECTOR3{1, 0, 0});  // side on
    actor.SetPosition(VECTOR3{0, -0.7f, -5});

    // Hidden or stopped: nothing.
    const std::vector<uint32_t> hidden = Frame(&actor);
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(RedByThird(hidden), std::vector<int>(3, 0)) << "not visible";
    actor.SetVisible(true);
    EXPECT_EQ(RedByThird(Frame(&actor)), std::vector<int>(3, 0)) << "stopped channels hide the actor";
    actor.RestartChannels();

    const int area = width * height;
    const std::vector<int> middle = RedByThird(Frame(&actor));
    EXPECT_GT(middle[0] + middle[1] + middle[2], area / 40) << "the figure in its paint";
    EXPECT_GT(middle[1], middle[0]);
    EXPECT_GT(middle[1], middle[2]);
    // Stepped to the right, the figure goes with it.
    actor.SetPosition(VECTOR3{3.5f, -0.7f, -5});
    const std::vector<int> right = RedByThird(Frame(&actor));
    EXPECT_GT(right[2], right[0]);
    EXPECT_GT(right[2], middle[2]);
    EXPECT_FALSE(characters->GetCameraMatrix());

    // A linked figure is drawn with the actor that holds it, even one with no model of its own.
    Actor holder;
    ASSERT_TRUE(holder.AllocateChannels("anim channel"));
    holder.mpLinked = &actor;
    holder.SetVisible(true);
    EXPECT_EQ(RedByThird(Frame(&holder)), std::vector<int>(3, 0)) << "the holder's channels are stopped";
    holder.RestartChannels();
    EXPECT_EQ(RedByThird(Frame(&holder)), right);

    // The same figure as a camera rig: posed, its matrix handed over, never seen.
    actor.mpCharacter = camera;
    ASSERT_TRUE(actor.IsCameraRig());
    EXPECT_EQ(RedByThird(Frame(&actor)), std::vector<int>(3, 0));
    ASSERT_NE(characters->GetCameraMatrix(), nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(characters->GetCameraMatrix()[i], actor.mWorld.m[i]) << i;
    EXPECT_FLOAT_EQ(actor.mWorld.m[12], 3.5f);
    EXPECT_FLOAT_EQ(actor.mWorld.m[14], 5.0f) << "z in the simulation sense";

    // The test's own entries go back by hand; the actor holds no uses of them.
    actor.mpCharacter = nullptr;
    actor.mpModel = nullptr;
    delete camera;
    body->mpModel = nullptr;
    delete body;
    resources.ReleaseCar(0);
}

}  // namespace
