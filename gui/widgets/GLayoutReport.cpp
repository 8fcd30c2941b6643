// Reports of layout keys whose absence makes a widget inert.
#include "gui/widgets/GLayoutReport.h"

#include "gui/GMemBlock.h"
#include "gui/GPropertyStore.h"
#include "nixa/print.h"

namespace {

// Hashes of (file, key) pairs already said. A full table starts over: at
// worst a report comes again.
constexpr int kRemembered = 64;
uint32_t gSaid[kRemembered];
int gSaidCount = 0;

bool AlreadySaid(uint32_t hash) {
    for (int i = 0; i < gSaidCount; ++i)
        if (gSaid[i] == hash) return true;
    return false;
}

}  // namespace

int GUI_CheckLayoutKey(GPropertyStore* store, const char* key, const char* what) {
    if (!store || !key) return 1;
    if (store->Get(key).GetLength() != 0) return 1;
    const char* file = store->GetFileName();
    if (!file) file = "";
    const uint32_t hash = GCrc::FromString(file) * 31u + GCrc::FromString(key);
    if (AlreadySaid(hash)) return 0;
    if (gSaidCount == kRemembered) gSaidCount = 0;
    gSaid[gSaidCount++] = hash;
    const char* section = store->GetCurrentSectionName().GetNarrow();
    PRINT_alert("Layout \"%s\": [%s] has no \"%s\"; %s\n", file, section ? section : "", key, what ? what : "");
    return 0;
}

void GUI_ResetLayoutReports() { gSaidCount = 0; }
