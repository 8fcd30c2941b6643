// GWidget, the toolkit's class factories and the four accept/cancel hooks.
#include "gui/GWidget.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GScrollBar.h"

const GFlagEntry gWidgetStyleFlags[] = {
    {"WS_STDTOOLTIP", 0, WS_STDTOOLTIP},
    {"WS_STDVSCROLL", 0, WS_STDVSCROLL},
    {"WS_STDHSCROLL", 0, WS_STDHSCROLL},
    {nullptr, 0, 0},
};

const GFlagEntry gTabKeyFlags[] = {
    {"TABKEY_TAB", 0, TABKEY_TAB},     {"TABKEY_LEFT", 0, TABKEY_LEFT}, {"TABKEY_RIGHT", 0, TABKEY_RIGHT},
    {"TABKEY_UP", 0, TABKEY_UP},       {"TABKEY_DOWN", 0, TABKEY_DOWN}, {nullptr, 0, 0},
};

GWidget::GWidget(GUI* parent) : GUI(parent) { mStyle |= GS_TAB; }

GWidget::~GWidget() = default;

int GWidget::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GWidget.mWidgetStyle", mWidgetStyle, gWidgetStyleFlags, 0);
        store->ReadFlags("GWidget.mTabKeys", mTabKeys, gTabKeyFlags, TABKEY_ALL);
    }
    return GUI::ReadProperties(store);
}

int GWidget::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GWidget.mWidgetStyle", mWidgetStyle, gWidgetStyleFlags, 0);
        store->WriteFlags("GWidget.mTabKeys", mTabKeys, gTabKeyFlags, TABKEY_ALL);
    }
    return GUI::WriteProperties(store);
}

GResult GWidget::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case WEVENT_UPDATESCROLLBAR: {
            GUI* child = FindChildById(uint32_t(a));
            if (child && child->IsKindOf("GScrollBar")) UpdateScrollBar(child);
            return GUI::HandleEvent(event, a, b);
        }
        case WEVENT_HSCROLL:
        case WEVENT_VSCROLL: {
            // A scroll request climbs to the first ancestor that scrolls, but
            // not out of a modal or pop-up widget.
            const int handled = event == WEVENT_HSCROLL ? OnHScroll(a, b) : OnVScroll(a, b);
            if (handled) return 1;
            if (mStyle & (GS_MODAL | GS_POPUP)) return 0;
            return mParent ? mParent->SendEvent(event, a, b) : 0;
        }
        case WEVENT_ACCEPT:
            OnAccept();
            return GUI::HandleEvent(event, a, b);
        case WEVENT_CANCEL:
            OnCancel();
            return GUI::HandleEvent(event, a, b);
        default:
            return GUI::HandleEvent(event, a, b);
    }
}

namespace {

void SetScrollBarKind(GUI* bar, uint32_t kind) {
    if (bar && bar->IsKindOfClass(&GScrollBar::StaticClassName)) static_cast<GScrollBar*>(bar)->mScrollStyle = kind;
}

}  // namespace

// One rule for the standard children: each is made once and kept while it
// lives, so ending and beginning a widget again reuses its tooltip and its
// scroll bars; only one that is gone is made anew. Null when nothing new
// was made.
GUI* GWidget::MakeStandardChild(uint32_t& id, const char* className) {
    if (id != 0 && FindChildById(id)) return nullptr;
    GUI* child = GUI_CreateClass(className, this);
    id = child ? child->mId : 0;
    return child;
}

GResult GWidget::OnBegin() {
    if (mWidgetStyle & WS_STDTOOLTIP) {
        if (GUI* tip = MakeStandardChild(mStdToolTipId, "GToolTip")) {
            tip->mLayout |= LAYOUT_SHRINKTOFIT;
            tip->mStyle |= GS_ABSOLUTE;
            tip->Begin();
        }
    }
    // The scroll bars are begun by the broadcast under way.
    if (mWidgetStyle & WS_STDVSCROLL) SetScrollBarKind(MakeStandardChild(mStdVScrollId, "GScrollBar"), GWIDGET_VSCROLLKIND);
    if (mWidgetStyle & WS_STDHSCROLL) SetScrollBarKind(MakeStandardChild(mStdHScrollId, "GScrollBar"), GWIDGET_HSCROLLKIND);
    return GUI::OnBegin();
}

