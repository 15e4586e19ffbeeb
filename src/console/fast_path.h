// The inline fast path of the console operations that the byte loops call once or twice for
// every object byte (MoveCursor, WriteText, WriteLine, PollKey): while the host has nothing
// due they act on the screen model alone. Every few calls, and at once after a signal, the
// full operation runs and serves the host: signals, frames for the terminal, looks at input.
#pragma once

#include "console/screen.h"

namespace console_fast {

// How many calls may take the fast path before the host is served again: many while the
// calls come in a quick run (a byte loop), none while they come slowly (a prompt that sleeps
// between its polls), so that a typed key is always seen within milliseconds.
inline constexpr int kCallsPerServiceInARun = 256;

extern Screen g_screen;
// Counted down by the fast path. A signal is served at the latest when it runs out, a few
// calls later (the handlers only raise a flag that the full path looks at).
extern int g_callsBeforeService;
// PollKey counts its own calls, so that the input is looked at however the calls of a loop
// fall between the services of the other operations.
extern int g_pollsBeforeLook;
// True while a key is waiting in a queue: PollKey must then take the full path.
extern bool g_keyQueued;

inline bool TakeFastPath() {
  if (g_callsBeforeService <= 0) return false;
  --g_callsBeforeService;
  return true;
}

}  // namespace console_fast
