// The title's rising glows drawn on the gl back end, headless, from the
// demo's layouts and particle art: they brighten the backdrop round the name
// only, in warm colours, and drift upwards as the toolkit's timers run.
// QRZ_KEEP_FRAMES names a folder to keep the frames in (PPM).
#include <string>
#include <vector>

#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Widgets/FEParticle.h"
#include "gui/GTimerTestSeam.h"
#include "gui/GToolkit.h"
#include "nixa/math.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// A 640 x 480 root holding the title's children.
class TitleRoot : public GUI {
public:
    TitleRoot() : GUI(nullptr) {
        mBounds = GRect(0, 0, 640, 480);
        mName = "title";
    }
    const char* GetClassName() const override { return "TitleRoot"; }
};

class TitleGlowsGl : public FrontEndGl {
protected:
    TitleGlowsGl() : FrontEndGl("qrz_titleglows_gl") {}
    void SetUp() override {
        FrontEndGl::SetUp();
        if (HasFatalFailure()) return;
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        GUI_SetClock(&drivertest::Clock::GetTick, &drivertest::Clock::GetRate);
    }

    void TearDown() override {
        GUI_SetClock(nullptr, nullptr);
        FrontEndGl::TearDown();
    }

    // The rows' sum of brightening over a view rectangle, and its centre row.
    struct Glow {
        int changed = 0;    // pixels brighter than the plain frame
        int darker = 0;     // pixels darker than it (additive light never darkens)
        long warm = 0;      // red gained minus blue gained
        double centreY = 0;
    };
    Glow Compare(const std::vector<uint32_t>& lit, const std::vector<uint32_t>& plain, const GRect& r) const {
        Glow g;
        double weightY = 0, weight = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                const uint32_t a = At(lit, x, y), b = At(plain, x, y);
                int gain = 0;
                for (int shift : {16, 8, 0}) {
                    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
                    if (d < -2) ++g.darker;
                    gain += d;
                }
                if (gain > 12) {
                    ++g.changed;
                    g.warm += int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF) - (int(a & 0xFF) - int(b & 0xFF));
                    weightY += double(gain) * y, weight += gain;
                }
            }
        g.centreY = weight > 0 ? weightY / weight : 0.0;
        return g;
    }
};

TEST_F(TitleGlowsGl, WarmGlowsRiseBehindTheName) {
    MATH_seedrandom(77);
    auto* root = new TitleRoot;
    root->SetChildFile("System\\Title.gui");
    ASSERT_EQ(root->LoadChildren(1), 0);
    root->Begin();
    auto* glows = static_cast<FEParticle*>(root->FindChild("<GLOWS>"));
    ASSERT_NE(glows, nullptr) << "the title layout holds the emitter";
    ASSERT_TRUE(glows->IsKindOf("FEParticle"));
    ASSERT_TRUE(glows->HasParticles()) << "its art was found and it has a spawn rate";
    int live = 0;
    for (int i = 0; FEParticleRecord* p = glows->GetParticle(i); ++i) live += p->life != 0.0f;
    EXPECT_GT(live, 20) << "the wind-up filled it";

    const std::vector<uint32_t> lit = Frame(root, "title_glows");
    glows->Show(0);
    const std::vector<uint32_t> plain = Frame(root, "title_plain");
    glows->Show(1);
    ASSERT_FALSE(lit.empty());

    const GRect area(120, 100, 400, 180);
    const Glow g = Compare(lit, plain, area);
    EXPECT_GT(g.changed, 800) << "the glows light a good part of the area";
    EXPECT_EQ(g.darker, 0);
    EXPECT_GT(g.warm, 0) << "gold, not blue";
    // Nothing far from the name changes.
    EXPECT_EQ(Compare(lit, plain, GRect(0, 330, 640, 150)).changed, 0);
    EXPECT_EQ(Compare(lit, plain, GRect(0, 0, 100, 480)).changed, 0);

    // Two seconds of the toolkit's timers: new glows come and all rise.
    for (int i = 0; i < 60; ++i) {
        drivertest::Clock::Tick() += GUI_SecondsToTicks(1.0f / 30.0f);
        GUI_DispatchMessages();
    }
    const std::vector<uint32_t> later = Frame(root, "title_glows_later");
    glows->Show(0);
    const std::vector<uint32_t> plainLater = Frame(root, "title_plain_later");
    const Glow after = Compare(later, plainLater, area);
    EXPECT_GT(after.changed, 800);
    EXPECT_EQ(after.darker, 0);
    // The lit pixels are not the ones lit before.
    int moved = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            moved += Near(At(lit, x, y), At(plain, x, y), 4) != Near(At(later, x, y), At(plainLater, x, y), 4);
    EXPECT_GT(moved, 400);
    GUI_DestroyWidget(root);
}

}  // namespace
