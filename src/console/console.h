// The console operations: 25 x 80 colour text screen, keyboard, bell and clock.
// Rows and columns count from 1, as on the PC. Texts are code page 437 bytes.
// Every operation acts on the screen model (screen.h); a renderer brings the terminal up to
// date with it. Out-of-range colours and positions raise failure code 5.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Screen;

void ClearScreen();
void SelectTextScreen();
void SetColour(int foreground, int background);
// Moving the cursor and writing act on the screen model alone; the host catches up with the
// model in the operations that serve it (PollKey, a step of polls, Pause, SetColour,
// ClearScreen, Beep, a command run, the end of the run).
void MoveCursor(int row, int column);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void WriteNumber(int16_t value);
// "", one character, or "\0" + scan code. In a quick run of polls most answer at once; every
// few hundred (every one when they come slowly, as at a prompt that sleeps) serves the host:
// signals, frames for the terminal, a look at the input at most every millisecond or so.
std::string PollKey();
void Beep();
float ClockSeconds();
void Pause(int seconds);

// --- Host side -------------------------------------------------------------------------

// False once standard input has ended and every key it delivered has been taken: no key
// will ever come again.
bool KeysMayStillCome();

// Polls until a key comes and gives it, waiting a moment between the polls; gives "" at
// once when no key can come any more, so that a prompt never waits for ever.
std::string WaitForKey();

// Takes the terminal at the start of a run (raw keyboard, signal handlers); gives it back
// (modes, scrolling region, auto-wrap, cursor, colours) at the end, or prints the plain
// transcript when standard output is no terminal. Both are safe to call more than once.
void TakeConsole();
void GiveConsoleBack();

// Makes the terminal show the screen model exactly now. The console otherwise sends changed
// cells at most every few milliseconds; the command layer calls this before it runs a
// command, so that the command starts on a screen that is up to date. As a command may write
// to the terminal itself, the next frame sets the terminal's cursor and colours anew.
void FlushConsole();

// Makes the terminal show the screen model now, for a text that is replaced again at once
// (a notice shown while the program works on, then erased): without it the terminal could
// skip it, as it is sent changed cells only every few milliseconds.
void ShowConsoleNow();

// Where a prompt, a recording or a pass begins: the next PollKey looks at standard input at
// once, however soon after the last look, so that a key typed ahead (waiting in a pipe or the
// terminal before the program even started) is returned by that very poll, and the quiet
// polls that a loop may take in one step (QuietPolls) begin only behind it. A pause does this
// for the poll after it.
void LookForKeysAtNextPoll();

// The screen model as it stands now.
const Screen& CurrentScreen();

// True for the key text of the Escape key (code 27), the one key the byte loops look for.
inline bool IsEscape(const std::string& key) { return key.size() == 1 && key[0] == '\x1B'; }

// For a loop that polls after every byte: up to `wanted` of its next polls taken as one step,
// before the bytes they stand for. The step serves the host and looks at the input at once;
// when a key is waiting it takes no poll (0), so that the loop polls byte by byte and meets
// the key at its very byte. Otherwise it takes as many as it lets one step take (at most
// kPollsInOneStep) and gives that count; each of them answers "" as PollKey would, since
// nothing looks at the keyboard or the screen within the step. A key that comes during the
// step is met by the loop's next step or poll. A caller may stop short of the count taken (a
// difference ends its loop): the polls it did not make are simply not made.
inline constexpr int kPollsInOneStep = 64 * 1024;
int TakePollsInOneStep(int wanted);
