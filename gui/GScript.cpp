// GScript: parsing, variables, triggering and the step-by-step run.
#include "gui/GScript.h"
#include "gui/GScriptTestSeam.h"

#include <cstring>
#include <string>

#include "gui/GClassRegistry.h"
#include "gui/GMemBlock.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"

// Turns script text into a list of statements and carries them out a step at a time.
// ReadProperties loads the text and Parse splits it; Start rewinds the index, and Run, called from
// Start or OnIdle, calls the handlers until one yields, the state leaves GSCRIPT_RUNNING or the
// list ends. Arguments pass through Resolve, which reads the script's own variables and then the
// shared globals. A handler or a modal run may destroy the script, so code after such a call
// checks the saved widget id before it touches a member.
const GFlagEntry gScriptStyleFlags[] = {
    {"SCS_TRIGGERONLOAD", 0, SCS_TRIGGERONLOAD},
    {"SCS_TRIGGERONEXIT", 0, SCS_TRIGGERONEXIT},
    {"SCS_TRIGGERMODAL", 0, SCS_TRIGGERMODAL},
    {nullptr, 0, 0},
};

namespace {

// Every live script, oldest first (not owning).
GContainer gLiveScripts;
// The global variables (owning).
GContainer gGlobals;
bool gEngineRunning = false;
bool gRegistryCleared = false;

void DeleteStr(void* item) { delete static_cast<GUIStr*>(item); }
void DeleteStatement(void* item) { delete static_cast<GScriptCommand*>(item); }
void DeleteVar(void* item) { delete static_cast<GScriptVar*>(item); }

const char kBlanks[] = " \t\r\n";
// These sets also drop an outer parenthesis: SetText((hi)) is cut at the first closing one, and
// the remaining "(hi" trims to "hi".
const char kLeftTrim[] = "( \t\r\n";
const char kRightTrim[] = " \t\r\n)";

std::string TrimLeft(const std::string& s, const char* set) {
    const size_t at = s.find_first_not_of(set);
    return at == std::string::npos ? std::string() : s.substr(at);
}

std::string TrimRight(const std::string& s, const char* set) {
    const size_t at = s.find_last_not_of(set);
    return at == std::string::npos ? std::string() : s.substr(0, at + 1);
}

std::string Trim(const std::string& s, const char* left, const char* right) {
    return TrimRight(TrimLeft(s, left), right);
}

std::string Printable(const GUIStr& s) {
    std::string out;
    for (int i = 0; i < s.GetLength() && i < 64; ++i) {
        const int c = s.GetAt(i);
        out.push_back(c >= 32 && c < 127 ? char(c) : '?');
    }
    return out;
}

GScriptVar* FindVar(const GContainer& vars, const GUIStr& name) {
    for (uint32_t i = 0; i < vars.GetCount(); ++i) {
        auto* v = static_cast<GScriptVar*>(vars.GetAt(i));
        if (v && v->mName == name) return v;
    }
    return nullptr;
}

// An empty value deletes the variable and an empty name is ignored, so no variable is stored with
// an empty value. Resolve depends on that, taking an empty result to mean not set.
void SetVar(GContainer& vars, const GUIStr& name, const GUIStr& value) {
    if (name.IsEmpty()) return;
    if (GScriptVar* v = FindVar(vars, name)) {
        if (value.IsEmpty())
            vars.Remove(v);
        else
            v->mValue = value;
        return;
    }
    if (value.IsEmpty()) return;
    auto* v = new (0, "GScriptVar") GScriptVar;
    if (!v) return;
    v->mName = name;
    v->mValue = value;
    if (vars.Add(v, &DeleteVar) != 0) delete v;
}

// Returns a reference into the list, or the shared empty string for an unknown name. Removing the
// variable ends the reference, so copy the value first.
const GUIStr& GetVar(const GContainer& vars, const GUIStr& name) {
    const GScriptVar* v = FindVar(vars, name);
    return v ? v->mValue : GUI_EmptyStr();
}

// Only compares the pointer and does not read through it, so the widget may already be destroyed.
// The id has to be saved before the call that may destroy it.
bool StillAlive(const GUI* widget, uint32_t id) { return id != 0 && GUI_GetWidget(id) == widget; }

}  // namespace

// ---------------------------------------------------------------- statements

GUIStr GScriptCommand::GetArg(uint32_t index, const GScript* script) const {
    const auto* arg = static_cast<const GUIStr*>(mArgs.GetAt(index));
    if (!arg) return GUIStr();
    return script ? script->Resolve(*arg) : *arg;
}

