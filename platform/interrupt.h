// Ctrl+C and termination requests (SIGINT, SIGTERM). They do not end the
// process at once: each notes a quit request, which the message pump turns into
// a close request for every window (as the desktop's own quit does) and which
// the game loop honours at its next step, so the game ends through its normal
// shutdown. A second such signal ends the process the default way.
#pragma once

// Installs the handlers (again after a request, for the next one).
void INTERRUPT_install();
// Installs the handlers, then lets SIGINT and SIGTERM through: the launcher
// `qrz` holds them back until the game's program can take them, and one that
// came meanwhile is taken now.
void INTERRUPT_installatstart();
// True once a quit request has come.
bool INTERRUPT_requested();
// The signal that asked; 0 when none.
int INTERRUPT_signal();
// True once per request: the message pump asks, so that it queues the close
// requests only once.
bool INTERRUPT_takeforpump();
// Forgets a request (tests).
void INTERRUPT_clear();
