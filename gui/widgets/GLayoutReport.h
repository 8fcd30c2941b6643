// Layout keys whose absence leaves a widget inert. The property-default rule
// stores the key's default all the same; the layout's author is told, once
// per layout file and key in each toolkit run, on the alert channel.
#pragma once

class GPropertyStore;

// 1 when the current section of the store has the key (nothing said); else
// 0, said once per file and key: "what" tells the consequence.
int GUI_CheckLayoutKey(GPropertyStore* store, const char* key, const char* what);
// Forgets what was said; part of GUI_Init.
void GUI_ResetLayoutReports();