int GScriptCommand::Execute(GScript* script, int32_t elapsed) {
    if (!mEntry || !mEntry->mHandler) {
        if (script) script->Stop();
        return 0;
    }
    return mEntry->mHandler(script, this, elapsed);
}

// ---------------------------------------------------------------- class

GScript::GScript(GUI* parent) : GUI(parent) {
    mStyle |= GS_DISABLE | GS_HIDE;
    mStyle &= ~GS_TAB;
    mTarget = parent ? parent->mId : 0;
    gLiveScripts.Add(this);
}

GScript::~GScript() {
    gLiveScripts.Detach(this);
    mStatements.Clear();
    mLocals.Clear();
}

int GScript::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadString("GScript.mUID", mUID, GUI_EmptyStr());
        store->ReadString("GScript.mScript", mScript, GUI_EmptyStr());
        store->ReadFlags("GScript.mScriptStyle", mScriptStyle, gScriptStyleFlags, 0);
        if (!mScript.IsEmpty()) {
            GUIStr text;
            if (!GUI_LoadTextFile(mScript, text)) {
                PRINT_warning("Script file \"%s\" cannot be read; the script has no statements\n",
                              Printable(mScript).c_str());
            }
            if (text.IsWide()) text.MakeNarrow();
            Parse(text.GetNarrow());
        }
    }
    return GUI::ReadProperties(store);
}

int GScript::WriteProperties(GPropertyStore* store) {
    if (store) {
        GUIStr uid = mUID;
        GUIStr file = mScript;
        uid.MakeNarrow();
        file.MakeNarrow();
        store->WriteString("GScript.mUID", uid.GetNarrow(), "");
        store->WriteTyped("GScript.mScript", file.GetNarrow(), "FILE", nullptr, "");
        store->WriteFlags("GScript.mScriptStyle", mScriptStyle, gScriptStyleFlags, 0);
    }
    return GUI::WriteProperties(store);
}

// Cuts the text at each semicolon, whatever the line breaks. A remark starting with // also runs
// to its semicolon, so one without it swallows the statement after it. Remarks and empty pieces
// get no index, while a statement that cannot be used still gets one, and Goto has to count it.
void GScript::Parse(const char* text) {
    mStatements.Clear();
    mCurrent = 0;
    if (!text) return;
    const std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string statement = Trim(all.substr(start, end - start), kBlanks, kBlanks);
        start = end + 1;
        if (statement.empty() || statement.compare(0, 2, "//") == 0) continue;

        auto* command = new (0, "GScriptCommand") GScriptCommand;
        if (!command) return;
        // Added before it is checked: a statement left without an entry makes Run stop there and
        // not pass over it.
        if (mStatements.Add(command, &DeleteStatement) != 0) {
            delete command;
            return;
        }
        const size_t open = statement.find('(');
        if (open == std::string::npos) {
            PRINT_warning("Script \"%s\": statement \"%s\" has no argument list; the script stops there\n",
                          Printable(mScript).c_str(), statement.substr(0, 64).c_str());
            continue;
        }
        const std::string name = Trim(statement.substr(0, open), kLeftTrim, kRightTrim);
        command->mEntry = name.empty() ? nullptr : GScript_FindCommand(name.c_str());
        if (!command->mEntry) {
            PRINT_warning("Script \"%s\": \"%s\" is not a command; the script stops there\n",
                          Printable(mScript).c_str(), name.substr(0, 64).c_str());
            continue;
        }
        const size_t close = statement.find(')', open + 1);
        if (close == std::string::npos) continue;
        const std::string args = statement.substr(open + 1, close - open - 1);
        size_t from = 0;
        while (from <= args.size()) {
            size_t comma = args.find(',', from);
            if (comma == std::string::npos) comma = args.size();
            const std::string arg = Trim(args.substr(from, comma - from), kLeftTrim, kRightTrim);
            from = comma + 1;
            // Empty arguments are left out and later ones move up: (1,,2) gives two arguments, 1
            // and 2.
            if (arg.empty()) continue;
            auto* item = new (0, "GUIStr") GUIStr(arg.c_str());
            if (!item) return;
            if (command->mArgs.Add(item, &DeleteStr) != 0) {
                delete item;
                return;
            }
        }
    }
}

