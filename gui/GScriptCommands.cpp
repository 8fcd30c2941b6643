// The 39 script commands. Each acts on the script's target widget, looked up
// by id every time it runs; a missing target or a missing argument makes a
// command do nothing and let the script go on.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GMemBlock.h"
#include "gui/GResource.h"
#include "gui/GScript.h"
#include "gui/GToolkit.h"

namespace {

// Carries out the script commands and keeps the linked list in which Parse finds them by name. A
// typical handler wraps its statement in Args, looks up the target, converts the argument text and
// changes the widget directly or by an event. Returning kDone lets Run step to the next statement;
// kYield holds the index, because a timed command is not finished, the handler has set the index
// itself or the script has stopped. Commands that change a value over time keep their count in the
// statement's mProgress and share Timed. Commands that jump back ask NoteJump first.
GScriptCommandEntry* gCommands = nullptr;

constexpr int kDone = 1;
constexpr int kYield = 0;

// Script text is narrow; anything else reads as '?'.
std::string Narrow(const GUIStr& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const int c = s.GetAt(i);
        out.push_back(c > 0 && c < 256 ? char(c) : '?');
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Leading blanks and sign, then decimal digits up to the first other
// character; no digits gives 0. Clamped to the 32-bit range.
bool ParseInt(const GUIStr& text, int32_t* out) {
    const std::string s = Narrow(text);
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        // Digits stop counting once the value reaches 2^32, which keeps it far inside 64 bits:
        // 99999999999 stays at 9999999999 after ten digits and is then clamped to 2147483647.
        if (value < (int64_t(1) << 32)) value = value * 10 + (s[i] - '0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *out = digits ? int32_t(value) : 0;
    return digits;
}

int32_t ToInt(const GUIStr& text) {
    int32_t v = 0;
    ParseInt(text, &v);
    return v;
}

// Decimal fraction (blanks, sign, digits, point, digits, exponent); false and
// 0 when no number starts the text. Never infinite or NaN.
bool ParseFloat(const GUIStr& text, float* out) {
    // The extent of the number is found by hand and strtod sees only that piece, so inf, nan and
    // hex numbers are not taken: 0x10 reads as 0.
    const std::string s = Narrow(text);
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    *out = 0.0f;
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            i = j;
        }
    }
    const double v = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    // Text such as 1e999 overflows to infinity and is held at 3.0e38, which still fits a float.
    if (!std::isfinite(v)) *out = v > 0 ? 3.0e38f : -3.0e38f;
    else if (v > 3.0e38) *out = 3.0e38f;
    else if (v < -3.0e38) *out = -3.0e38f;
    else *out = float(v);
    return true;
}

float ToFloat(const GUIStr& text) {
    float v = 0.0f;
    ParseFloat(text, &v);
    return v;
}

// As "%x": blanks, an optional sign and "0x", at least one hex digit.
bool ParseHex(const GUIStr& text, uint32_t* out) {
    // Leaves out as it was when there is no digit; Fade counts on that for its default colours.
    const std::string s = Narrow(text);
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        i += 2;
    uint32_t value = 0;
    bool digits = false;
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        digits = true;
        const char c = s[i];
        const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        // Extra digits push the first ones out: of 112345678 the last eight remain, 0x12345678.
        value = (value << 4) | d;
    }
    if (!digits) return false;
    *out = negative ? uint32_t(0) - value : value;
    return true;
}

// Float to 16.16, truncated, held inside the 32-bit range.
GParam ToFixed(float value) {
    // 1.5 becomes 98304. Going through uint32_t keeps a negative value in the low 32 bits, so -0.5
    // is passed as 0xFFFF8000, to be read back as a signed 32-bit number.
    const double v = double(value) * 65536.0;
    int32_t fixed = 0;
    if (v >= 2147483647.0) fixed = INT32_MAX;
    else if (v <= -2147483648.0) fixed = INT32_MIN;
    else fixed = int32_t(v);
    return GParam(uint32_t(fixed));
}

GUI* Target(const GScript* script) { return GUI_GetWidget(script->mTarget); }

