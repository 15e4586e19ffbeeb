// The host side of the console: the terminal (or plain output) that shows the screen model,
// standard input that brings the keys, the bell, and the signals that end, stop or resize
// the run. Only console.cpp calls these; they do nothing until TakeTerminal.
#pragma once

#include <string>

class Screen;

void TakeTerminal(const Screen& screen);
void GiveTerminalBack(const Screen& screen);

// Called at the start of every console operation: throws RunInterrupted once a signal asks
// the run to end, repaints after a resize or a resumption. Cheap when nothing happened.
void ServiceTerminal(const Screen& screen);
// Called after a write: sends a frame when one is due (at most every few milliseconds).
void AfterScreenWrite(const Screen& screen);
// Sends a frame now, so that the terminal shows the screen exactly.
void FlushTerminal(const Screen& screen);
// Sends a frame now, before a command runs that may write to the terminal itself; afterwards
// the terminal's cursor and colours count as unknown.
void FlushTerminalForCommand(const Screen& screen);

// The next key from standard input, or "" when none is waiting. Looks at the input at most
// about every millisecond, and at once when lookNow; a caller that does nothing but poll is
// put to sleep in short steps. An Escape from a terminal with no key before it is waited on
// here for the rest of its sequence, so that the key it starts is returned by this call.
std::string PollTerminalKey(const Screen& screen, bool lookNow);
// Before a step of polls taken at once: sends a frame when one is due and reads what the input
// holds now, without waiting; TerminalKeyQueued then tells whether a key came.
void LookAtTerminalInputNow(const Screen& screen);
bool TerminalKeysMayStillCome();
bool TerminalKeyQueued();  // a key, or an Escape that may start one, waits to be taken
// One short step of a wait: sleeps a few milliseconds, reading typed keys into the queue.
void WaitStep(const Screen& screen);

void SoundBell(const Screen& screen);
