// Message boxes without anyone to answer them: the default button, or the
// answer the caller names for that case; a hook answers while installed. Boxes
// shown by a process of their own: the answer it gives, and a quit request
// closing a box nobody answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/interrupt.h"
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

// ---- Boxes shown by a process of their own ---------------------------------------------------

namespace {
// A helper program in place of the real box, a quit request cleared, and the
// quit signals' handlers kept.
class BoxInAHelper : public ::testing::Test {
protected:
    void SetUp() override {
        sigaction(SIGINT, nullptr, &mInt);
        sigaction(SIGTERM, nullptr, &mTerm);
        INTERRUPT_clear();
        MSGBOX_sethook(nullptr);
        mDir = testing::TempDir() + "qrz_msgbox_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0700);
    }
    void TearDown() override {
        MSGBOX_sethelper(nullptr);
        sigaction(SIGINT, &mInt, nullptr);
        sigaction(SIGTERM, &mTerm, nullptr);
        INTERRUPT_clear();
        for (const char* f : {"/request", "/ready", "/sleeper"}) unlink((mDir + f).c_str());
        rmdir(mDir.c_str());
    }
    // Runs `script` with /bin/sh as the box (in the test's own folder).
    void helper(const std::string& script) {
        mScript = "cd '" + mDir + "' && " + script;
        const char* argv[] = {"/bin/sh", "-c", mScript.c_str(), nullptr};
        MSGBOX_sethelper(argv);
    }
    std::string read(const char* name) const {
        std::ifstream in(mDir + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const char* name) const { return access((mDir + name).c_str(), F_OK) == 0; }

    struct sigaction mInt{}, mTerm{};
    std::string mDir, mScript;
};

// Gone, or ended and waiting to be reaped by whoever adopted it.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
// A killed process ends a moment after the kill: allow it a generous while.
bool processEnded(pid_t pid) {
    for (int i = 0; i < 1000 && !processGone(pid); ++i) usleep(10000);
    return processGone(pid);
}
}  // namespace

TEST_F(BoxInAHelper, TheHelperGetsTheRequestAndOnlyAButtonOfTheBoxIsAnAnswer) {
    helper("cat > request; echo 7");
    EXPECT_TRUE(MSGBOX_interactive()) << "a named helper shows boxes without a display";
    EXPECT_EQ(MSGBOX_show("Really quit?", "Tarvex", MB_YESNO | MB_ICONQUESTION, IDYES), IDNO);
    const std::string request = read("/request");
    ASSERT_EQ(request.size(), 12u + 6u + 12u);
    uint32_t head[3];
    std::memcpy(head, request.data(), sizeof head);
    EXPECT_EQ(head[0], uint32_t(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(head[1], 6u);
    EXPECT_EQ(head[2], 12u);
    EXPECT_EQ(request.substr(12), "TarvexReally quit?");

    // Anything else is no answer: the box reports on stderr and answers as
    // it would unattended.
    struct Case {
        const char* script;
        const char* what;
    } cases[] = {
        {"cat >/dev/null; echo 2", "Cancel is not a button of this box"},
        {"cat >/dev/null; echo yes", "not a number"},
        {"cat >/dev/null; exit 1", "no answer"},
        {"exec 0<&-; echo 6", "the request not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        helper(c.script);
        testing::internal::CaptureStderr();
        EXPECT_EQ(MSGBOX_show("t", "c", MB_ABORTRETRYIGNORE, IDIGNORE), IDIGNORE);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[c] t"), std::string::npos);
    }
}

TEST_F(BoxInAHelper, AQuitRequestClosesAnOpenBoxWithItsCancelAnswer) {
    struct Case {
        uint32_t style;
        int unattended, answer;
    } cases[] = {
        {MB_OKCANCEL, IDOK, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDYES, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, IDIGNORE, IDIGNORE},  // no Cancel: the answer that carries on
        {MB_OK, IDOK, IDOK},
    };
    for (int sig : {SIGTERM, SIGINT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(sig) + " style " + std::to_string(c.style));
            INTERRUPT_clear();
            INTERRUPT_install();
            unlink((mDir + "/ready").c_str());
            // The box never answers; it shows with a process of its own
            // beside it, as SDL's box may.
            helper("cat >/dev/null; sleep 600 & echo $! > sleeper; : > ready; wait");
            std::thread quit([&] {
                while (!exists("/ready")) usleep(10000);
                kill(getpid(), sig);
            });
            testing::internal::CaptureStderr();
            const int answer = MSGBOX_show("Overwrite?", "Save", c.style, c.unattended);
            const std::string err = testing::internal::GetCapturedStderr();
            quit.join();
            EXPECT_EQ(answer, c.answer);
            EXPECT_NE(err.find("quit requested"), std::string::npos);
            EXPECT_NE(err.find("[Save] Overwrite?"), std::string::npos) << "the text is not lost";
            EXPECT_TRUE(processEnded(MSGBOX_lasthelper())) << "the box is closed";
            const pid_t sleeper = pid_t(atol(read("/sleeper").c_str()));
            ASSERT_GT(sleeper, 0);
            EXPECT_TRUE(processEnded(sleeper)) << "with everything of its group";
        }
    }
}

TEST_F(BoxInAHelper, AfterAQuitRequestNoBoxIsShown) {
    helper("cat >/dev/null; : > ready; echo 1");
    INTERRUPT_install();
    testing::internal::CaptureStderr();
    raise(SIGTERM);
    EXPECT_EQ(MSGBOX_show("Retry?", "Disk", MB_RETRYCANCEL, IDRETRY), IDCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Disk] Retry?"), std::string::npos);
    EXPECT_FALSE(exists("/ready"));
}