// Runs the first step at once, or enters a modal run that returns when the script is no longer
// running. A start inside its own modal run, or before the widget has begun, takes the plain way.
void GScript::Start(int modal) {
    mCurrent = 0;
    mRunState = GSCRIPT_RUNNING;
    mIdleStamp = 0;
    if (modal && !mModalRun && !(mState & GUISTATE_MODAL) && IsBegun()) {
        mModalRun = true;
        mModalJumps = 0;
        const uint32_t id = mId;
        const int rc = RunModal(&GScript::ModalLoop);
        if (!StillAlive(this, id)) return;
        mModalRun = false;
        if (rc != GUI_ERR_MODAL) return;
        // The run was refused: the script goes on by its idle steps.
    }
    Run(0);
}

// Runs no statement itself: GUI_Update brings the idle ticks that reach Run through OnIdle.
// Finishing, stopping and pausing all end the loop.
void GScript::ModalLoop(GUI* widget) {
    auto* script = static_cast<GScript*>(widget);
    const uint32_t id = script->mId;
    while (script->mRunState == GSCRIPT_RUNNING) {
        const int rc = GUI_Update(script->GetRoot());
        if (!StillAlive(script, id)) return;
        if (rc != GUI_OK) {
            script->Fail("the toolkit's update failed during its modal run");
            break;
        }
    }
    script->Exit(1, id);
}

// A handler that returns 0 keeps the index where it is, so a timed command is called again in the
// next step. Each statement of a step gets the same elapsed ticks. mBusy turns away nested calls,
// which a handler causes when it starts its own script.
void GScript::Run(int32_t elapsed) {
    if (mRunState != GSCRIPT_RUNNING || mBusy) return;
    mBusy = 1;
    const uint32_t id = mId;
    uint32_t budget = GSCRIPT_MAXSTATEMENTSPERSTEP;
    while (mCurrent < mStatements.GetCount()) {
        GScriptCommand* statement = GetStatement(mCurrent);
        if (!statement || !statement->mEntry || !statement->mEntry->mHandler) {
            mRunState = GSCRIPT_STOPPED;
            break;
        }
        // Goto and Restart yield, so they get a fresh budget with the next step; a script that
        // triggers itself, or a very long list, can use it up. 10000 statements may run, and the
        // next one fails.
        if (budget-- == 0) {
            Fail("it runs on without yielding (an endless loop)");
            break;
        }
        const int r = statement->Execute(this, elapsed);
        if (!StillAlive(this, id)) return;
        if (r == 0) break;
        // Tested before the increment, so a script stopped or paused by its own statement keeps
        // that statement's index.
        if (mRunState != GSCRIPT_RUNNING) break;
        ++mCurrent;
    }
    // A Goto past the end also arrives here and counts as finished. End leaves the index inside
    // the list and so stays GSCRIPT_STOPPED.
    if (mCurrent >= mStatements.GetCount()) mRunState = GSCRIPT_FINISHED;
    mBusy = 0;
}

void GScript::Fail(const char* why) {
    PRINT_warning("Script \"%s\" (%s) stopped at statement %u: %s\n", Printable(mUID).c_str(),
                  Printable(mScript).c_str(), unsigned(mCurrent), why);
    mRunState = GSCRIPT_STOPPED;
}

// Outside a modal run nothing is counted. Inside one 1000 jumps pass and the next stops the
// script; on false the caller must yield without moving the index.
bool GScript::NoteJump(uint32_t) {
    if (!mModalRun) return true;
    if (++mModalJumps <= GSCRIPT_MAXMODALLOOPS) return true;
    Fail("it loops for ever in a modal run");
    return false;
}

void GScript::OnIdle(uint32_t elapsedTicks) { Run(int32_t(elapsedTicks)); }

void GScript::Pause(int pause) {
    if (pause && mRunState == GSCRIPT_RUNNING) mRunState = GSCRIPT_PAUSED;
    else if (!pause && mRunState == GSCRIPT_PAUSED) mRunState = GSCRIPT_RUNNING;
}

