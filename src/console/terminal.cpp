// The host terminal behind the console: standard output is drawn on when it is a terminal
// (TERM not dumb), else it gets the plain transcript of rows 1-24 at the end; standard input,
// raw when it is a terminal, brings the keys. Signal handlers only record what happened,
// except where the run could otherwise be left with a terminal in raw mode (see below).
#include "console/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/failure.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/screen.h"

namespace {

constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kFrameInterval = 8 * kMillisecond;   // frames while work goes on
constexpr int64_t kLookInterval = 1 * kMillisecond;    // looks at the input
constexpr int64_t kEscapeWait = 25 * kMillisecond;     // for the rest of an escape sequence
constexpr int64_t kIdleBeforeSleep = 50 * kMillisecond;  // polling alone this long: sleep
constexpr int kSleepStepMilliseconds = 5;
constexpr int kUnansweredSignalSeconds = 3;

struct Host {
  bool taken = false;
  bool drawing = false;     // standard output is a terminal we draw on
  bool transcript = false;  // standard output gets the plain transcript at the end
  bool rawInput = false;
  bool inputEnded = false;
  bool interruptThrown = false;
  std::optional<Renderer> renderer;  // made when the program draws on a terminal
  KeyDecoder keys;
  uint64_t framedChanges = UINT64_MAX;  // the screen's change count at the last frame
  int framedRow = 0;
  int framedColumn = 0;
  int64_t lastFrame = 0;
  int64_t lastLook = 0;
  int64_t escapeSince = 0;
  int64_t idleSince = 0;  // first look since the last write or key; 0 while busy
  uint64_t changesAtLook = 0;  // the screen's change count at the last look at the input
};

Host host;
termios savedModes{};
bool modesSaved = false;

// Written by the signal handlers, read by the console operations.
volatile sig_atomic_t attention = 0;
volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
// What the handlers need to give the terminal back on their own.
volatile sig_atomic_t drawingForSignal = 0;
volatile sig_atomic_t rawForSignal = 0;
volatile sig_atomic_t cursorRowForSignal = 1;
volatile sig_atomic_t cursorColumnForSignal = 1;

// The coarse clock is read without a system call and in a few nanoseconds; its ticks of a few
// milliseconds are fine enough for frames, looks at the input and the Escape wait.
int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// --- Giving the terminal back from a signal handler: async-signal-safe calls only --------

size_t AppendDecimal(char* out, size_t at, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 11);
  while (count > 0) out[at++] = digits[--count];
  return at;
}

void RestoreFromSignal() {
  int savedErrno = errno;
  if (drawingForSignal) {
    static const char kReset[] = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[";
    char out[64];
    size_t at = sizeof kReset - 1;
    std::memcpy(out, kReset, at);
    at = AppendDecimal(out, at, cursorRowForSignal);
    out[at++] = ';';
    at = AppendDecimal(out, at, cursorColumnForSignal);
    out[at++] = 'H';
    ssize_t ignored = write(STDOUT_FILENO, out, at);
    (void)ignored;
  }
  if (rawForSignal) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes);
  errno = savedErrno;
}

// Set while the terminal is taken. The ending signals' handlers, once set, stay for the rest
// of the process; while this is clear, each gives its signal the default action, as if it
// were not there.
volatile sig_atomic_t handlersActive = 0;

bool TakeDefaultAction(int signalNumber) {
  if (handlersActive) return false;
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);  // delivered, by the default action, as the handler returns
  return true;
}

