// Message boxes without anyone to answer them: the default button, or the
// answer the caller names for that case; a hook answers while installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/msgbox.h"

namespace {
// Unattended: no display for the duration of a test.
class UnattendedBox : public ::testing::Test {
protected:
    void SetUp() override {
        const char* v = getenv("SDL_VIDEODRIVER");
        mHad = v != nullptr;
        if (v) mDriver = v;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        MSGBOX_sethook(nullptr);
    }
    void TearDown() override {
        if (mHad) setenv("SDL_VIDEODRIVER", mDriver.c_str(), 1);
        else unsetenv("SDL_VIDEODRIVER");
        MSGBOX_sethook(nullptr);
    }
    bool mHad = false;
    std::string mDriver;
};

uint32_t gHookStyle = 0;
int answerRetry(const char*, const char*, uint32_t style) {
    gHookStyle = style;
    return IDRETRY;
}
}  // namespace

TEST(MsgBoxDefault, IsTheFirstButtonUnlessTheStyleNamesAnother) {
    struct Case {
        uint32_t style;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
    };
    for (const Case& c : cases) EXPECT_EQ(MSGBOX_defaultanswer(c.style), c.answer) << std::hex << c.style;
}

TEST_F(UnattendedBox, AnswersWithTheDefaultButtonAndReportsOnStderr) {
    EXPECT_FALSE(MSGBOX_interactive());
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA("Overwrite?", "Save", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxW(u"Gone", u"Tarvex", MB_OK), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Save] Overwrite?"), std::string::npos);
    EXPECT_NE(err.find("[Tarvex] Gone"), std::string::npos);
}

TEST_F(UnattendedBox, ACallerMayNameTheAnswerThatCarriesOn) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MSGBOX_show("broken", "Assert", MB_ABORTRETRYIGNORE | MB_ICONERROR, IDIGNORE), IDIGNORE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Assert] broken"), std::string::npos);
}

TEST_F(UnattendedBox, AnInstalledHookAnswersInstead) {
    MSGBOX_sethook(answerRetry);
    EXPECT_EQ(MSGBOX_show("t", "c", MB_ABORTRETRYIGNORE | MB_TASKMODAL, IDIGNORE), IDRETRY);
    EXPECT_EQ(gHookStyle, uint32_t(MB_ABORTRETRYIGNORE | MB_TASKMODAL));
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, MB_OK), IDRETRY);
}