// Reads the arguments of one statement. Indexing resolves variables anew and returns a copy; Raw
// gives the text as written, for names and operators that must not be replaced by a value. Both
// give an empty string for a missing argument, which is what Have tests.
struct Args {
    Args(GScript* s, GScriptCommand* c) : script(s), command(c) {}
    GUIStr operator[](uint32_t i) const { return command->GetArg(i, script); }
    GUIStr Raw(uint32_t i) const { return command->GetArg(i, nullptr); }
    // All of the first n present.
    bool Have(uint32_t n) const {
        for (uint32_t i = 0; i < n; ++i)
            if ((*this)[i].IsEmpty()) return false;
        return true;
    }
    GScript* script;
    GScriptCommand* command;
};

// One step of a timed command of D ticks: the counter grows by the elapsed
// ticks up to D; t is its share of D. True (counter reset) when D is reached.
bool Advance(GScriptCommand* c, int32_t elapsed, int32_t ticks, float* t) {
    // The count may have been left by a longer duration, since a duration held in a variable can
    // change between steps; starting over keeps it between 0 and ticks.
    if (c->mProgress < 0 || c->mProgress > ticks) c->mProgress = 0;
    const int32_t left = ticks - c->mProgress;
    // Capping the growth at what is left avoids overflow. With 10 ticks and steps of 4 the shares
    // are 0.4 and 0.8; the third step adds only 2 and ends at 1.
    const int32_t add = elapsed < 0 ? 0 : (elapsed < left ? elapsed : left);
    c->mProgress += add;
    if (c->mProgress >= ticks) {
        c->mProgress = 0;
        *t = 1.0f;
        return true;
    }
    *t = float(c->mProgress) / float(ticks);
    return false;
}

int32_t Ticks(const GUIStr& seconds) { return GUI_SecondsToTicks(ToFloat(seconds)); }

// Worked out wide: the ends may be anywhere in the int range (the difference
// of two ints needs 33 bits); the result, rounded half to even, is held in it.
int Lerp(int from, int to, float t) {
    const double v = std::nearbyint(double(from) + double(int64_t(to) - int64_t(from)) * double(t));
    return v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : int(v));
}

// Applies start..end at t for a timed command of the given duration text.
template <class Apply>
int Timed(GScriptCommand* c, int32_t elapsed, const GUIStr& seconds, Apply apply) {
    const int32_t ticks = Ticks(seconds);
    // Zero and negative durations go to the end state in one step.
    if (ticks < 1) {
        c->mProgress = 0;
        apply(1.0f);
        return kDone;
    }
    float t = 0.0f;
    const bool done = Advance(c, elapsed, ticks, &t);
    // The count is settled before this call and c is not used after it, because apply can send an
    // event that destroys the script and its statements.
    apply(t);
    return done ? kDone : kYield;
}

// ---------------------------------------------------------------- commands

int CmdSetHook(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(2)) return kDone;
    const std::string event = Narrow(a[0]);
    const std::string handler = Narrow(a[1]);
    const uint32_t eventCrc = GCrc::FromString(event.c_str());
    const uint32_t handlerCrc = GCrc::FromString(handler.c_str());
    // Both names are compared by hash. The same pair may be listed for several classes, so the
    // first entry whose class fits the target is taken, and only that one is added.
    for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext) {
        if (e->mEventCrc != eventCrc || e->mHandlerCrc != handlerCrc) continue;
        if (!target->IsKindOfClass(e->mClass)) continue;
        target->AddHook(e->mEvent, e->mFunction);
        break;
    }
    return kDone;
}

int CmdSetText(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->SetText(a[0]);
    return kDone;
}

int CmdSetUserData(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->mUserData = uint32_t(ToInt(a[0]));
    return kDone;
}

int CmdSetColor(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    uint32_t color = 0;
    if (target && a.Have(1) && ParseHex(a[0], &color)) target->mColor = color;
    return kDone;
}

