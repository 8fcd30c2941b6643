// GScript: a small statement language that lets a ".gui" layout drive
// widgets from data. A script is an invisible, disabled child widget; its
// statements run one after another on the toolkit's idle ticks and act on a
// target widget (the script's parent unless redirected). Scripts share text
// variables per script and globally. The commands live in GScriptCommands.cpp.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GUI.h"
#include "gui/GUIStr.h"

// SCS_ flags ("GScript.mScriptStyle").
enum : uint32_t {
    SCS_TRIGGERONLOAD = 0x1,
    SCS_TRIGGERONEXIT = 0x4,
    SCS_TRIGGERMODAL = 0x8,
};
extern const GFlagEntry gScriptStyleFlags[];

// Script states.
enum : uint32_t {
    GSCRIPT_STOPPED = 0,
    GSCRIPT_RUNNING = 1,
    GSCRIPT_FINISHED = 2,
    GSCRIPT_PAUSED = 3,
};

// Statements one step may run before the script is taken for an endless
// loop and stopped (no sound script comes near it).
constexpr uint32_t GSCRIPT_MAXSTATEMENTSPERSTEP = 10000;
// Jumps back a modal run may make before it is taken for an endless loop:
// input is ignored while a script runs modally, so nothing else ends it.
constexpr uint32_t GSCRIPT_MAXMODALLOOPS = 1000;

class GScript;
class GScriptCommand;

// (script, statement, elapsed ticks): 0 stays on the statement, else goes on.
using GScriptHandler = int (*)(GScript* script, GScriptCommand* statement, int32_t elapsed);

// One command of the table: static records linked at program start, the
// newest at the head.
struct GScriptCommandEntry {
    GScriptCommandEntry(const char* name, GScriptHandler handler);
    GScriptCommandEntry(const GScriptCommandEntry&) = delete;
    GScriptCommandEntry& operator=(const GScriptCommandEntry&) = delete;

    GScriptHandler mHandler;
    uint32_t mCrc;
    GScriptCommandEntry* mNext;
    const char* mName;
};
// Head of the command list (the last registered name first).
GScriptCommandEntry* GScript_GetCommandList();
// The first entry with the name's hash, null when none.
GScriptCommandEntry* GScript_FindCommand(const char* name);

class GScriptCommand : public GObject {
public:
    GScriptCommand() = default;
    ~GScriptCommand() override = default;
    GScriptCommand(const GScriptCommand&) = delete;
    GScriptCommand& operator=(const GScriptCommand&) = delete;

    // The argument at index resolved against the script (raw without one);
    // empty past the last.
    GUIStr GetArg(uint32_t index, const GScript* script) const;
    uint32_t GetArgCount() const { return mArgs.GetCount(); }
    // Calls the handler; without one it stops the script and returns 0.
    int Execute(GScript* script, int32_t elapsed);

    GContainer mArgs;  // of GUIStr, owning
    GScriptCommandEntry* mEntry = nullptr;
    int32_t mProgress = 0;
};

class GScriptVar : public GObject {
public:
    GUIStr mName;
    GUIStr mValue;
};

class GScript : public GUI {
public:
    explicit GScript(GUI* parent);
    ~GScript() override;

    GUI_KIND(GScript, GUI)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnIdle(uint32_t elapsedTicks) override;

    // Replaces the statement list from script text.
    void Parse(const char* text);
    void Start(int modal);
    void Run(int32_t elapsed);
    void Stop() { mRunState = GSCRIPT_STOPPED; }
    void Pause(int pause);
    int IsRunning() const { return mRunState == GSCRIPT_RUNNING ? 1 : 0; }
    int IsFinished() const { return mRunState == GSCRIPT_FINISHED ? 1 : 0; }

    void SetLocal(const GUIStr& name, const GUIStr& value);
    const GUIStr& GetLocal(const GUIStr& name) const;
    // A name's local value, then its global value, then its own text.
    GUIStr Resolve(const GUIStr& argument) const;
    static GScript* FindByUID(const GUIStr& name);

    uint32_t GetStatementCount() const { return mStatements.GetCount(); }
    GScriptCommand* GetStatement(uint32_t index) const {
        return static_cast<GScriptCommand*>(mStatements.GetAt(index));
    }
    // Stops the script and says why on the warning channel.
    void Fail(const char* why);
    // A jump back to index (Goto, Restart, restarting itself); counted in a
    // modal run. False when the run is to end as an endless loop.
    bool NoteJump(uint32_t to);
    int IsInModalRun() const { return mModalRun ? 1 : 0; }

    GContainer mStatements;  // of GScriptCommand, owning
    GContainer mLocals;      // of GScriptVar, owning
    GUIStr mUID;
    uint32_t mCurrent = 0;
    uint32_t mTarget = 0;
    uint32_t mRunState = GSCRIPT_STOPPED;
    uint32_t mBusy = 0;
    uint32_t mScriptStyle = 0;
    GUIStr mScript;

private:
    static void ModalLoop(GUI* widget);
    bool mModalRun = false;
    uint32_t mModalJumps = 0;
};

void GScript_SetGlobal(const GUIStr& name, const GUIStr& value);
const GUIStr& GScript_GetGlobal(const GUIStr& name);
// The first child of the widget, in creation order, that is a script.
GScript* GScript_FindChildScript(GUI* widget);
// The live scripts, oldest first.
uint32_t GScript_GetLiveCount();

GUI* GUI_CreateGScript(void* parentArgument);

// The engine's start and stop, called by GUI_Init and GUI_Shutdown: the
// command table is linked at start; stopping empties the global variables;
// the registry of live scripts is forgotten last.
int GUI_InitScript();
int GUI_ShutdownScript();
int GUI_ClearScriptRegistry();
