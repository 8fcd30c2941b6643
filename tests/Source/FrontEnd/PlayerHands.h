// A player's hands on the toolkit's input devices: one script of steps for
// the keyboard, the mouse and the pad, one step a poll of the running screen
// or box (every poll steps the clock a tick). A click names the widget it
// lands on, found in the box or screen running when the click is played, so
// a test need not know where a box opens.
//
//   Hands* hands = Hands::Install();
//   hands->Click("<NEW>").Type("Ann").Key(GKEY_RETURN).Wait(3);
//   screen->RunModal();
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GDisplayDriver.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "tests/gui/ScriptedInput.h"

class Hands {
public:
    // The hands' three devices, added to the toolkit (which owns them).
    static Hands* Install() {
        auto* hands = new Hands;  // owned by its keyboard
        GUI_AddInputDevice(new KeyDevice(hands));
        GUI_AddInputDevice(new MouseDevice(hands));
        GUI_AddInputDevice(new PadDevice(hands));
        return hands;
    }

    // Down for one poll.
    Hands& Key(uint32_t key) { return Push({Step::kKey, key}); }
    // From within a Do: the key is the very next step.
    Hands& KeyNext(uint32_t key) {
        mSteps.push_front({Step::kKey, key});
        return *this;
    }
    Hands& Type(const char* text) {
        for (const char* p = text; *p; ++p) Push({Step::kChar, uint32_t(uint8_t(*p))});
        return *this;
    }
    Hands& Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t key : keys) Key(key).Wait();
        return *this;
    }
    // A pad button (the toolkit's numbers: 1 next, 2 back, 7 accept, 8 cancel).
    Hands& Button(uint32_t button) { return Push({Step::kPad, button}); }
    // The mouse moves onto the named widget of the running box or screen
    // (its centre), presses and lets go there.
    Hands& Click(const char* tag) {
        Push({Step::kMoveTo, 0, tag});
        Push({Step::kPress, 0, tag});
        return Push({Step::kRelease, 0, tag});
    }
    Hands& Wait(int polls = 1) {
        for (int i = 0; i < polls; ++i) Push({Step::kWait});
        return *this;
    }
    // The test's own look or change between two steps.
    Hands& Do(std::function<void()> fn) {
        Step step(Step::kCall);
        step.call = std::move(fn);
        return Push(step);
    }
    bool Done() const { return mSteps.empty(); }
    // Plays the script on a screen already made modal, pass by pass as its
    // run would, until the script is played or the screen ends; its exit code.
    int PlayOn(GUI* modal, int maxPasses = 600) {
        for (int i = 0; i < maxPasses && !Done() && modal->mExitCode == 0; ++i) {
            if (GManager* manager = GUI_GetManager()) manager->Dispatch();
            GUI_PollInputDevices(modal);
            GUI_Render(modal->GetRoot());
        }
        if (GManager* manager = GUI_GetManager()) manager->Dispatch();
        return modal->mExitCode;
    }
    // Names of the clicked widgets that were not there when clicked.
    std::vector<std::string> missed;
    // Set when something still ran after the script's end (it was ended with kRanOut).
    bool ranOut = false;
    static constexpr int kRanOut = 99;

private:
    struct Step {
        enum Op { kWait, kKey, kChar, kPad, kMoveTo, kPress, kRelease, kCall };
        Step(Op o, uint32_t v = 0, const char* t = "") : op(o), value(v), tag(t) {}
        Op op;
        uint32_t value;
        std::string tag;
        std::function<void()> call;
    };
    Hands& Push(Step step) {
        mSteps.push_back(std::move(step));
        return *this;
    }

    // The first widget of that name below w (depth first).
    static GUI* Find(GUI* w, const char* tag) {
        if (!w) return nullptr;
        for (uint32_t i = 0; i < w->GetChildCount(); ++i) {
            GUI* child = w->GetChildAt(int(i));
            if (!child) continue;
            if (child->GetName().EqualsText(tag)) return child;
            if (GUI* inner = Find(child, tag)) return inner;
        }
        return nullptr;
    }
    static int EndRun(GUI* widget, GParam, GParam) {
        widget->Exit(kRanOut);
        return 1;
    }

    // One poll's step; the keyboard, polled first, plays it. A script played
    // to its end with something still running ends it, so that a screen
    // that did not do what the script expected fails its test, not hangs.
    void Play() {
        mKey = 0, mChar = 0, mPad = 0;
        if (mSteps.empty()) {
            if (++mIdle > kGrace) {
                ranOut = true;
                GUI_ForEachModal(&EndRun, 0, 0);
            }
            return;
        }
        mIdle = 0;
        Step step = std::move(mSteps.front());
        mSteps.pop_front();
        switch (step.op) {
        case Step::kKey: mKey = step.value; break;
        case Step::kChar: mChar = int(step.value); break;
        case Step::kPad: mPad = step.value; break;
        case Step::kMoveTo:
        case Step::kPress:
        case Step::kRelease: {
            GUI* target = Find(GUI_GetModalWidget(), step.tag.c_str());
            if (!target) {
                if (step.op == Step::kMoveTo) missed.push_back(step.tag);
                mDown = false;
                break;
            }
            const GPoint at = target->ClientToScreen(GPoint(target->mBounds.width / 2, target->mBounds.height / 2));
            mX = at.x;
            mY = at.y;
            mDown = step.op == Step::kPress;
            break;
        }
        case Step::kCall: step.call(); break;
        case Step::kWait: break;
        }
    }

    class KeyDevice : public GKeyboardDevice {
    public:
        explicit KeyDevice(Hands* hands) : GKeyboardDevice(0), mHands(hands) {}
        ~KeyDevice() override { delete mHands; }
        int Read() override {
            ManualClock::Advance(1);
            mHands->Play();
            for (uint32_t code = 0; code < 256; ++code) SetKey(code, code == mHands->mKey);
            if (mHands->mChar) SetChar(mHands->mChar);
            return 1;
        }

    private:
        Hands* mHands;
    };
    class MouseDevice : public GMouseDevice {
    public:
        explicit MouseDevice(Hands* hands) : mHands(hands) {}
        int Read() override {
            SetMovement(mHands->mX, mHands->mY, GMOUSE_WHEELREST);
            SetButton(0, mHands->mDown);
            return 1;
        }
        void ResetWheel() override {}

    private:
        Hands* mHands;
    };
    class PadDevice : public GPadDevice {
    public:
        explicit PadDevice(Hands* hands) : GPadDevice(0), mHands(hands) {}
        int Read() override {
            for (uint32_t b = 1; b <= 16; ++b) SetButton(b, b == mHands->mPad);
            return 1;
        }

    private:
        Hands* mHands;
    };

    static constexpr int kGrace = 60;
    std::deque<Step> mSteps;
    int mIdle = 0;
    uint32_t mKey = 0;
    int mChar = 0;
    uint32_t mPad = 0;
    int mX = 0, mY = 0;
    bool mDown = false;
};
