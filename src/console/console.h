// The console operations: 25 x 80 colour text screen, keyboard, bell and clock.
// Rows and columns count from 1, as on the PC. Texts are code page 437 bytes.
// Every operation acts on the screen model (screen.h); a renderer brings the terminal up to
// date with it. Out-of-range colours and positions raise failure code 5.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/fast_path.h"

class Screen;

void ClearScreen();
void SelectTextScreen();
void SetColour(int foreground, int background);
inline void MoveCursor(int row, int column);
inline void WriteText(std::string_view text);
inline void WriteLine(std::string_view text);
void WriteNumber(int16_t value);
inline std::string PollKey();  // "", one character, or "\0" + scan code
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

// For tests that drive the console or whole runs in-process: no terminal output and no
// transcript, keys taken from the given text; once it is used up no key comes any more
// (KeysMayStillCome() turns false) unless TestInput::StaysOpen. The clock, when given, replaces the
// time of day (Pause then waits on it without sleeping). The screen is reset to its start
// state (blank, colour 7 on 0, cursor at 1,1) and the beep count to 0. The key text is PC key
// texts one after another: "\0" and the scan code after it are one key, any other character is
// a key by itself.
enum class TestInput { EndsWithKeys, StaysOpen };
void UseTestConsole(std::string keys, TestInput input = TestInput::EndsWithKeys,
                    std::function<float()> clock = nullptr);
void QueueTestKeys(std::string_view keys);
int BeepsSounded();
// Leaves the test console, for tests of the host terminal itself: the screen is reset and the
// next TakeConsole takes standard input and output.
void UseHostConsole();

// --- The operations with an inline fast path (fast_path.h) -------------------------------

std::string PollKeyServed();

// Moving the cursor and writing act on the screen model alone; the host catches up with the
// model in the operations that serve it (PollKey, Pause, SetColour, ClearScreen, Beep, a
// command run, the end of the run).
[[gnu::always_inline]] inline void MoveCursor(int row, int column) {
  console_fast::g_screen.MoveCursor(row, column);
}

[[gnu::always_inline]] inline void WriteText(std::string_view text) {
  console_fast::g_screen.WriteText(text);
}

[[gnu::always_inline]] inline void WriteLine(std::string_view text) {
  console_fast::g_screen.WriteLine(text);
}

// True for the key text of the Escape key (code 27), the one key the byte loops look for.
[[gnu::always_inline]] inline bool IsEscape(const std::string& key) {
  return key.size() == 1 && key[0] == '\x1B';
}

// How many of the next PollKey calls would give the empty text at once and look at nothing
// (no key is queued and the host is not due to be served). A loop that polls after every byte
// may stand for that many polls in one step with SkipQuietPolls: nothing can tell the
// difference, since nothing looks at the screen or the keyboard in between.
[[gnu::always_inline]] inline int QuietPolls() {
  return console_fast::g_keyQueued ? 0 : console_fast::g_pollsBeforeLook;
}

[[gnu::always_inline]] inline void SkipQuietPolls(int count) {
  console_fast::g_pollsBeforeLook -= count;
}

[[gnu::always_inline]] inline std::string PollKey() {
  if (console_fast::g_keyQueued || console_fast::g_pollsBeforeLook <= 0) return PollKeyServed();
  --console_fast::g_pollsBeforeLook;
  return {};
}