int GWidget::OnKeyDown(uint32_t key, uint32_t flags) {
    if (!(flags & GMOD_CONTROLALT)) {
        switch (key) {
            case GKEY_TAB:
                if (!(mTabKeys & TABKEY_TAB)) break;
                if (flags & GMOD_SHIFT)
                    FocusPrevTabStop();
                else
                    FocusNextTabStop();
                return 1;
            case GKEY_UP:
                if (!(mTabKeys & TABKEY_UP)) break;
                FocusPrevTabStop();
                return 1;
            case GKEY_LEFT:
                if (!(mTabKeys & TABKEY_LEFT)) break;
                FocusPrevTabStop();
                return 1;
            case GKEY_RIGHT:
                if (!(mTabKeys & TABKEY_RIGHT)) break;
                FocusNextTabStop();
                return 1;
            case GKEY_DOWN:
                if (!(mTabKeys & TABKEY_DOWN)) break;
                FocusNextTabStop();
                return 1;
            default:
                break;
        }
    }
    return GUI::OnKeyDown(key, flags);
}

int GWidget::OnButtonDown(uint32_t button, uint32_t flags) {
    if (button == 1) {
        FocusNextTabStop();
        return 1;
    }
    if (button == 2) {
        FocusPrevTabStop();
        return 1;
    }
    // The value buttons, on a widget with no value to change: the focus
    // moves as Right and Left move it, so a pad's right and left still go
    // along a row of buttons.
    if (button == GPAD_RIGHT && (mTabKeys & TABKEY_RIGHT)) {
        FocusNextTabStop();
        return 1;
    }
    if (button == GPAD_LEFT && (mTabKeys & TABKEY_LEFT)) {
        FocusPrevTabStop();
        return 1;
    }
    return GUI::OnButtonDown(button, flags);
}

void GWidget::OnAccept() {}
void GWidget::OnCancel() {}
void GWidget::UpdateScrollBar(GUI*) {}
int GWidget::OnVScroll(GParam, GParam) { return 0; }
int GWidget::OnHScroll(GParam, GParam) { return 0; }

// ---------------------------------------------------------------- hooks

GResult GWidget_ACCEPT_PARENT(GUI* widget, int, GParam a, GParam b) {
    if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_ACCEPT, a, b);
    return 0;
}

GResult GWidget_CANCEL_PARENT(GUI* widget, int, GParam a, GParam b) {
    if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_CANCEL, a, b);
    return 0;
}

namespace {

GHookEntry sAcceptAcceptParent(&GWidget::StaticClassName, &GWidget_ACCEPT_PARENT, "GWidget_ACCEPT_PARENT",
                               WEVENT_ACCEPT, "WEVENT_ACCEPT");
GHookEntry sAcceptCancelParent(&GWidget::StaticClassName, &GWidget_CANCEL_PARENT, "GWidget_CANCEL_PARENT",
                               WEVENT_ACCEPT, "WEVENT_ACCEPT");
GHookEntry sCancelAcceptParent(&GWidget::StaticClassName, &GWidget_ACCEPT_PARENT, "GWidget_ACCEPT_PARENT",
                               WEVENT_CANCEL, "WEVENT_CANCEL");
GHookEntry sCancelCancelParent(&GWidget::StaticClassName, &GWidget_CANCEL_PARENT, "GWidget_CANCEL_PARENT",
                               WEVENT_CANCEL, "WEVENT_CANCEL");

}  // namespace

// ---------------------------------------------------------------- factories

GUI* GUI_CreateGWidget(void* parentArgument) {
    return new (0, "GWidget") GWidget(static_cast<GUI*>(parentArgument));
}

GUI* GUI_CreateGInterface(void* parentArgument) { return new (0, "GInterface") GInterface(parentArgument); }

namespace {
// Both records carry no parent class name.
}  // namespace
