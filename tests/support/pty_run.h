// Runs a program in a pseudo-terminal the way a user meets it: a 25 x 80 terminal emulated by
// VtermScreen, keys typed as bytes, bounded waits for screen states, signals, the exit status
// and the terminal modes the program leaves behind. Also runs a program with plain pipes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"

struct ProgramOptions {
#ifdef KX_PROGRAM
  std::string program = KX_PROGRAM;
#else
  std::string program;
#endif
  std::string workingDirectory = ".";
  // Added to (or replacing in) the test's own environment; a pair with an empty value
  // removes the variable instead, e.g. {"COMSPEC", ""}.
  std::vector<std::pair<std::string, std::string>> environment;
  int rows = 25;
  int columns = 80;
  // Keys typed at the terminal before the program is started (PtyRun only): they wait
  // there for it, echoed as a terminal in its usual modes echoes them.
  std::string typedAhead;
};

// The environment a user's terminal gives the program: TERM=xterm-256color, no COMSPEC, no
// COLORTERM or NO_COLOR unless the options give them, then the options' own additions.
std::vector<std::string> ProgramEnvironment(const ProgramOptions& options);

struct ExitStatus {
  bool exited = false;  // false: killed by a signal, or still running at the deadline
  int code = -1;        // exit code when exited
  int signal = 0;       // the signal that ended it, when one did
  bool timedOut = false;
};
std::string Describe(const ExitStatus& status);

using ScreenCondition = std::function<bool(const VtermScreen&)>;

class PtyRun {
 public:
  static constexpr std::chrono::milliseconds kPatience{60000};  // only a broken run waits this long

  explicit PtyRun(const ProgramOptions& options);
  ~PtyRun();  // a program still running is killed
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void Type(std::string_view keys);
  // Types keys to a program that is not reading its input now (held by a ReadGate) and waits
  // until the terminal holds them ready for it, so that its next look at the input finds
  // them. False when they were not all there within the patience.
  bool TypeWhileNotReading(std::string_view keys, std::chrono::milliseconds patience = kPatience);
  void Signal(int signalNumber);
  pid_t Pid() const { return child_; }

  // Reads the program's output until the condition holds (checked after every chunk), the
  // program has ended with its output read, or the patience runs out. True when it holds.
  bool WaitUntil(const ScreenCondition& condition,
                 std::chrono::milliseconds patience = kPatience);
  bool WaitForText(std::string_view text, std::chrono::milliseconds patience = kPatience);
  // Reads the program's output until `fd` has something to read. False when the program
  // ended first (its output read) or the patience ran out.
  bool WaitUntilReadable(int fd, std::chrono::milliseconds patience = kPatience);
  // Waits for the end and reads all that was written; kills the program at the deadline.
  ExitStatus WaitForExit(std::chrono::milliseconds patience = kPatience);

  const VtermScreen& Screen() const { return *screen_; }
  const std::string& Output() const { return output_; }  // every byte written, in order
  bool Running() const { return !ended_; }

  // The terminal modes of the pty as the program found them, and as they are now.
  const termios& ModesAtStart() const { return modesAtStart_; }
  termios ModesNow() const;

  // Feeds bytes to the emulated terminal as if written by the program after it (used to
  // probe the state the program left, such as auto-wrap and the scrolling region).
  void FeedTerminal(std::string_view bytes) { screen_->Feed(bytes); }

 private:
  bool ReadChunk(int timeoutMs);  // false when nothing came within the timeout
  void TypeAhead(std::string_view keys);
  void Reap(int options);

  std::unique_ptr<VtermScreen> screen_;
  std::string output_;
  int master_ = -1;
  int slave_ = -1;  // kept open, so the modes stay readable after the program ends
  pid_t child_ = -1;
  bool ended_ = false;
  int waitStatus_ = 0;
  termios modesAtStart_{};
};

// Lists the differences between two sets of terminal modes; empty when they agree.
std::string ModeDifferences(const termios& before, const termios& after);

struct PipeResult {
  ExitStatus status;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the program with standard input fed from `input` (then closed) and standard output
// and standard error read through pipes.
PipeResult RunWithPipes(const ProgramOptions& options, std::string_view input,
                        std::chrono::milliseconds patience = PtyRun::kPatience);
