// A message box drawn on the gl back end, headless, from the demo's GUI
// archive files, fonts and palettes: read back from the back buffer and
// checked at chosen points. QRZ_KEEP_FRAMES names a folder to keep the
// frame in (PPM).
#include <cctype>
#include <string>
#include <vector>

#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/widgets/GDialog.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "nixa/shape.h"
#include "tools/demo/guilayouts.h"
#include "tools/demo/menuart.h"

namespace {

// A root that fills the screen with one colour, so the box shows against it.
class Backdrop : public GUI {
public:
    Backdrop() : GUI(nullptr) { mBounds = GRect(0, 0, 640, 480); }
    const char* GetClassName() const override { return "Backdrop"; }
    void Draw(GDisplayDriver* driver) override {
        const GColor c(0xFF103010u);
        driver->DrawRect(driver->GetWidgetRect(), &c, 1);
    }
};

class MessageBoxGl : public FrontEndGl {
protected:
    MessageBoxGl() : FrontEndGl("qrz_msgbox_gl") {}
    // The demo GUI archive's files, loose (names in lower case).
    void WriteData() override {
        std::vector<VivMember> members;
        std::string error;
        ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
        for (const VivMember& m : members) {
            std::string path = m.name;
            for (char& c : path) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
            ASSERT_TRUE(mData.write(path, std::string(m.data.begin(), m.data.end()))) << path;
        }
    }
    // Pixels in a view rectangle that differ from a colour by more than the tolerance.
    int Ink(const std::vector<uint32_t>& pixels, const GRect& r, uint32_t ground, int tolerance) const {
        int count = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) count += !Near(At(pixels, x, y), ground, tolerance);
        return count;
    }
    friend class MessageBoxGl_AYesNoBoxIsDrawnCentredWithItsTitleTextAndButtons_Test;
};

// The drawn button face's colour at a fraction of its width and height.
uint32_t FaceTexel(const Bytes& art, const char* face, double u, double v) {
    const SHAPEHEADER* h = SHAPE_find(art.data(), face);
    EXPECT_NE(h, nullptr) << face;
    if (!h) return 0;
    const uint8_t* px = reinterpret_cast<const uint8_t*>(h) + 16;
    const uint8_t* p = px + (size_t(v * h->height) * size_t(h->width) + size_t(u * h->width)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

double Luma(uint32_t rgb) {
    return 0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF);
}

struct BoxFrame {
    MessageBoxGl* test;
    std::vector<uint32_t> pixels;
    GRect box, yes, no, title, text;
};
BoxFrame* gFrame = nullptr;

TEST_F(MessageBoxGl, AYesNoBoxIsDrawnCentredWithItsTitleTextAndButtons) {
    const int previous = MMsgBox::SetUnattended(1);
    GUI_SetClock(&drivertest::Clock::GetTick, &drivertest::Clock::GetRate);
    auto* root = new Backdrop;
    root->Begin();
    BoxFrame frame{this, {}, {}, {}, {}, {}, {}};
    gFrame = &frame;
    {
        MMsgBox box(GUIStr("Leave the race and go back to the menus?"), GUIStr("Pause"), 0x4042);
        ASSERT_NE(box.GetWidget(), nullptr);
        ASSERT_EQ(box.GetWidget()->GetParent(), nullptr) << "no interface runs";
        root->AddChild(box.GetWidget());
        testing::internal::CaptureStderr();
        const int result = box.DoModal([](GUI* w) {
            MessageBoxGl* t = gFrame->test;
            // An idle pass shows each button's look for its state.
            drivertest::Clock::Tick() += 10;
            GUI_DispatchMessages();
            t->driver->BeginFrame();
            t->driver->RenderTree(w->GetRoot());
            gFrame->pixels = t->Read();
            t->driver->EndFrame();
            gFrame->box = w->mScreenRect;
            gFrame->yes = w->FindChild("<B0>")->mScreenRect;
            gFrame->no = w->FindChild("<B1>")->mScreenRect;
            gFrame->title = w->FindChild("<TITLE>")->mScreenRect;
            gFrame->text = w->FindChild("<TEXT>")->mScreenRect;
        });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 3) << "No has the focus";
    }
    MMsgBox::SetUnattended(previous);
    GUI_DestroyWidget(root);
    GUI_SetClock(nullptr, nullptr);
    ASSERT_FALSE(frame.pixels.empty());
    Keep(frame.pixels, "msgbox_frame");

    // Centred on the screen, text between the title and the buttons.
    EXPECT_EQ(frame.box.x + frame.box.width / 2, 320);
    EXPECT_NEAR(frame.box.y + frame.box.height / 2, 240, 1);
    EXPECT_GT(frame.text.height, 0);
    EXPECT_GE(frame.text.y, frame.title.y + frame.title.height);
    EXPECT_GE(frame.yes.y, frame.text.y + frame.text.height);
    EXPECT_EQ(frame.yes.y, frame.no.y);

    const std::vector<uint32_t>& p = frame.pixels;
    EXPECT_TRUE(Near(At(p, frame.box.x - 4, frame.box.y + 10), 0x103010, 8)) << "backdrop beside the box";
    EXPECT_TRUE(Near(At(p, frame.box.x + 4, frame.box.y + 4), 0x283048, 24)) << "the box's fill";
    // Yes wears the face at rest, the focused No the focus face, which is lighter;
    // sampled left of the centred labels.
    const Bytes art = menuart::BuildMenuArtFile();
    ASSERT_FALSE(art.empty());
    const uint32_t yes = At(p, frame.yes.x + frame.yes.width / 8, frame.yes.y + frame.yes.height / 2);
    const uint32_t no = At(p, frame.no.x + frame.no.width / 8, frame.no.y + frame.no.height / 2);
    EXPECT_TRUE(Near(yes, FaceTexel(art, "BTUP", 0.125, 0.5), 24)) << std::hex << yes;
    EXPECT_TRUE(Near(no, FaceTexel(art, "BTFO", 0.125, 0.5), 24)) << std::hex << no;
    EXPECT_GT(Luma(no), Luma(yes) + 40) << std::hex << no << " " << yes;
    EXPECT_GT(Ink(p, frame.title, 0x283048, 40), 20) << "the title is drawn";
    EXPECT_GT(Ink(p, frame.text, 0x283048, 40), 100) << "the text is drawn";
}

}  // namespace
