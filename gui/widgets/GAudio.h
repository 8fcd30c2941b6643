// GAudio and GAudioEffect: the toolkit's non-visual sound objects. An effect
// placed under a widget binds itself as that widget's audio effect while it
// is begun; every event the widget lets through its filter then reaches the
// effect, which turns it into a sound through PlayEffect. The toolkit plays
// nothing itself: the game's sound object derives from GAudioEffect.
#pragma once

#include "gui/GUI.h"

class GAudio : public GUI {
public:
    explicit GAudio(GUI* parent);
    ~GAudio() override;

    GUI_ABSTRACT_KIND(GAudio, GUI)
};

class GAudioEffect : public GAudio {
public:
    explicit GAudioEffect(GUI* parent);
    ~GAudioEffect() override;

    GUI_ABSTRACT_KIND(GAudioEffect, GAudio)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnEnd() override;

    // Plays the sound for an event the widget received.
    virtual void PlayEffect(GUI* widget, int event, GParam a, GParam b) = 0;
};