// Ends the process at once by the first ending signal, its default action restored, as a
// parent expects of a process that a signal ended.
[[noreturn]] void EndBySignalNow() {
  const int signalNumber = endSignal;
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

// A second ending signal, or one that no console operation picks up within a few seconds,
// gives the terminal back and ends the process at once; Ctrl-Z gives it back before stopping.
void OnEndSignal(int signalNumber) {
  if (TakeDefaultAction(signalNumber)) return;
  if (endSignal != 0) {  // asked twice: the run did not end in time
    RestoreFromSignal();
    EndBySignalNow();
  }
  endSignal = signalNumber;
  attention = 1;
  alarm(kUnansweredSignalSeconds);
}

// The program's own alarm runs out only after an ending signal; one sent from outside
// before that ends the run as any ending signal does.
void OnUnansweredSignal(int signalNumber) {
  if (TakeDefaultAction(signalNumber)) return;
  if (endSignal == 0) return OnEndSignal(signalNumber);
  RestoreFromSignal();
  EndBySignalNow();
}

// A fault (a signal the kernel raised for an instruction) gives the terminal back and then
// meets the handling it had before, when the instruction faults again on return; a fault
// signal sent by a process is sent again, to the handling it had before.
struct sigaction previousFaultActions[NSIG];

void OnFault(int signalNumber, siginfo_t* info, void*) {
  RestoreFromSignal();
  drawingForSignal = 0;
  rawForSignal = 0;
  sigaction(signalNumber, &previousFaultActions[signalNumber], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signalNumber);
}

void OnStop(int) {
  RestoreFromSignal();
  rawForSignal = 0;
  int savedErrno = errno;
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  signal(SIGTSTP, OnStop);
  resumed = 1;
  attention = 1;
  errno = savedErrno;
}

void OnContinue(int) {
  resumed = 1;
  attention = 1;
}

void OnResize(int) {
  resized = 1;
  attention = 1;
}

void SetHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

// The signals whose default action ends the process (SIGALRM and the real-time signals
// apart): each ends the run as Ctrl-C does.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGPIPE, SIGIO,     SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,
                                  SIGSYS,  SIGSTKFLT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

void InstallFaultHandler(int signalNumber) {
  struct sigaction action{};
  action.sa_sigaction = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(signalNumber, &action, &previousFaultActions[signalNumber]);
}

// The handlers that only give a terminal back (a fault, Ctrl-Z and continuing, a resize) are
// set only where there is one: without it they would do what the default actions do.
bool terminalHandlersSet = false;

void InstallHandlers(bool terminal) {
  if (terminal) {
    SetHandler(SIGTSTP, OnStop);
    SetHandler(SIGCONT, OnContinue);
    SetHandler(SIGWINCH, OnResize);
    for (int signalNumber : kFaultSignals) InstallFaultHandler(signalNumber);
    terminalHandlersSet = true;
  }
  handlersActive = 1;
  static bool endingHandlersSet = false;
  if (endingHandlersSet) return;
  endingHandlersSet = true;
  // A write beyond the file-size limit then fails with EFBIG, which the file layer reports
  // as a full disk, instead of killing the run with its files and terminal left as they are.
  // It stays ignored to the end, for the transcript that may go to a log file.
  signal(SIGXFSZ, SIG_IGN);
  for (int signalNumber : kEndingSignals) SetHandler(signalNumber, OnEndSignal);
  SetHandler(SIGALRM, OnUnansweredSignal);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    SetHandler(signalNumber, OnEndSignal);
  }
}

void RemoveHandlers() {
  handlersActive = 0;
  if (!terminalHandlersSet) return;
  terminalHandlersSet = false;
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  for (int signalNumber : kFaultSignals) {
    sigaction(signalNumber, &previousFaultActions[signalNumber], nullptr);
  }
}

// --- Modes and output ------------------------------------------------------------------

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Raw input, but signals stay on: Ctrl-C ends the run and Ctrl-Z stops it, as the user expects.
void EnterRawMode() {
  if (!modesSaved) return;
  termios raw = savedModes;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) rawForSignal = 1;
}

// Bytes wait on the terminal that came while it still echoed them.
bool TypedAheadAndEchoed() {
  if (!rawForSignal || !(savedModes.c_lflag & ECHO)) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

void RestoreModes() {
  if (!rawForSignal) return;
  rawForSignal = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes);  // fails harmlessly on a vanished terminal
}

// One write() for the whole text as a rule; a terminal that has gone away ends the drawing.
void Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {  // output left non-blocking by someone: wait for room
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      poll(&output, 1, 100);
      continue;
    }
    if (written <= 0) {
      host.drawing = false;
      drawingForSignal = 0;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void ReadTerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    host.renderer->SetTerminalSize(Screen::kRows, Screen::kColumns);
    return;
  }
  host.renderer->SetTerminalSize(size.ws_row, size.ws_col);
}

