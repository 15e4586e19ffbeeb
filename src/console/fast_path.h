// The inline fast path of the console operations that the byte loops call once or twice for
// every object byte. MoveCursor and the writes act on the screen model alone. PollKey returns
// at once while no key is queued and it has been called in a quick run; every few hundred
// calls of a run (every call when they come slowly, as at a prompt that sleeps) it takes the
// full path, which serves the host: signals, frames for the terminal, a look at the input.
#pragma once

#include "console/screen.h"

namespace console_fast {

// How many polls in a quick run may return at once before the host is served again; the
// polls of a loop that sleeps between them always take the full path, so that a typed key
// is seen within milliseconds.
inline constexpr int kPollsPerServiceInARun = 256;

extern Screen g_screen;
// Counted down by the fast path of PollKey. A signal is served when it runs out, a few
// hundred polls later at most (the handlers only raise a flag that the full path looks at).
extern int g_pollsBeforeLook;
// True while a key is waiting in a queue: PollKey must then take the full path.
extern bool g_keyQueued;

}  // namespace console_fast