GResult GScript::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case GEVENT_INITIALUPDATE:
            if (mScriptStyle & SCS_TRIGGERONLOAD) {
                const uint32_t id = mId;
                Start((mScriptStyle & SCS_TRIGGERMODAL) ? 1 : 0);
                if (!StillAlive(this, id)) return 0;
            }
            break;
        case GEVENT_EXIT:
            // ModalLoop passes the script's own id to Exit. An exit event that carries it is no
            // trigger, or the end of a modal run could start the script again.
            if ((mScriptStyle & SCS_TRIGGERONEXIT) && uint32_t(b) != mId) {
                const uint32_t id = mId;
                Start((mScriptStyle & SCS_TRIGGERMODAL) ? 1 : 0);
                if (!StillAlive(this, id)) return 0;
            }
            break;
        case SCREVENT_TRIGGER: Start(int(a != 0)); return 1;
        case SCREVENT_STOP: Stop(); return 1;
        case SCREVENT_PAUSE: Pause(int(a != 0)); return 1;
        case SCREVENT_SETSP: mCurrent = uint32_t(a); return 1;
        case SCREVENT_GETSP: return GResult(mCurrent);
        case SCREVENT_TARGET: mTarget = uint32_t(a); return 1;
        case SCREVENT_GETTARGET: return GResult(mTarget);
        case SCREVENT_SETVARIABLE:
            if (!a) return 0;
            SetLocal(GUIStr(reinterpret_cast<const char*>(a)), GUIStr(reinterpret_cast<const char*>(b)));
            return 1;
        case SCREVENT_GETVARIABLE: {
            if (!a) return 0;
            // Searches the script's own variables, not the globals. The answer points to the
            // stored text and is no copy, so it holds only until the variable changes; a wide
            // value gives 0.
            const GScriptVar* v = FindVar(mLocals, GUIStr(reinterpret_cast<const char*>(a)));
            if (!v || v->mValue.IsWide()) return 0;
            return GResult(reinterpret_cast<uintptr_t>(v->mValue.GetNarrow()));
        }
        default: break;
    }
    return GUI::HandleEvent(event, a, b);
}

// ---------------------------------------------------------------- variables

void GScript::SetLocal(const GUIStr& name, const GUIStr& value) { SetVar(mLocals, name, value); }
const GUIStr& GScript::GetLocal(const GUIStr& name) const { return GetVar(mLocals, name); }

// Looks up once and does not follow the result: with a = b and b = c, Resolve(a) gives b. A local
// hides a global of the same name.
GUIStr GScript::Resolve(const GUIStr& argument) const {
    const GUIStr& local = GetLocal(argument);
    if (!local.IsEmpty()) return local;
    const GUIStr& global = GScript_GetGlobal(argument);
    if (!global.IsEmpty()) return global;
    return argument;
}

void GScript_SetGlobal(const GUIStr& name, const GUIStr& value) { SetVar(gGlobals, name, value); }
const GUIStr& GScript_GetGlobal(const GUIStr& name) { return GetVar(gGlobals, name); }

// Among duplicate UIDs the oldest script wins. An empty name would match a script without a UID,
// so the commands test their argument first.
GScript* GScript::FindByUID(const GUIStr& name) {
    for (uint32_t i = 0; i < gLiveScripts.GetCount(); ++i) {
        auto* s = static_cast<GScript*>(gLiveScripts.GetAt(i));
        if (s && s->mUID == name) return s;
    }
    return nullptr;
}

GScript* GScript_FindChildScript(GUI* widget) {
    if (!widget) return nullptr;
    for (uint32_t i = 0; i < widget->GetChildCount(); ++i) {
        GUI* child = widget->GetChildAt(int(i));
        if (child && child->IsKindOfClass(&GScript::StaticClassName)) return static_cast<GScript*>(child);
    }
    return nullptr;
}

uint32_t GScript_GetLiveCount() { return gLiveScripts.GetCount(); }

// ---------------------------------------------------------------- engine

int GUI_InitScript() {
    gEngineRunning = true;
    gRegistryCleared = false;
    return GUI_OK;
}

int GUI_ShutdownScript() {
    gGlobals.Clear();
    gEngineRunning = false;
    return GUI_OK;
}

// Forgets the scripts without deleting them; FindByUID no longer finds them afterwards.
int GUI_ClearScriptRegistry() {
    gLiveScripts.Clear();
    gRegistryCleared = true;
    return GUI_OK;
}

int GUI_IsScriptRunning() { return gEngineRunning ? 1 : 0; }
int GUI_IsScriptRegistryCleared() { return gRegistryCleared ? 1 : 0; }

// ---------------------------------------------------------------- factory

GUI* GUI_CreateGScript(void* parentArgument) {
    // The argument must have been a GUI pointer when it became void, since the cast back cannot
    // adjust the address of another type.
    return new (0, "GScript") GScript(static_cast<GUI*>(parentArgument));
}

