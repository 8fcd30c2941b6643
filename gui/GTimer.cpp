// Toolkit timers, held in one container sorted by timer id, and the tick
// clock of the toolkit.
#include "gui/GTimer.h"
#include "gui/GTimerTestSeam.h"

#include "gui/GContainer.h"
#include "gui/GUI.h"
#include "nixa/timer.h"

namespace {

// Keeps periodic timers in a list ordered by id and posts GEVENT_TIMER to their widgets as
// GUI_UpdateTimers finds them due. GUI_InitTimers has to make the list first; without it no timer
// can be created or found. Times are float seconds from a tick clock that GUI_SetClock can
// replace, and an expiry of 0 marks a timer whose first period has not begun.
uint32_t (*gTickCount)() = nullptr;
uint32_t (*gTickRate)() = nullptr;

GContainer* gTimers = nullptr;
uint32_t gLastTimerId = 0;

void DeleteTimer(void* item) { delete static_cast<GTimerElement*>(item); }

// Compares instead of subtracting, because a wide gap would flip the sign: 4 - 0x90000000 wraps to
// 0x70000004, a positive int.
int CompareTimerId(const void* item, const void* key) {
    const uint32_t a = static_cast<const GTimerElement*>(item)->mTimerId;
    const uint32_t b = *static_cast<const uint32_t*>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

float NowSeconds() {
    const uint32_t rate = GUI_GetTickRate();
    if (rate == 0) return 0.0f;
    // Divided as doubles, since a float cannot hold every 32-bit tick count exactly.
    return float(double(GUI_GetTickCount()) / double(rate));
}

}  // namespace

uint32_t GUI_GetTickCount() { return gTickCount ? gTickCount() : TIMER_gettick(); }
uint32_t GUI_GetTickRate() { return gTickRate ? gTickRate() : TIMER_getfrequency(); }

// Each null pointer brings back the platform function for that half of the clock.
void GUI_SetClock(uint32_t (*tickCount)(), uint32_t (*tickRate)()) {
    gTickCount = tickCount;
    gTickRate = tickRate;
}

GTimerElement* GUI_FindTimer(uint32_t timerId) {
    if (!gTimers || timerId == 0) return nullptr;
    return static_cast<GTimerElement*>(gTimers->FindSorted(CompareTimerId, &timerId));
}

uint32_t GUI_GetTimerCount() { return gTimers ? gTimers->GetCount() : 0; }

uint32_t GUI_SetTimer(uint32_t widgetId, float periodSeconds) {
    if (!gTimers || widgetId == 0 || periodSeconds < 0.0f) return 0;
    GTimerElement* timer = new (0, "GTimerElement") GTimerElement;
    if (!timer) return 0;
    uint32_t id = gLastTimerId + 4;
    if (id == 0) id = 4;  // after wrapping: ids are never 0
    timer->mWidgetId = widgetId;
    timer->mPeriod = periodSeconds;
    timer->mTimerId = id;
    timer->mLastExpiry = 0.0f;
    // Once inserted, the timer belongs to the list; on failure it is still ours to delete.
    if (gTimers->SortedInsert(CompareTimerId, &id, timer, DeleteTimer) != 0) {
        delete timer;
        return 0;
    }
    // Stored only after success, so a failed call uses up no id.
    gLastTimerId = id;
    return id;
}

void GUI_KillTimer(uint32_t timerId) {
    if (GTimerElement* timer = GUI_FindTimer(timerId)) gTimers->Remove(timer);
}

void GUI_KillWidgetTimers(uint32_t widgetId) {
    if (!gTimers || widgetId == 0) return;
    for (uint32_t i = 0; i < gTimers->GetCount();) {
        GTimerElement* timer = static_cast<GTimerElement*>(gTimers->GetAt(i));
        if (timer && timer->mWidgetId == widgetId)
            gTimers->RemoveAt(i);
        else
            ++i;
    }
}

void GUI_SetTimerPeriod(uint32_t timerId, float periodSeconds) {
    if (periodSeconds < 0.0f) return;
    if (GTimerElement* timer = GUI_FindTimer(timerId)) timer->mPeriod = periodSeconds;
}

void GUI_ResetTimer(uint32_t timerId) {
    // Backdated by one period: at 10 s with a period of 2 s it stores 8, and 8 + 2 is already due.
    if (GTimerElement* timer = GUI_FindTimer(timerId)) timer->mLastExpiry = NowSeconds() - timer->mPeriod;
}

void GUI_RestartTimer(uint32_t timerId) {
    if (!gTimers) return;
    if (timerId != 0) {
        if (GTimerElement* timer = GUI_FindTimer(timerId)) timer->mLastExpiry = 0.0f;
        return;
    }
    for (uint32_t i = 0; i < gTimers->GetCount(); ++i)
        if (GTimerElement* timer = static_cast<GTimerElement*>(gTimers->GetAt(i))) timer->mLastExpiry = 0.0f;
}

void GUI_UpdateTimers() {
    if (!gTimers) return;
    for (uint32_t i = 0; i < gTimers->GetCount();) {
        GTimerElement* timer = static_cast<GTimerElement*>(gTimers->GetAt(i));
        if (!timer) {
            ++i;
            continue;
        }
        // A timer outliving its widget would post forever into the void.
        if (!GUI_GetWidget(timer->mWidgetId)) {
            // The index stays put, as the next timer moves into this slot.
            gTimers->RemoveAt(i);
            continue;
        }
        ++i;
        // Written as a negation so that a NaN period is skipped too.
        if (!(timer->mPeriod > 0.0f)) continue;
        const float now = NowSeconds();
        if (timer->mLastExpiry == 0.0f) {
            timer->mLastExpiry = now;
            continue;
        }
        const float due = timer->mLastExpiry + timer->mPeriod;
        if (now >= due) {
            // Steps by the period, not to now, so late updates cause no drift. With period 1,
            // expiry 5 and now 8.2, three passes post once each and store 6, 7 and 8.
            timer->mLastExpiry = due;
            GUI_PostMessage(timer->mWidgetId, GEVENT_TIMER, timer->mTimerId, 0);
        }
    }
}

int GUI_InitTimers() {
    gLastTimerId = 0;
    if (!gTimers) gTimers = new (0, "GContainer") GContainer;
    return gTimers ? 0 : 1;
}

int GUI_ShutdownTimers() {
    delete gTimers;
    // Null lets a later GUI_InitTimers build a new list.
    gTimers = nullptr;
    return 0;
}