int CmdFade(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(3)) return kDone;
    uint32_t from = target->mColor;
    uint32_t to = target->mColor;
    ParseHex(a[0], &from);
    ParseHex(a[1], &to);
    // Equal colours finish at once and do not wait out the duration.
    if (from == to) {
        c->mProgress = 0;
        target->mColor = to;
        return kDone;
    }
    return Timed(c, elapsed, a[2], [&](float t) {
        uint32_t color = 0;
        // Each of the four bytes is blended by itself, so none carries into its neighbour: 100 to
        // 200 at t 0.25 gives 125.
        for (int shift = 0; shift < 32; shift += 8) {
            const int f = int((from >> shift) & 0xFF);
            const int g = int((to >> shift) & 0xFF);
            int v = GUI_RoundToInt(float(f) * (1.0f - t) + float(g) * t);
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            color |= uint32_t(v) << shift;
        }
        target->mColor = t >= 1.0f ? to : color;
    });
}

int CmdCreate(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(3)) return kDone;
    const GUIStr instance = a[1];
    const std::string name = Narrow(instance);
    // An existing child of that name is kept, so a script that loops or restarts does not add a
    // second one.
    if (target->FindChild(name.c_str())) return kDone;
    GUI_CreateWidget(a[0], instance, a[2], target);
    return kDone;
}

int CmdSetInstanceName(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(1)) return kDone;
    const std::string name = Narrow(a[0]);
    if (!target->FindSibling(name.c_str())) target->SetName(a[0]);
    return kDone;
}

int CmdSetPos(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(2)) return kDone;
    target->mBounds.x = ToInt(a[0]);
    target->mBounds.y = ToInt(a[1]);
    return kDone;
}

int CmdSetSize(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(2)) return kDone;
    const int32_t w = ToInt(a[0]);
    const int32_t h = ToInt(a[1]);
    if (w >= 0 && h >= 0) {
        target->mBounds.width = w;
        target->mBounds.height = h;
    }
    return kDone;
}

int CmdMove(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(5)) return kDone;
    // The arguments are resolved again in each step, so a variable changed on the way changes the
    // path. From 0 to 100 at t 0.4, x is 40.
    const int x0 = ToInt(a[0]), y0 = ToInt(a[1]), x1 = ToInt(a[2]), y1 = ToInt(a[3]);
    return Timed(c, elapsed, a[4], [&](float t) {
        target->mBounds.x = Lerp(x0, x1, t);
        target->mBounds.y = Lerp(y0, y1, t);
    });
}

int CmdGrow(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(5)) return kDone;
    const int w0 = ToInt(a[0]), h0 = ToInt(a[1]), w1 = ToInt(a[2]), h1 = ToInt(a[3]);
    return Timed(c, elapsed, a[4], [&](float t) {
        target->mBounds.width = Lerp(w0, w1, t);
        target->mBounds.height = Lerp(h0, h1, t);
    });
}

int CmdMoveGrow(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(9)) return kDone;
    // The first four numbers are the start rectangle and the next four the end one in the same
    // order, so v[i] runs to v[i + 4]; a[8] is the duration.
    int v[8];
    for (uint32_t i = 0; i < 8; ++i) v[i] = ToInt(a[i]);
    return Timed(c, elapsed, a[8], [&](float t) {
        target->mBounds = GRect(Lerp(v[0], v[4], t), Lerp(v[1], v[5], t), Lerp(v[2], v[6], t), Lerp(v[3], v[7], t));
    });
}

int CmdSetWidth(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(1)) return kDone;
    const int32_t w = ToInt(a[0]);
    if (w >= 0 && target->mBounds.height >= 0) target->mBounds.width = w;
    return kDone;
}

int CmdSetHeight(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(1)) return kDone;
    const int32_t h = ToInt(a[0]);
    if (h >= 0 && target->mBounds.width >= 0) target->mBounds.height = h;
    return kDone;
}

int CmdSetLeft(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->mBounds.x = ToInt(a[0]);
    return kDone;
}

int CmdSetTop(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->mBounds.y = ToInt(a[0]);
    return kDone;
}

