// The toolkit's registries: widget classes by name, events by name and
// number, command-message names. Each is a singly linked list; the newest
// record is at the head. Names are matched by their GCrc hash. Widget classes
// are registered explicitly from one list per library (the toolkit's by
// GUI_Init, the game's by its front end); event and message records link
// themselves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/GEvents.h"
#include "gui/GUIStr.h"

class GUI;
class GListItemTable;

using GClassFactory = GUI* (*)(void* parentArgument);

// A widget class. Plain data until registered, so a list of them is filled
// in before the program runs without running any code:
//   GClassEntry kClasses[] = {{GText::StaticClassName(), &CreateText, "GWidget"}, ...};
//   GUI_RegisterClasses(kClasses);
// A record leaves the registry when it is destroyed.
struct GClassEntry {
    constexpr GClassEntry(const char* name, GClassFactory factory, const char* parentName)
        : mName(name), mParentName(parentName), mFactory(factory) {}
    ~GClassEntry();
    GClassEntry(const GClassEntry&) = delete;
    GClassEntry& operator=(const GClassEntry&) = delete;

    const char* mName;
    const char* mParentName;  // recorded, not read by the toolkit
    GClassFactory mFactory;
    uint32_t mCrc = 0;
    GClassEntry* mNext = nullptr;
    bool mRegistered = false;
};

// Pushes the record on the class list unless it is there already (or null).
void GUI_RegisterClass(GClassEntry* record);
// Takes the record off the class list.
void GUI_UnregisterClass(GClassEntry* record);
// Registers a list in its order: the last one is the newest.
template <size_t N>
void GUI_RegisterClasses(GClassEntry (&records)[N]) {
    for (GClassEntry& record : records) GUI_RegisterClass(&record);
}

struct GEventEntry {
    GEventEntry(int number, const char* name);
    ~GEventEntry();
    GEventEntry(const GEventEntry&) = delete;
    GEventEntry& operator=(const GEventEntry&) = delete;

    const char* mName;
    int mNumber;
    uint32_t mCrc;
    GEventEntry* mNext;
};

// A named command message; its id is the GCrc of the name.
struct GMessageEntry {
    explicit GMessageEntry(const char* name);
    ~GMessageEntry();
    GMessageEntry(const GMessageEntry&) = delete;
    GMessageEntry& operator=(const GMessageEntry&) = delete;

    const char* mName;
    uint32_t mCrc;
    GMessageEntry* mNext;
};

// A widget of the most recently registered class with that name's hash,
// made by its factory; null for a null or unregistered name (quietly: a
// loader that reads the name from a file says so itself).
GUI* GUI_CreateClass(const char* className, void* parentArgument);
// The same for a section of a layout file, which names the class: a class
// that no record holds is said on the warning channel with the file and the
// section, and the section gives no widget.
GUI* GUI_CreateLayoutClass(const char* className, void* parentArgument, const char* fileName, const char* section);
// The factory of the most recently registered class with that name's hash;
// null for a null or unregistered name.
GClassFactory GUI_FindClassFactory(const char* className);
// Empties the list, then one item per registered class (its name), list order.
void GUI_EnumClasses(GListItemTable* list);

// Newest event record first.
GEventEntry* GUI_GetEventList();
// Number of an event name; 0 when unknown or empty.
int GUI_GetEventId(const char* name);
// Name of an event number; null for 0 or an unknown number.
const char* GUI_GetEventName(int number);

// Hash of a registered message name, else 0.
uint32_t GUI_GetMessageId(const char* name);
// Name of a registered message id; null for 0 or an unknown id.
const char* GUI_GetMessageName(uint32_t id);

// Splits "first.second" at the first "."; 1 when there is one. A text of
// GUI_SPLITNAME_MAX characters or more is refused (0, nothing assigned).
constexpr int GUI_SPLITNAME_MAX = 260;
int GUI_SplitName(const char* text, GUIStr& first, GUIStr& second);