void SendFrame(const Screen& screen) {
  host.lastFrame = Now();
  if (!host.drawing) return;
  bool cursorMoved =
      screen.CursorRow() != host.framedRow || screen.CursorColumn() != host.framedColumn;
  if (screen.Changes() == host.framedChanges && !cursorMoved) return;
  std::string frame = host.renderer->Frame(screen);
  host.framedChanges = screen.Changes();
  host.framedRow = screen.CursorRow();
  host.framedColumn = screen.CursorColumn();
  cursorRowForSignal = host.renderer->CursorRowSent();
  cursorColumnForSignal = host.renderer->CursorColumnSent();
  Send(frame);
}

void Repaint(const Screen& screen, std::string_view before) {
  std::string bytes(before);
  bytes += host.renderer->Begin();
  host.renderer->Invalidate();
  host.framedChanges = UINT64_MAX;
  Send(bytes);
  SendFrame(screen);
}

void Resume(const Screen& screen) {
  if (host.rawInput && InForeground()) EnterRawMode();
  if (host.drawing) Repaint(screen, "");
}

void Resize(const Screen& screen) {
  if (!host.drawing) return;
  ReadTerminalSize();
  Repaint(screen, "\x1b[0m\x1b[2J");
}

// Rows 1-24 as text lines, without the empty rows at the end.
std::string Transcript(const Screen& screen, std::string_view lineEnd) {
  std::string text;
  std::string pendingEmpty;
  for (int row = 1; row <= Screen::kTextAreaRows; ++row) {
    std::string line = screen.TextOfRows(row, row);
    line.pop_back();
    if (line.empty()) {
      pendingEmpty += lineEnd;
      continue;
    }
    text += pendingEmpty;
    pendingEmpty.clear();
    text += line;
    text += lineEnd;
  }
  return text;
}

// --- Input -----------------------------------------------------------------------------

// At most as many bytes as the key queue has room for: the rest stays in standard input.
void ReadInput() {
  char bytes[kTypeAheadKeys];
  const size_t room = std::min(host.keys.RoomForBytes(), sizeof bytes);
  ssize_t count = read(STDIN_FILENO, bytes, room);
  if (count > 0) {
    host.keys.Feed(std::string_view(bytes, static_cast<size_t>(count)));
    if (host.keys.AwaitingRest()) host.escapeSince = Now();
    return;
  }
  if (count == 0 || (errno != EAGAIN && errno != EINTR)) host.inputEnded = true;
}

void SleepMilliseconds(int milliseconds) {
  timespec step{0, milliseconds * kMillisecond};
  nanosleep(&step, nullptr);
}

// Reads what standard input has, waiting for it up to the given time. While the key queue
// is full the input is not looked at: the wait is slept, and the bytes stay where they are.
// The rest of an Escape's sequence may be among them, so its wait runs only while there is
// room to read it.
void LookAtInput(int waitMilliseconds) {
  const bool room = host.keys.RoomForBytes() > 0;
  if (host.inputEnded || !room) {
    if (waitMilliseconds > 0) SleepMilliseconds(waitMilliseconds);
  } else {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, waitMilliseconds);
    if (ready > 0 && (input.revents & POLLNVAL)) host.inputEnded = true;
    if (ready > 0 && !(input.revents & POLLNVAL)) ReadInput();
  }
  if (host.keys.AwaitingRest() &&
      (host.inputEnded || (room && Now() - host.escapeSince >= kEscapeWait))) {
    host.keys.EndOfWait();
  }
}

// An Escape has come with no key before it: waits, up to the short wait from its arrival,
// for the rest of its sequence, so that this same poll returns the Escape or the key.
void AwaitRestOfSequence() {
  while (host.keys.AwaitingRest() && !host.keys.HasKey()) {
    int64_t left = host.escapeSince + kEscapeWait - Now();
    LookAtInput(left > 0 ? static_cast<int>((left + kMillisecond - 1) / kMillisecond) : 0);
  }
}

}  // namespace

