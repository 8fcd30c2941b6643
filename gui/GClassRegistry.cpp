// Class, event and message registries.
#include "gui/GClassRegistry.h"
#include "gui/GClassRegistryTestSeam.h"

#include <cstring>

#include "gui/GListItem.h"
#include "gui/GMemBlock.h"
#include "nixa/print.h"

namespace {

// Zero-initialised before any static constructor runs, so event and message
// records in any unit may push themselves whatever the order of
// initialisation.
GClassEntry* gClasses = nullptr;
GEventEntry* gEvents = nullptr;
GMessageEntry* gMessages = nullptr;

// Walks the links and not the records, so removing the head needs no special case. A record that
// isn't in the list changes nothing. The removed record keeps its old mNext.
template <class T>
void Unlink(T*& head, T* record) {
    for (T** link = &head; *link; link = &(*link)->mNext) {
        if (*link == record) {
            *link = record->mNext;
            return;
        }
    }
}

}  // namespace

// Takes the record off the list before its memory goes, so no lookup can reach a dead record. One
// that was never registered is skipped by its flag.
GClassEntry::~GClassEntry() { GUI_UnregisterClass(this); }

void GUI_RegisterClass(GClassEntry* record) {
    // The flag stops a second push, which would corrupt the list: pushing the head again would
    // make it its own successor, and a search would never end.
    if (!record || record->mRegistered) return;
    record->mCrc = GCrc::FromString(record->mName);
    // The record itself is linked, not a copy, so it must stay alive while registered. New records
    // go in front, so of two with the same name the later one is found.
    record->mNext = gClasses;
    record->mRegistered = true;
    gClasses = record;
}

void GUI_UnregisterClass(GClassEntry* record) {
    if (!record || !record->mRegistered) return;
    Unlink(gClasses, record);
    // Leaves the record ready to be registered again. An older class of the same name, hidden
    // until now, becomes the one found.
    record->mNext = nullptr;
    record->mRegistered = false;
}

// Constructing the record is what registers it: it takes the old head as its successor and then
// becomes the head. The record must stay at its address until its destructor unlinks it.
GEventEntry::GEventEntry(int number, const char* name)
    : mName(name), mNumber(number), mCrc(GCrc::FromString(name)), mNext(gEvents) {
    gEvents = this;
}

GEventEntry::~GEventEntry() { Unlink(gEvents, this); }

// Unlike an event, a message has no number of its own; the CRC of its name serves as its id.
GMessageEntry::GMessageEntry(const char* name) : mName(name), mCrc(GCrc::FromString(name)), mNext(gMessages) {
    gMessages = this;
}

GMessageEntry::~GMessageEntry() { Unlink(gMessages, this); }

GClassEntry* GUI_GetClassList() { return gClasses; }

// Only CRCs are compared, never the text, so two names with the same CRC count as one class and
// the newest record wins.
GClassFactory GUI_FindClassFactory(const char* className) {
    if (!className) return nullptr;
    const uint32_t crc = GCrc::FromString(className);
    for (GClassEntry* e = gClasses; e; e = e->mNext)
        if (e->mCrc == crc) return e->mFactory;
    return nullptr;
}

// A null name and an unregistered class both give null, without a message.
GUI* GUI_CreateClass(const char* className, void* parentArgument) {
    const GClassFactory factory = GUI_FindClassFactory(className);
    return factory ? factory(parentArgument) : nullptr;
}

GUI* GUI_CreateLayoutClass(const char* className, void* parentArgument, const char* fileName, const char* section) {
    if (!className) return nullptr;
    // Checked ahead of the creation so that an unknown class can be reported with its place in the
    // layout. If a registered factory itself returns null, that is passed on without a warning.
    // The precisions in the format limit how much of each name is printed.
    if (!GUI_FindClassFactory(className)) {
        PRINT_warning("Layout \"%.128s\" section \"%.128s\": class \"%.64s\" is not registered; no widget made\n",
                      fileName ? fileName : "", section ? section : "", className);
        return nullptr;
    }
    return GUI_CreateClass(className, parentArgument);
}