int CmdSetImage(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(1) || !GUI_GetDisplayDriver()) return kDone;
    const GUIStr group = a[0];
    const GUIStr name = a[1];
    if (!name.IsEmpty()) {
        GShape shape;
        // The shape is a local and only its address goes out, so the receiver must take what it
        // needs before SendEvent returns. SetImage(icons, ok) loads "[icons] ok".
        shape.Load("[" + group + "] " + name);
        target->SendEvent(IEVENT_SETBITMAP, reinterpret_cast<GParam>(&shape), 0);
    } else {
        GAnim anim;
        anim.Load(group, 0);
        target->SendEvent(IEVENT_SETANIM, reinterpret_cast<GParam>(&anim), 0);
    }
    return kDone;
}

int CmdSetFPS(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->SendEvent(IEVENT_SETFPS, ToFixed(ToFloat(a[0])), 0);
    return kDone;
}

int CmdSetTransform(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (target && a.Have(1)) target->SendEvent(IEVENT_SETTRANSFORM, ToFixed(ToFloat(a[0])), 2);
    return kDone;
}

int CmdTransform(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(3)) return kDone;
    const float from = ToFloat(a[0]);
    const float to = ToFloat(a[1]);
    const uint32_t id = target->mId;
    // Sends the value for t, and the end value itself once t reaches 1. The id is looked up again
    // so that the event does not go to a destroyed target.
    auto send = [&](float t) {
        if (GUI_GetWidget(id) != target) return;
        const float v = t >= 1.0f ? to : from * (1.0f - t) + to * t;
        target->SendEvent(IEVENT_SETTRANSFORM, ToFixed(v), 2);
    };
    if (from == to) {
        c->mProgress = 0;
        send(1.0f);
        return kDone;
    }
    return Timed(c, elapsed, a[2], send);
}

int CmdHide(GScript* s, GScriptCommand*, int32_t) {
    if (GUI* target = Target(s)) target->Show(0);
    return kDone;
}

int CmdShow(GScript* s, GScriptCommand*, int32_t) {
    if (GUI* target = Target(s)) target->Show(1);
    return kDone;
}

int CmdEnable(GScript* s, GScriptCommand*, int32_t) {
    if (GUI* target = Target(s)) target->Enable(1);
    return kDone;
}

int CmdDisable(GScript* s, GScriptCommand*, int32_t) {
    if (GUI* target = Target(s)) target->Enable(0);
    return kDone;
}

int CmdFocus(GScript* s, GScriptCommand*, int32_t) {
    if (GUI* target = Target(s)) target->SetFocus();
    return kDone;
}

int CmdSetMaxChar(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUI* target = Target(s);
    if (!target || !a.Have(1)) return kDone;
    const int32_t count = ToInt(a[0]);
    if (count >= 0) target->SendEvent(EEVENT_SETMAXCHAR, GParam(uint32_t(count)), 0);
    return kDone;
}

int CmdTargetSibling(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    if (!a.Have(1)) return kDone;
    const std::string name = Narrow(a[0]);
    // Searches beside the script and not beside its present target, so an earlier redirection does
    // not change the result.
    GUI* sibling = s->FindSibling(name.c_str());
    if (!sibling) {
        s->Fail("no sibling has the name TargetSibling asks for");
        return kYield;
    }
    s->mTarget = sibling->mId;
    return kDone;
}

int CmdTargetParent(GScript* s, GScriptCommand*, int32_t) {
    GUI* parent = s->GetParent();
    if (!parent) {
        s->Fail("TargetParent in a script without a parent");
        return kYield;
    }
    // Undoes TargetSibling. Start and Restart do not touch mTarget, so a redirection lasts until a
    // command or SCREVENT_TARGET changes it.
    s->mTarget = parent->mId;
    return kDone;
}

int CmdTriggerScript(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    if (!a.Have(1)) return kDone;
    GScript* other = GScript::FindByUID(a[0]);
    if (!other) return kDone;
    if (other == s && !s->NoteJump(0)) return kYield;
    // The other script's first step runs inside this call, and one that was already running is
    // rewound. Its mBusy keeps two scripts that trigger each other from nesting without end.
    other->Start(0);
    return kDone;
}

