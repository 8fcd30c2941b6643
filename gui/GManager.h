// The toolkit's manager: the queue of posted messages, the registry that maps
// widget ids to live widgets, the per-frame tasks, the idle period, the
// global hooks, the command listeners and the modal stack. Beside it the
// input-device registry, polled once per pass of the modal loop.
#pragma once
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GUI.h"

class GInputDevice;

using GTaskFunction = void (*)(int32_t elapsedTicks);

// A posted message; names its target by id, never by pointer.
class GMsg : public GObject {
public:
    GMsg(uint32_t target, int event, GParam a, GParam b) : mEvent(event), mA(a), mB(b), mTarget(target) {}
    int mEvent;
    GParam mA;
    GParam mB;
    uint32_t mTarget;
};

class GTask : public GObject {
public:
    explicit GTask(GTaskFunction function) : mFunction(function) {}
    GTaskFunction mFunction;
    uint32_t mLastCall = 0;  // platform ticks; 0 = never called
};

// Either a function hook (command 0) or a command hook (function null).
class GHook : public GObject {
public:
    GHook(int event, GHookFunction function, uint32_t command)
        : mEvent(event), mFunction(function), mCommand(command) {}
    int mEvent;
    GHookFunction mFunction;
    uint32_t mCommand;
};

class GHookContainer : public GContainer {
public:
    GHookContainer() = default;

    // Replaces the event's function hook; null removes it. 0, or 1 when out of memory.
    int SetFunction(int event, GHookFunction function);
    // The same for the command id; 4 for GEVENT_COMMAND.
    int SetHandler(int event, uint32_t command);
    GHookFunction FindFunction(int event) const;
    uint32_t FindHandler(int event) const;
    // The event's function hook result; 0 when none or no widget.
    GResult CallFunction(GUI* widget, int event, GParam a, GParam b);
    // Issues the event's command from the widget.
    void CallHandler(GUI* widget, int event);
    GHook* GetHook(uint32_t index) const { return static_cast<GHook*>(GetAt(index)); }
};

// Modal widgets, the front of the queue being the top. Does not own them.
class GModalStack : public GObject {
public:
    GModalStack() = default;
    int Push(GUI* widget);    // 0, 1 when out of memory
    int Remove(GUI* widget);  // 0, 6 when absent
    GUI* Top() const;
    int Contains(const GUI* widget) const;
    // fn from the top down until it returns 0; the last result.
    int ForEach(int (*fn)(GUI* widget, GParam a, GParam user), GParam a, GParam user);
    uint32_t GetCount() const { return mQueue.GetCount(); }

    GQueue mQueue;
};

class GManager : public GObject {
public:
    GManager();
    ~GManager() override;
    GManager(const GManager&) = delete;
    GManager& operator=(const GManager&) = delete;

    // 0 when made completely (lock and modal stack).
    int IsValid() const { return mModalStack != nullptr; }

    int PostMessage(uint32_t target, int event, GParam a, GParam b, int front);
    int PostMessageTo(uint32_t target, int event, GParam a, GParam b);
    int PeekMessage(uint32_t target, int* event, GParam* a, GParam* b, int first, int last, int remove);
    void FlushMessages(int event);
    // Removes every queued message whose event lies in first..last.
    void FlushMessageRange(int first, int last);
    void Dispatch();

    uint32_t RegisterWidget(GUI* widget);
    int UnregisterWidget(GUI* widget);
    GUI* FindWidget(uint32_t id) const;
    uint32_t GetWidgetCount() const { return mWidgets.GetCount(); }

    void AddTask(GTaskFunction function);
    void RemoveTask(GTaskFunction function);

    int PushModal(GUI* widget);
    int RemoveModal(GUI* widget);
    GUI* GetModalWidget() const;
    int IsModal(const GUI* widget) const;
    int ForEachModal(int (*fn)(GUI* widget, GParam a, GParam user), GParam a, GParam user);

    void AddCommandListener(GUI* widget);
    void RemoveCommandListener(GUI* widget);
    int IsCommandListener(const GUI* widget) const;
    void BroadcastCommand(GUI* sender, uint32_t command);

    int32_t mIdlePeriod = 1;
    GContainer mTasks;          // of GTask, owning
    GHookContainer mGlobalHooks;
    GQueue mQueue;              // of GMsg, owning
    GContainer mWidgets;        // by ascending id, not owning
    uint32_t mLastIdle = 0;
    GLockHandle mLock = nullptr;
    int32_t mRegistryChanged = 0;
    GModalStack* mModalStack = nullptr;
    GContainer mCommandListeners;  // by ascending id, not owning
};

// The manager of the running toolkit; null before GUI_Init.
GManager* GUI_GetManager();
// Part of GUI_Init / GUI_Shutdown: 0, or 1 when the manager or one of its
// locks could not be made.
int GUI_CreateManager();
void GUI_DestroyManager();

// ---- input-device registry ----
class GInputDeviceList : public GObject {
public:
    GInputDeviceList() = default;
    ~GInputDeviceList() override;
    // Resets the device and takes ownership; null ignored.
    void Add(GInputDevice* device);
    void ResetAll();
    void PollAll(GUI* target);
    uint32_t GetCount() const { return mDevices.GetCount(); }
    GInputDevice* GetDevice(uint32_t index) const { return static_cast<GInputDevice*>(mDevices.GetAt(index)); }

    int32_t mEnabled = 1;
    GContainer mDevices;  // owning
};

int GUI_CreateInputDeviceList();
int GUI_DestroyInputDeviceList();
// Ignored (the device is neither added nor deleted) without a list.
void GUI_AddInputDevice(GInputDevice* device);
// Polls every device for the modal widget, else target; 6 when neither.
int GUI_PollInputDevices(GUI* target);
inline int GUI_PollInput(GUI* root) { return GUI_PollInputDevices(root); }
void GUI_SetInputEnabled(int on);
int GUI_IsInputEnabled();
