// Toolkit timers: periodic GEVENT_TIMER messages to a widget id, updated once
// per dispatch pass. Also the tick clock every toolkit time reads.
#pragma once
#include <cstdint>

#include "gui/GObject.h"

// The platform tick count and tick rate as the toolkit sees them
// (TIMER_gettick / TIMER_getfrequency).
uint32_t GUI_GetTickCount();
uint32_t GUI_GetTickRate();

class GTimerElement : public GObject {
public:
    uint32_t mWidgetId = 0;
    float mPeriod = 0.0f;     // seconds; 0 or less never fires
    uint32_t mTimerId = 0;
    float mLastExpiry = 0.0f; // seconds; 0 = not started
};

// A new timer for a widget id; its id (4, 8, 12, ...), or 0 for widget id 0,
// a negative period or no memory.
uint32_t GUI_SetTimer(uint32_t widgetId, float periodSeconds);
void GUI_KillTimer(uint32_t timerId);
// Deletes every timer of a widget (its destructor calls this).
void GUI_KillWidgetTimers(uint32_t widgetId);
void GUI_SetTimerPeriod(uint32_t timerId, float periodSeconds);
// Due at once.
void GUI_ResetTimer(uint32_t timerId);
// Starts afresh at the next update; 0 restarts every timer.
void GUI_RestartTimer(uint32_t timerId);
// Posts GEVENT_TIMER for every timer that is due, at most once per timer.
// A timer whose widget no longer exists is deleted.
void GUI_UpdateTimers();
// The timer of an id, null when none.
GTimerElement* GUI_FindTimer(uint32_t timerId);

// Part of GUI_Init / GUI_Shutdown; 0.
int GUI_InitTimers();
int GUI_ShutdownTimers();