// Character-code order, narrow characters as signed bytes.
int CompareText(const GUIStr& x, const GUIStr& y) {
    // This is text order, not number order: 10 comes before 9 because 1 is less than 9. When one
    // text begins the other, the shorter is less.
    const int n = x.GetLength() < y.GetLength() ? x.GetLength() : y.GetLength();
    for (int i = 0; i < n; ++i) {
        const int p = x.GetAt(i);
        const int q = y.GetAt(i);
        if (p != q) return p < q ? -1 : 1;
    }
    return x.GetLength() == y.GetLength() ? 0 : (x.GetLength() < y.GetLength() ? -1 : 1);
}

int CmdIf(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    GUIStr left = a[0];
    GUIStr op = a.Raw(1);
    GUIStr right = a[2];
    // A missing part counts as true, as does an unknown operator below: the script goes on with
    // the next statement.
    if (left.IsEmpty() || op.IsEmpty() || right.IsEmpty()) return kDone;
    op.TrimLeftChar(' ');
    op.TrimRightChar(' ');
    left.TrimLeftChar(' ');
    right.TrimRightChar(' ');
    const int order = CompareText(left, right);
    bool condition = true;
    if (op.EqualsText("=")) condition = order == 0;
    else if (op.EqualsText("!=")) condition = order != 0;
    else if (op.EqualsText(">=")) condition = order >= 0;
    else if (op.EqualsText(">")) condition = order > 0;
    else if (op.EqualsText("<=")) condition = order <= 0;
    else if (op.EqualsText("<")) condition = order < 0;
    // Run adds one more, so a false condition skips two statements: from 4 the index goes to 6 and
    // then 7, while a true one goes on with 5.
    if (!condition) s->mCurrent += 2;
    return kDone;
}

int CmdEndScript(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    if (!a.Have(1)) return kDone;
    GScript* other = GScript::FindByUID(a[0]);
    if (other && other != s) other->Stop();
    return kDone;
}

int CmdGoto(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    if (!a.Have(1)) return kDone;
    int32_t index = 0;
    if (!ParseInt(a[0], &index) || index < 0) {
        // A label or a negative number names no statement: not a jump back
        // to the first one.
        s->Fail("Goto names no statement index");
        return kYield;
    }
    if (uint32_t(index) <= s->mCurrent && !s->NoteJump(uint32_t(index))) return kYield;
    // Yielding keeps Run from adding one to the new index; the named statement, counted from 0,
    // runs in the next step. An index past the end finishes the script.
    s->mCurrent = uint32_t(index);
    return kYield;
}

int CmdEnd(GScript* s, GScriptCommand*, int32_t) {
    // Yielding after Stop leaves the index here, so the script ends as stopped and IsFinished
    // stays 0.
    s->Stop();
    return kYield;
}

int CmdWait(GScript* s, GScriptCommand* c, int32_t elapsed) {
    const Args a(s, c);
    if (!Target(s) || !a.Have(1)) return kDone;
    float seconds = 0.0f;
    if (!ParseFloat(a[0], &seconds)) return kDone;
    const int32_t ticks = GUI_SecondsToTicks(seconds);
    // Added in 64 bits and clamped, so a long wait cannot overflow the count. For a wait of 10
    // ticks and steps of 4 the count runs 4, 8, 12, and the third step goes on.
    const int64_t counter = int64_t(c->mProgress) + (elapsed > 0 ? elapsed : 0);
    c->mProgress = counter > INT32_MAX ? INT32_MAX : int32_t(counter);
    if (c->mProgress < ticks) return kYield;
    c->mProgress = 0;
    return kDone;
}

int CmdRestart(GScript* s, GScriptCommand*, int32_t) {
    // Unlike Start, this leaves the first statement to the next step and keeps a modal run and its
    // jump count going. Variables and target keep their values.
    if (!s->NoteJump(0)) return kYield;
    s->mCurrent = 0;
    s->mRunState = GSCRIPT_RUNNING;
    s->mIdleStamp = 0;
    return kYield;
}