void TakeTerminal(const Screen& screen) {
  if (host.taken) return;
  const char* term = std::getenv("TERM");
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  host = Host{};
  host.taken = true;
  host.drawing = isatty(STDOUT_FILENO) && !dumb;
  host.transcript = !host.drawing;
  host.rawInput = isatty(STDIN_FILENO);
  host.keys = KeyDecoder(host.rawInput);
  if (host.rawInput && !modesSaved) modesSaved = tcgetattr(STDIN_FILENO, &savedModes) == 0;
  endSignal = 0;
  attention = 0;
  InstallHandlers(host.drawing || host.rawInput);
  if (host.rawInput) EnterRawMode();
  if (!host.drawing) return;
  host.renderer.emplace(ColourModeFrom(std::getenv("NO_COLOR"), std::getenv("COLORTERM")));
  ReadTerminalSize();
  drawingForSignal = 1;
  cursorRowForSignal = screen.CursorRow();
  cursorColumnForSignal = std::min(screen.CursorColumn(), Screen::kColumns);
  // Keys typed before the terminal was raw have been echoed at its cursor, on a row the
  // program may never draw (row 25, or below a tall screen): that row is cleared first.
  std::string begin = TypedAheadAndEchoed() ? "\r\x1b[K" : "";
  Send(begin + host.renderer->Begin());
}

void GiveTerminalBack(const Screen& screen) {
  if (!host.taken) return;
  host.taken = false;
  alarm(0);
  if (host.drawing) {
    SendFrame(screen);
    std::string bytes = host.renderer->End(screen);
    // What did not fit on a small terminal is printed below, so that nothing is lost.
    if (!host.renderer->TerminalFits()) {
      bytes += "\x1b[" + std::to_string(host.renderer->TerminalRows()) + ";1H\r\n";
      bytes += Transcript(screen, "\r\n");
    }
    Send(bytes);
  }
  drawingForSignal = 0;
  RestoreModes();
  RemoveHandlers();
  if (host.transcript) Send(Transcript(screen, "\n"));
}

void ServiceTerminal(const Screen& screen) {
  if (!attention) return;
  attention = 0;
  if (!host.taken) return;
  if (endSignal != 0 && !host.interruptThrown) {
    host.interruptThrown = true;
    throw RunInterrupted{endSignal};
  }
  if (resumed) {
    resumed = 0;
    Resume(screen);
  }
  if (resized) {
    resized = 0;
    Resize(screen);
  }
}

void AfterScreenWrite(const Screen& screen) {
  host.idleSince = 0;
  if (host.drawing && Now() - host.lastFrame >= kFrameInterval) SendFrame(screen);
}

void FlushTerminal(const Screen& screen) { SendFrame(screen); }

void FlushTerminalForCommand(const Screen& screen) {
  SendFrame(screen);
  if (host.renderer) host.renderer->ForgetCursorAndColour();
  host.framedRow = 0;  // so that the next frame places the cursor again
}

std::string PollTerminalKey(const Screen& screen, bool lookNow) {
  if (!host.taken) return {};
  int64_t now = Now();
  if (host.drawing && now - host.lastFrame >= kFrameInterval) SendFrame(screen);
  if (lookNow || now - host.lastLook >= kLookInterval || host.lastLook == 0) {
    int wait = 0;
    // Writes act on the screen model alone: they show only in the screen's change count.
    if (screen.Changes() != host.changesAtLook) host.idleSince = 0;
    host.changesAtLook = screen.Changes();
    if (host.idleSince == 0) host.idleSince = now;
    if (now - host.idleSince >= kIdleBeforeSleep && !host.keys.HasKey()) {
      SendFrame(screen);
      wait = kSleepStepMilliseconds;
    }
    LookAtInput(wait);
    host.lastLook = now;
  }
  AwaitRestOfSequence();
  std::string key = host.keys.TakeKey();
  if (!key.empty()) host.idleSince = 0;
  return key;
}

void LookAtTerminalInputNow(const Screen& screen) {
  if (!host.taken) return;
  const int64_t now = Now();
  if (host.drawing && now - host.lastFrame >= kFrameInterval) SendFrame(screen);
  host.idleSince = 0;  // a loop that takes its polls in steps is busy
  LookAtInput(0);
  host.lastLook = now;
}

bool TerminalKeyQueued() { return host.keys.HasKey() || host.keys.AwaitingRest(); }

bool TerminalKeysMayStillCome() {
  if (!host.taken) return host.keys.HasKey();
  return !host.inputEnded || host.keys.HasKey() || host.keys.AwaitingRest();
}

void WaitStep(const Screen& screen) {
  ServiceTerminal(screen);
  if (!host.taken) {
    SleepMilliseconds(kSleepStepMilliseconds);
    return;
  }
  LookAtInput(kSleepStepMilliseconds);
}

void SoundBell(const Screen& screen) {
  if (!host.drawing) return;
  SendFrame(screen);
  Send("\a");
}
