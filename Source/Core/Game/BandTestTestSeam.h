// Test entry points of the bandwidth probe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/netprobe.h"

// How the worker opens its socket (null: raw sockets); it returns a status of
// NetProbeOpen.
using BandOpener = int (*)(std::unique_ptr<NetProbeSocket>* out, std::string* report);
void SetBandOpener(BandOpener opener);
// The history file's folder (empty: the save folder).
void SetBandHistoryFolder(const std::string& folder);
// The log's folder in place of "savedata" beside the executable (empty: that
// one); the next line starts the file anew.
void SetBandLogFolder(const std::string& folder);
// Timeouts scaled by percent (100: as built), so tests of silent servers end soon.
void SetBandTimeoutScale(int percent);
// The clock the probe times its echoes and waits by, in milliseconds (null:
// the steady clock), so a test can run it on a network whose time it keeps.
using BandClock = double (*)();
void SetBandClock(BandClock clock);