int CmdSet(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    // The name is raw: if a holds 1, Set(a, 5) must change a, and resolving the name would set a
    // variable called 1.
    const GUIStr name = a.Raw(0);
    const GUIStr value = a[1];
    // An unset name resolves to its own text, so Set(a, a) with no such variable gives a value
    // equal to the name and is ignored. An empty value is refused because SetVar would delete the
    // variable.
    if (!name.IsEmpty() && !value.IsEmpty() && value != name) s->SetLocal(name, value);
    return kDone;
}

int CmdUnSet(GScript* s, GScriptCommand* c, int32_t) {
    s->SetLocal(Args(s, c).Raw(0), GUI_EmptyStr());
    return kDone;
}

int CmdSetGlobal(GScript* s, GScriptCommand* c, int32_t) {
    const Args a(s, c);
    const GUIStr name = a.Raw(0);
    // The value is resolved with locals first, so this can hand a local variable's value to other
    // scripts.
    const GUIStr value = a[1];
    if (!name.IsEmpty() && !value.IsEmpty() && value != name) GScript_SetGlobal(name, value);
    return kDone;
}

int CmdUnSetGlobal(GScript* s, GScriptCommand* c, int32_t) {
    GScript_SetGlobal(Args(s, c).Raw(0), GUI_EmptyStr());
    return kDone;
}

// Registration order; the list runs from the last back to the first.
GScriptCommandEntry sCommands[] = {
    {"SetHook", &CmdSetHook},
    {"SetText", &CmdSetText},
    {"SetUserData", &CmdSetUserData},
    {"SetColor", &CmdSetColor},
    {"Fade", &CmdFade},
    {"Create", &CmdCreate},
    {"SetInstanceName", &CmdSetInstanceName},
    {"SetPos", &CmdSetPos},
    {"SetSize", &CmdSetSize},
    {"Move", &CmdMove},
    {"Grow", &CmdGrow},
    {"MoveGrow", &CmdMoveGrow},
    {"SetWidth", &CmdSetWidth},
    {"SetHeight", &CmdSetHeight},
    {"SetLeft", &CmdSetLeft},
    {"SetTop", &CmdSetTop},
    {"SetImage", &CmdSetImage},
    {"SetFPS", &CmdSetFPS},
    {"SetTransform", &CmdSetTransform},
    {"Transform", &CmdTransform},
    {"Hide", &CmdHide},
    {"Show", &CmdShow},
    {"Enable", &CmdEnable},
    {"Disable", &CmdDisable},
    {"Focus", &CmdFocus},
    {"SetMaxChar", &CmdSetMaxChar},
    {"TargetSibling", &CmdTargetSibling},
    {"TargetParent", &CmdTargetParent},
    {"TriggerScript", &CmdTriggerScript},
    {"If", &CmdIf},
    {"EndScript", &CmdEndScript},
    {"Goto", &CmdGoto},
    {"End", &CmdEnd},
    {"Wait", &CmdWait},
    {"Restart", &CmdRestart},
    {"Set", &CmdSet},
    {"UnSet", &CmdUnSet},
    {"SetGlobal", &CmdSetGlobal},
    {"UnSetGlobal", &CmdUnSetGlobal},
};
// Stops the build when a row is added or lost; change the number together with the table.
static_assert(sizeof sCommands / sizeof sCommands[0] == 39, "the language has 39 commands");

}  // namespace

// Links the record in front of the list, so its address must stay valid, and so must the name's
// text, as only the pointer is kept. gCommands is null before the first of these constructors
// runs. The table's records are built in order, which puts UnSetGlobal ahead of the other 38.
GScriptCommandEntry::GScriptCommandEntry(const char* name, GScriptHandler handler)
    : mHandler(handler), mCrc(GCrc::FromString(name)), mNext(gCommands), mName(name) {
    gCommands = this;
}

GScriptCommandEntry* GScript_GetCommandList() { return gCommands; }

// Compares hashes and not names; of two entries with the same hash the one registered later is
// found.
GScriptCommandEntry* GScript_FindCommand(const char* name) {
    if (!name || !*name) return nullptr;
    const uint32_t crc = GCrc::FromString(name);
    for (GScriptCommandEntry* e = gCommands; e; e = e->mNext)
        if (e->mCrc == crc) return e;
    return nullptr;
}
