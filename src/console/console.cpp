// The console operations: each acts on the one screen model and then lets the host terminal
// catch up (terminal.h). Under UseTestConsole there is no host at all: keys come from a text,
// the clock may be a function, and nothing is drawn or printed.
#include "console/console.h"

#include <time.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "console/screen.h"
#include "console/terminal.h"

namespace {

struct TestConsole {
  bool active = false;
  bool keepInputOpen = false;
  std::function<float()> clock;
  std::deque<std::string> keys;
};

Screen screen;
TestConsole test;
int beeps = 0;

// A test key text is a run of PC key texts: "\0" and the scan code after it are one key,
// every other character is a key of its own.
void QueueKeyTexts(std::string_view keys) {
  for (size_t at = 0; at < keys.size(); ++at) {
    if (keys[at] == '\0' && at + 1 < keys.size()) {
      test.keys.emplace_back(keys.substr(at, 2));
      ++at;
      continue;
    }
    test.keys.emplace_back(1, keys[at]);
  }
}

void BeforeOperation() {
  if (!test.active) ServiceTerminal(screen);
}

void AfterWrite() {
  if (!test.active) AfterScreenWrite(screen);
}

float TimeOfDaySeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  int hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  double seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return static_cast<float>(seconds + hundredths / 100.0);
}

}  // namespace

void ClearScreen() {
  BeforeOperation();
  screen.Clear();
  AfterWrite();
}

// On a terminal the colour text screen is always there: the mode is never changed, so
// GiveConsoleBack has no mode to set again.
void SelectTextScreen() { BeforeOperation(); }

void SetColour(int foreground, int background) {
  BeforeOperation();
  screen.SetColour(foreground, background);
}

void MoveCursor(int row, int column) {
  BeforeOperation();
  screen.MoveCursor(row, column);
  AfterWrite();
}

void WriteText(std::string_view text) {
  BeforeOperation();
  screen.WriteText(text);
  AfterWrite();
}

void WriteLine(std::string_view text) {
  BeforeOperation();
  screen.WriteLine(text);
  AfterWrite();
}

void WriteNumber(int16_t value) {
  BeforeOperation();
  screen.WriteNumber(value);
  AfterWrite();
}

std::string PollKey() {
  BeforeOperation();
  if (!test.active) return PollTerminalKey(screen);
  if (test.keys.empty()) return "";
  std::string key = std::move(test.keys.front());
  test.keys.pop_front();
  return key;
}

void Beep() {
  BeforeOperation();
  ++beeps;
  if (!test.active) SoundBell(screen);
}

float ClockSeconds() {
  if (test.active && test.clock) return test.clock();
  return TimeOfDaySeconds();
}

// The end is S + N formed in double from the stored 4-byte start, so a start near midnight
// cannot round the end up or down; a reading below the start means midnight has passed. The
// start reading also serves as the first reading T, so a pause of 0 seconds reads the clock
// once.
void Pause(int seconds) {
  BeforeOperation();
  if (!test.active) FlushTerminal(screen);
  bool sleeps = !(test.active && test.clock);
  float start = ClockSeconds();
  double end = static_cast<double>(start) + seconds;
  for (float now = start; now < end && now >= start; now = ClockSeconds()) {
    if (!sleeps) continue;
    if (test.active) {
      timespec step{0, 5'000'000};
      nanosleep(&step, nullptr);
      continue;
    }
    WaitStep(screen);
  }
}

bool KeysMayStillCome() {
  if (test.active) return test.keepInputOpen || !test.keys.empty();
  return TerminalKeysMayStillCome();
}

void TakeConsole() {
  if (!test.active) TakeTerminal(screen);
}

void GiveConsoleBack() {
  if (!test.active) GiveTerminalBack(screen);
}

void FlushConsole() {
  if (!test.active) FlushTerminalForCommand(screen);
}

const Screen& CurrentScreen() { return screen; }

void UseTestConsole(std::string keys, bool keepInputOpen, std::function<float()> clock) {
  test = TestConsole{};
  test.active = true;
  test.keepInputOpen = keepInputOpen;
  test.clock = std::move(clock);
  QueueKeyTexts(keys);
  screen = Screen();
  beeps = 0;
}

void QueueTestKeys(std::string_view keys) { QueueKeyTexts(keys); }

void UseHostConsole() {
  GiveTerminalBack(screen);
  test = TestConsole{};
  screen = Screen();
  beeps = 0;
}

int BeepsSounded() { return beeps; }