void GUI_EnumClasses(GListItemTable* list) {
    if (!list) return;
    // Old contents go first, so the list ends up with just the registered classes, newest first.
    list->Clear();
    for (GClassEntry* e = gClasses; e; e = e->mNext) list->AddItem(GListItem(e->mName));
}

GEventEntry* GUI_GetEventList() { return gEvents; }

int GUI_GetEventId(const char* name) {
    // 0 is the answer for a missing, empty or unknown name, so no event should use it as its
    // number; GUI_GetEventName gives null for 0 to match.
    if (!name || !*name) return 0;
    const uint32_t crc = GCrc::FromString(name);
    for (GEventEntry* e = gEvents; e; e = e->mNext)
        if (e->mCrc == crc) return e->mNumber;
    return 0;
}

const char* GUI_GetEventName(int number) {
    if (number == 0) return nullptr;
    for (GEventEntry* e = gEvents; e; e = e->mNext)
        if (e->mNumber == number) return e->mName;
    return nullptr;
}

uint32_t GUI_GetMessageId(const char* name) {
    const uint32_t crc = GCrc::FromString(name);
    // The CRC is known already; the search only establishes that a message of that name is
    // registered. Without a record the result is 0, not the CRC.
    for (GMessageEntry* e = gMessages; e; e = e->mNext)
        if (e->mCrc == crc) return crc;
    return 0;
}

const char* GUI_GetMessageName(uint32_t id) {
    // 0 is what GUI_GetMessageId returns for an unknown name, so it never stands for a message.
    if (id == 0) return nullptr;
    for (GMessageEntry* e = gMessages; e; e = e->mNext)
        if (e->mCrc == id) return e->mName;
    return nullptr;
}

// Cuts at the first dot: "A.b.c" gives "A" and "b.c", and ".x" gives an empty first part. When 0
// is returned, neither output has been changed.
int GUI_SplitName(const char* text, GUIStr& first, GUIStr& second) {
    if (!text) return 0;
    const size_t length = strnlen(text, GUI_SPLITNAME_MAX);
    // Reaching the limit means no terminator was found within it. Shorter text fits the buffer
    // below with its terminator, since length + 1 is at most GUI_SPLITNAME_MAX.
    if (length >= size_t(GUI_SPLITNAME_MAX)) {
        PRINT_alert("Name \"%.32s...\" is %d characters or longer; refused\n", text, GUI_SPLITNAME_MAX);
        return 0;
    }
    const char* dot = static_cast<const char*>(memchr(text, '.', length));
    if (!dot) return 0;
    char buffer[GUI_SPLITNAME_MAX];
    // Both parts are assigned from this copy, so text may point into first or second without being
    // lost halfway.
    memcpy(buffer, text, length + 1);
    buffer[dot - text] = 0;
    second.AssignA(buffer + (dot - text) + 1);
    first.AssignA(buffer);
    return 1;
}

