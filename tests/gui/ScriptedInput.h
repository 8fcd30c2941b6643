// Scripted input for toolkit tests: a keyboard and a mouse that play back a
// script, one step per poll, and a clock the test steps by hand.
//
//   auto* keys = new ScriptedKeyboard;
//   keys->Press(GKEY_TAB).Wait().Release(GKEY_TAB);   // down for one poll
//   auto* mouse = new ScriptedMouse;
//   mouse->MoveTo(100, 50).Wait().Click(0);
//   GUI_AddInputDevice(keys);  // the device list owns them from here
//
// Commands up to the next Wait apply at the next poll; Wait(n) lets n polls
// pass with the state unchanged. Keys and buttons stay down until released.
// Characters and wheel turns last for the one poll in which they apply.
#pragma once
#include <cstdint>
#include <deque>

#include "gui/GInputDevice.h"
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"

// A tick clock for the toolkit that only the test moves.
struct ManualClock {
    static uint32_t& Tick() {
        static uint32_t tick = 1000;
        return tick;
    }
    static uint32_t& Rate() {
        static uint32_t rate = 120;
        return rate;
    }
    static uint32_t GetTick() { return Tick(); }
    static uint32_t GetRate() { return Rate(); }
    static void Install(uint32_t start = 1000, uint32_t rate = 120) {
        Tick() = start;
        Rate() = rate;
        GUI_SetClock(&GetTick, &GetRate);
    }
    static void Uninstall() { GUI_SetClock(nullptr, nullptr); }
    static void Advance(uint32_t ticks) { Tick() += ticks; }
};

namespace scripted_detail {

enum class Op { Wait, KeyDown, KeyUp, Char, WideChar, MoveTo, ButtonDown, ButtonUp, Wheel, FailRead };

struct Step {
    Op op;
    int a;
    int b;
};

// Shared script handling: Advance() applies the commands of one poll.
class Script {
public:
    void Push(Op op, int a = 0, int b = 0) { mSteps.push_back(Step{op, a, b}); }
    void PushWait(int polls) {
        for (int i = 0; i < polls; ++i) Push(Op::Wait);
    }
    bool Done() const { return mSteps.empty(); }
    size_t Pending() const { return mSteps.size(); }

    // Pops the commands up to and including the next Wait, handing each to fn.
    // Returns false when the poll's read is to fail.
    template <class Fn>
    bool Advance(Fn fn) {
        bool ok = true;
        while (!mSteps.empty()) {
            const Step step = mSteps.front();
            mSteps.pop_front();
            if (step.op == Op::Wait) break;
            if (step.op == Op::FailRead)
                ok = false;
            else
                fn(step);
        }
        return ok;
    }

private:
    std::deque<Step> mSteps;
};

}  // namespace scripted_detail

class ScriptedKeyboard : public GKeyboardDevice {
public:
    explicit ScriptedKeyboard(uint32_t deviceIndex = 0) : GKeyboardDevice(deviceIndex) {}

    ScriptedKeyboard& Press(uint32_t code) {
        mScript.Push(scripted_detail::Op::KeyDown, int(code & 0xFF));
        return *this;
    }
    ScriptedKeyboard& Release(uint32_t code) {
        mScript.Push(scripted_detail::Op::KeyUp, int(code & 0xFF));
        return *this;
    }
    // Down for one poll, up at the next.
    ScriptedKeyboard& Tap(uint32_t code) { return Press(code).Wait().Release(code); }
    ScriptedKeyboard& Char(int ch) {
        mScript.Push(scripted_detail::Op::Char, ch);
        return *this;
    }
    ScriptedKeyboard& WideChar(int ch) {
        mScript.Push(scripted_detail::Op::WideChar, ch);
        return *this;
    }
    // The read of that poll fails (Read returns 0).
    ScriptedKeyboard& FailRead() {
        mScript.Push(scripted_detail::Op::FailRead);
        return *this;
    }
    ScriptedKeyboard& Wait(int polls = 1) {
        mScript.PushWait(polls);
        return *this;
    }
    bool Done() const { return mScript.Done(); }

    int Read() override {
        ++mReads;
        const bool ok = mScript.Advance([this](const scripted_detail::Step& s) {
            switch (s.op) {
                case scripted_detail::Op::KeyDown: mHeld[s.a] = true; break;
                case scripted_detail::Op::KeyUp: mHeld[s.a] = false; break;
                case scripted_detail::Op::Char: SetChar(s.a); break;
                case scripted_detail::Op::WideChar: SetWideChar(s.a); break;
                default: break;
            }
        });
        if (!ok) return 0;
        for (int code = 0; code < 256; ++code)
            if (mHeld[code]) SetKey(uint32_t(code), 1);
        return 1;
    }

    int mReads = 0;

private:
    scripted_detail::Script mScript;
    bool mHeld[256] = {};
};

class ScriptedMouse : public GMouseDevice {
public:
    ScriptedMouse() = default;

    // Screen coordinates.
    ScriptedMouse& MoveTo(int x, int y) {
        mScript.Push(scripted_detail::Op::MoveTo, x, y);
        return *this;
    }
    ScriptedMouse& Press(uint32_t button) {
        mScript.Push(scripted_detail::Op::ButtonDown, int(button));
        return *this;
    }
    ScriptedMouse& Release(uint32_t button) {
        mScript.Push(scripted_detail::Op::ButtonUp, int(button));
        return *this;
    }
    ScriptedMouse& Click(uint32_t button) { return Press(button).Wait().Release(button); }
    // The wheel stands `delta` away from rest (negative: turned down) until
    // the toolkit resets it.
    ScriptedMouse& Wheel(int delta) {
        mScript.Push(scripted_detail::Op::Wheel, delta);
        return *this;
    }
    ScriptedMouse& FailRead() {
        mScript.Push(scripted_detail::Op::FailRead);
        return *this;
    }
    ScriptedMouse& Wait(int polls = 1) {
        mScript.PushWait(polls);
        return *this;
    }
    bool Done() const { return mScript.Done(); }

    int Read() override {
        ++mReads;
        const bool ok = mScript.Advance([this](const scripted_detail::Step& s) {
            switch (s.op) {
                case scripted_detail::Op::MoveTo:
                    mPosX = s.a;
                    mPosY = s.b;
                    break;
                case scripted_detail::Op::ButtonDown: mDown[s.a & 3] = true; break;
                case scripted_detail::Op::ButtonUp: mDown[s.a & 3] = false; break;
                case scripted_detail::Op::Wheel: mWheelPos = GMOUSE_WHEELREST + s.a; break;
                default: break;
            }
        });
        if (!ok) return 0;
        SetMovement(mPosX, mPosY, mWheelPos);
        for (uint32_t b = 0; b < 4; ++b) SetButton(b, mDown[b] ? 1 : 0);
        return 1;
    }

    void ResetWheel() override {
        mWheelPos = GMOUSE_WHEELREST;
        ++mWheelResets;
    }

    int mReads = 0;
    int mWheelResets = 0;

private:
    scripted_detail::Script mScript;
    int mPosX = 0;
    int mPosY = 0;
    int mWheelPos = GMOUSE_WHEELREST;
    bool mDown[4] = {};
};
