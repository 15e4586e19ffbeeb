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
#include "console/test_console.h"

namespace {

struct TestConsole {
  bool active = false;
  bool keepInputOpen = false;
  std::function<float()> clock;
  std::deque<std::string> keys;
};

// How many polls in a quick run may answer at once before the host is served again; the
// polls of a loop that sleeps between them always serve it, so that a typed key is seen
// within milliseconds.
constexpr int kPollsPerServiceInARun = 256;

Screen screen;
TestConsole test;
// Counted down by the quick answers of PollKey. A signal is served when it runs out, a few
// hundred polls later at most (the handlers only raise a flag that the host side looks at).
int pollsBeforeLook = 0;
bool keyQueued = false;  // a key waits in a queue: PollKey must serve the host
int beeps = 0;
bool lookDue = false;  // the next PollKey looks at the input, however soon after the last look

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

// Every operation but the inline ones (console.h) serves the host first.
void NoteQueuedKeys();

// Polls served less than this apart form a quick run.
constexpr int64_t kRunGapNanoseconds = 100'000;

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Polls made in a quick run may answer at once for a while; slow ones never do.
void AllowFastPolls() {
  static int64_t lastLook = 0;
  const int64_t now = MonotonicNanoseconds();
  const bool inARun = now - lastLook < kRunGapNanoseconds;
  lastLook = now;
  pollsBeforeLook = inARun ? kPollsPerServiceInARun : 0;
}

void BeforeOperation() {
  if (!test.active) ServiceTerminal(screen);
  NoteQueuedKeys();
}

void AfterWrite() {
  if (!test.active) AfterScreenWrite(screen);
}

void NoteQueuedKeys() {
  keyQueued = test.active ? !test.keys.empty() : TerminalKeyQueued();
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

std::string PollKeyServed() {
  BeforeOperation();
  AllowFastPolls();
  std::string key;
  if (!test.active) {
    key = PollTerminalKey(screen, std::exchange(lookDue, false));
  } else if (!test.keys.empty()) {
    key = std::move(test.keys.front());
    test.keys.pop_front();
  }
  NoteQueuedKeys();
  return key;
}

// One step of a wait: at a terminal a look at standard input for a few milliseconds, under
// the test console a sleep of as long.
void WaitAMoment() {
  if (test.active) {
    timespec step{0, 5'000'000};
    nanosleep(&step, nullptr);
    return;
  }
  WaitStep(screen);
}

}  // namespace

void MoveCursor(int row, int column) { screen.MoveCursor(row, column); }
void WriteText(std::string_view text) { screen.WriteText(text); }
void WriteLine(std::string_view text) { screen.WriteLine(text); }

std::string PollKey() {
  if (keyQueued || pollsBeforeLook <= 0) return PollKeyServed();
  --pollsBeforeLook;
  return {};
}

int TakePollsInOneStep(int wanted) {
  BeforeOperation();
  if (!test.active) {
    LookAtTerminalInputNow(screen);
    lookDue = false;
    NoteQueuedKeys();
  }
  if (keyQueued || wanted <= 0) return 0;
  return std::min(wanted, kPollsInOneStep);
}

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

void WriteNumber(int16_t value) {
  BeforeOperation();
  screen.WriteNumber(value);
  AfterWrite();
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
    if (sleeps) WaitAMoment();
  }
  NoteQueuedKeys();  // keys typed during the pause wait for the next PollKey
  LookForKeysAtNextPoll();  // and so do those typed in its last moments
}

void LookForKeysAtNextPoll() {
  lookDue = true;
  pollsBeforeLook = 0;
}

bool KeysMayStillCome() {
  if (test.active) return test.keepInputOpen || !test.keys.empty();
  return TerminalKeysMayStillCome();
}

std::string WaitForKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty() || !KeysMayStillCome()) return key;
    WaitAMoment();
  }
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

void ShowConsoleNow() {
  if (!test.active) FlushTerminal(screen);
}

const Screen& CurrentScreen() { return screen; }

void UseTestConsole(std::string keys, TestInput input, std::function<float()> clock) {
  test = TestConsole{};
  test.active = true;
  test.keepInputOpen = input == TestInput::StaysOpen;
  test.clock = std::move(clock);
  QueueKeyTexts(keys);
  screen = Screen();
  beeps = 0;
  pollsBeforeLook = 0;
  lookDue = false;
  NoteQueuedKeys();
}

void QueueTestKeys(std::string_view keys) {
  QueueKeyTexts(keys);
  NoteQueuedKeys();
}

void UseHostConsole() {
  GiveTerminalBack(screen);
  test = TestConsole{};
  screen = Screen();
  beeps = 0;
  pollsBeforeLook = 0;
  lookDue = false;
  NoteQueuedKeys();
}

int BeepsSounded() { return beeps; }