// The toolkit's events, pushed in ascending number order.
namespace {
// Makes the number and the name from one token, so the two can't drift apart. #n takes the token
// as written, even if it is itself a macro.
#define EVENT(n) {n, #n},
// Each element pushes itself as it is constructed, in array order, so a walk of the list meets the
// last entry first. Until this array is constructed at start-up, none of these names can be looked
// up. An event missing from the table has no name or number in the lookups unless another record
// supplies it.
GEventEntry gEventRecords[] = {
    EVENT(GEVENT_SETCURSOR)
    EVENT(GEVENT_SYSBUTTONDOWN)
    EVENT(GEVENT_BUTTONDOWN)
    EVENT(GEVENT_BUTTONUP)
    EVENT(GEVENT_CHAR)
    EVENT(GEVENT_KEYDOWN)
    EVENT(GEVENT_SYSKEYDOWN)
    EVENT(GEVENT_KEYUP)
    EVENT(GEVENT_MOUSEIDLE)
    EVENT(GEVENT_MOUSEMOVE)
    EVENT(GEVENT_MOUSEDOWN)
    EVENT(GEVENT_MOUSEUP)
    EVENT(GEVENT_CAPTURECHANGED)
    EVENT(GEVENT_FOCUSSET)
    EVENT(GEVENT_FOCUSLOST)
    EVENT(GEVENT_CHILDLOSTFOCUS)
    EVENT(GEVENT_CHILDGAINEDFOCUS)
    EVENT(GEVENT_BEGIN)
    EVENT(GEVENT_INITIALUPDATE)
    EVENT(GEVENT_END)
    EVENT(GEVENT_IDLE)
    EVENT(GEVENT_TIMER)
    EVENT(GEVENT_DESTROYCHILD)
    EVENT(GEVENT_EXIT)
    EVENT(GEVENT_SETENABLE)
    EVENT(GEVENT_SETVISIBLE)
    EVENT(GEVENT_SETCOLOR)
    EVENT(GEVENT_SETRGB)
    EVENT(GEVENT_GETCOLOR)
    EVENT(GEVENT_MODIFYSTYLE)
    EVENT(GEVENT_SETTEXT)
    EVENT(GEVENT_SETSCROLLPOS)
    EVENT(GEVENT_LAYOUT)
    EVENT(GEVENT_SETFOCUS)
    EVENT(GEVENT_COMMAND)
    EVENT(WEVENT_AUDIOEFFECT)
    EVENT(WEVENT_UPDATESCROLLBAR)
    EVENT(WEVENT_HSCROLL)
    EVENT(WEVENT_VSCROLL)
    EVENT(WEVENT_ACCEPT)
    EVENT(WEVENT_CANCEL)
    EVENT(WEVENT_FRAMERESIZE)
    EVENT(BEVENT_PRESSED)
    EVENT(BEVENT_CHECKED)
    EVENT(BEVENT_SETCHECK)
    EVENT(BEVENT_GETCHECK)
    EVENT(BEVENT_GETSTATE)
    EVENT(BEVENT_STATECHANGED)
    EVENT(SBEVENT_POSCHANGED)
    EVENT(IEVENT_SETANIM)
    EVENT(IEVENT_SETTRANSFORM)
    EVENT(IEVENT_SETBITMAP)
    EVENT(IEVENT_SETFPS)
    EVENT(IEVENT_SETFRAME)
    EVENT(IEVENT_GETFRAMECOUNT)
    EVENT(ILEVENT_SELCENTERED)
    EVENT(TABEVENT_ACTIVATE)
    EVENT(EEVENT_SETMAXCHAR)
    EVENT(EEVENT_STARTEDIT)
    EVENT(EEVENT_INVALIDSTRING)
    EVENT(EEVENT_CHARCHANGED)
    EVENT(EEVENT_FILTERCHAR)
    EVENT(EEVENT_FILTERSTRING)
    EVENT(EEVENT_ENDEDIT)
    EVENT(LEVENT_ITEMCOLOR)
    EVENT(LEVENT_DRAWITEM)
    EVENT(LEVENT_HEADERSELECTED)
    EVENT(LEVENT_SELCHANGED)
    EVENT(LEVENT_CHECKED)
    EVENT(CEVENT_ITEMSELECTED)
    EVENT(CEVENT_LISTACTIVATE)
    EVENT(TEVENT_DRAWITEM)
    EVENT(TEVENT_SELCHANGED)
    EVENT(TTEVENT_UPDATE)
    EVENT(TTEVENT_POP)
    EVENT(TTEVENT_RESET)
    EVENT(MQEVENT_SIZED)
    EVENT(MQEVENT_MOVED)
    EVENT(DEVENT_INITDIALOG)
    EVENT(DEVENT_DEINITDIALOG)
    EVENT(SCREVENT_TRIGGER)
    EVENT(SCREVENT_STOP)
    EVENT(SCREVENT_PAUSE)
    EVENT(SCREVENT_SETSP)
    EVENT(SCREVENT_GETSP)
    EVENT(SCREVENT_TARGET)
    EVENT(SCREVENT_GETTARGET)
    EVENT(SCREVENT_SETVARIABLE)
    EVENT(SCREVENT_GETVARIABLE)
    EVENT(SLEVENT_SLIDERCHANGED)
    EVENT(MEVENT_SELCHANGED)
    EVENT(MEVENT_UPDATEMENUITEM)
};
#undef EVENT
}  // namespace
