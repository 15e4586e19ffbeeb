// PtyRun and RunWithPipes. The parent keeps the pty's slave side open for the whole run, so
// the master never reports an end of its own: the end of the program is learnt from waitpid
// between bounded polls, and then whatever it wrote is drained from the master.
#include "support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// Starts the program under test as a child process, either in a pseudo-terminal or on three pipes,
// and collects its output and its end. Both ways build the environment in the parent, fork, and
// finish in ExecProgram. In a terminal run the waits share one pattern: ReadChunk moves bytes from
// the master into output_ and screen_, Reap notes the end in ended_ and waitStatus_, and a
// steady-clock deadline bounds the loop. A pipe run is a single call that pumps the pipes together
// and then reaps the child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 50;  // longest single poll, so that an end is noticed soon

std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

// Drops every entry of that name, duplicates included, before adding the new one. An empty value
// stops after the removal, so the program sees the variable as unset, not as empty.
void SetVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
  std::erase_if(environment, [&](const std::string& entry) { return NameOf(entry) == name; });
  if (!value.empty()) environment.push_back(name + "=" + value);
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child after the fork, hence _exit: the parent's exit handlers and buffered output
// must not run a second time here. The directory is entered first, so a relative program path is
// looked up from workingDirectory.
[[noreturn]] void ExecProgram(const ProgramOptions& options, std::vector<std::string>& env) {
  if (chdir(options.workingDirectory.c_str()) != 0) {
    std::string message = "cannot enter " + options.workingDirectory + "\n";
    (void)!write(2, message.data(), message.size());
    _exit(126);
  }
  std::vector<std::string> arguments{options.program};
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(env);
  execve(options.program.c_str(), argv.data(), envp.data());
  std::string message = "cannot start " + options.program + ": " + std::strerror(errno) + "\n";
  (void)!write(2, message.data(), message.size());
  _exit(127);
}

// Exit code 3 gives exited = true and code = 3; death by SIGKILL gives signal = 9 and leaves
// exited false and code at -1.
ExitStatus FromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// A negative rest is raised to 0, because poll takes a negative timeout as waiting without end.
// The fraction is cut, so 0.9 ms left already counts as the deadline.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void AppendFlagDifferences(std::string& out, const char* field, tcflag_t before,
                           tcflag_t after) {
  if (before == after) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s %#lo -> %#lo; ", field,
                static_cast<unsigned long>(before), static_cast<unsigned long>(after));
  out += text;
}

}  // namespace

// Later settings win, since SetVariable replaces: the options come last and can set TERM again or
// bring back a variable removed here.
std::vector<std::string> ProgramEnvironment(const ProgramOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  SetVariable(environment, "TERM", "xterm-256color");
  SetVariable(environment, "COMSPEC", "");
  SetVariable(environment, "COLORTERM", "");
  SetVariable(environment, "NO_COLOR", "");
  for (const auto& [name, value] : options.environment) SetVariable(environment, name, value);
  return environment;
}

// The deadline is asked about first, because a run that RunWithPipes killed there can carry signal
// 9 as well.
std::string Describe(const ExitStatus& status) {
  if (status.timedOut) return "still running at the deadline";
  if (status.exited) return "exit code " + std::to_string(status.code);
  if (status.signal != 0) return "ended by signal " + std::to_string(status.signal);
  return "unknown end";
}

PtyRun::PtyRun(const ProgramOptions& options)
    : screen_(std::make_unique<VtermScreen>(options.rows, options.columns)) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &modesAtStart_);
  if (!options.typedAhead.empty()) TypeAhead(options.typedAhead);
  std::vector<std::string> environment = ProgramEnvironment(options);
  child_ = fork();
  if (child_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child_ == 0) {
    close(master_);
    // login_tty starts a new session with the slave as its controlling terminal. The child thereby
    // leads a process group numbered like its pid, which the kills of -child_ rely on.
    if (login_tty(slave_) != 0) _exit(125);
    ExecProgram(options, environment);
  }
}

// Input reaches the terminal's side of a pty a moment after it was written; in the usual
// line mode a key typed is not readable there before its line ends. So the keys are typed
// with line mode off until the slave, which this side keeps open, holds them all, and then
// the modes go back to what they were; the keys stay waiting.
void PtyRun::TypeAhead(std::string_view keys) {
  termios characterMode = modesAtStart_;
  characterMode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // With VTIME at 0, poll reports the slave readable only once VMIN bytes wait, so a single poll
  // covers all the keys. cc_t is one byte, so the count reaches 255 at most.
  characterMode.c_cc[VMIN] = static_cast<cc_t>(keys.size());
  characterMode.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &characterMode);
  Type(keys);
  pollfd slave{slave_, POLLIN, 0};
  const bool arrived = poll(&slave, 1, static_cast<int>(kPatience.count())) == 1;
  int waiting = 0;
  ioctl(slave_, FIONREAD, &waiting);
  tcsetattr(slave_, TCSANOW, &modesAtStart_);
  if (!arrived || waiting != static_cast<int>(keys.size()))
    throw std::runtime_error("the keys typed ahead did not reach the terminal");
}

// Once ended_ is set the child has been reaped and its pid may belong to another process, so
// nothing is signalled then.
PtyRun::~PtyRun() {
  if (!ended_ && child_ > 0) {
    kill(-child_, SIGKILL);  // the program and any command it started
    // The group exists only after the child has got through login_tty; this kill reaches it before
    // that.
    kill(child_, SIGKILL);
    Reap(0);
  }
  close(master_);
  close(slave_);
}

void PtyRun::Type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(std::string("typing: ") + std::strerror(errno));
    keys.remove_prefix(static_cast<size_t>(written));
  }
}

bool PtyRun::TypeWhileNotReading(std::string_view keys, std::chrono::milliseconds patience) {
  Type(keys);
  // Input reaches the terminal's side of the pty a moment after it was written: the slave,
  // which this side keeps open, becomes readable when it is there.
  pollfd slave{slave_, POLLIN, 0};
  if (poll(&slave, 1, static_cast<int>(patience.count())) <= 0) return false;
  int waiting = 0;
  ioctl(slave_, FIONREAD, &waiting);
  return waiting == static_cast<int>(keys.size());
}

void PtyRun::Signal(int signalNumber) {
  if (!ended_) kill(child_, signalNumber);
}

// With 0 this blocks until the end, with WNOHANG it only looks. Once waitpid has handed over the
// child, waitStatus_ is final and further calls do nothing.
void PtyRun::Reap(int options) {
  if (ended_) return;
  pid_t done = waitpid(child_, &waitStatus_, options);
  if (done == child_) ended_ = true;
}

bool PtyRun::ReadChunk(int timeoutMs) {
  pollfd poller{master_, POLLIN, 0};
  int ready = poll(&poller, 1, timeoutMs);
  if (ready <= 0 || (poller.revents & POLLIN) == 0) return false;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  output_.append(buffer, static_cast<size_t>(got));
  screen_->Feed(std::string_view(buffer, static_cast<size_t>(got)));
  return true;
}

bool PtyRun::WaitUntil(const ScreenCondition& condition, std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  while (!condition(*screen_)) {
    if (ended_) {
      if (!ReadChunk(0)) return false;  // ended, and everything it wrote has been read
      continue;
    }
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    // The end is looked for only after a quiet slice of at most 50 ms. Finding it does not finish
    // the loop: the next rounds read with timeout 0 until the master is empty, testing the
    // condition after each chunk.
    if (!ReadChunk(std::min(left, kSliceMs))) Reap(WNOHANG);
  }
  return true;
}

bool PtyRun::WaitForText(std::string_view text, std::chrono::milliseconds patience) {
  return WaitUntil([text](const VtermScreen& screen) { return screen.Contains(text); },
                   patience);
}

bool PtyRun::WaitUntilReadable(int fd, std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  for (;;) {
    // The master is watched beside fd, since a program blocked on a full terminal would not get as
    // far as writing to fd.
    pollfd watched[2] = {{fd, POLLIN, 0}, {master_, POLLIN, 0}};
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    poll(watched, 2, ended_ ? 0 : std::min(left, kSliceMs));
    // fd is looked at before ended_, so a word the program left just before its end still counts.
    if ((watched[0].revents & POLLIN) != 0) return true;
    if ((watched[1].revents & POLLIN) != 0) {
      ReadChunk(0);
      continue;
    }
    if (ended_) return false;  // ended, and everything it wrote has been read
    Reap(WNOHANG);
  }
}

ExitStatus PtyRun::WaitForExit(std::chrono::milliseconds patience) {
  // A condition that never holds makes WaitUntil run on to the program's end, with its output
  // read, or to the deadline.
  WaitUntil([](const VtermScreen&) { return false; }, patience);
  if (!ended_) {
    ExitStatus status;
    status.timedOut = true;
    kill(-child_, SIGKILL);
    kill(child_, SIGKILL);
    Reap(0);
    return status;
  }
  return FromWaitStatus(waitStatus_);
}

termios PtyRun::ModesNow() const {
  termios modes{};
  tcgetattr(slave_, &modes);
  return modes;
}

std::string ModeDifferences(const termios& before, const termios& after) {
  std::string out;
  AppendFlagDifferences(out, "c_iflag", before.c_iflag, after.c_iflag);
  AppendFlagDifferences(out, "c_oflag", before.c_oflag, after.c_oflag);
  AppendFlagDifferences(out, "c_cflag", before.c_cflag, after.c_cflag);
  AppendFlagDifferences(out, "c_lflag", before.c_lflag, after.c_lflag);
  for (size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] == after.c_cc[i]) continue;
    out += "c_cc[" + std::to_string(i) + "] " + std::to_string(before.c_cc[i]) + " -> " +
           std::to_string(after.c_cc[i]) + "; ";
  }
  if (cfgetispeed(&before) != cfgetispeed(&after)) out += "input speed; ";
  if (cfgetospeed(&before) != cfgetospeed(&after)) out += "output speed; ";
  return out;
}

namespace {

struct PipeEnds {
  int read = -1;
  int write = -1;
};

// Close-on-exec keeps spare ends out of the program: its own copy of the input's write end would
// stop its standard input from ever ending. The copies dup2 makes in the child lose the flag and
// stay open.
PipeEnds MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

// -1 marks a closed end: closing it again does nothing, and poll passes over negative descriptors.
void CloseEnd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Moves bytes between the parent's pipe ends until the program has closed its output and
// error (or the deadline passes); returns false at the deadline.
bool PumpPipes(int& toChild, std::string_view input, int& fromOut, int& fromErr,
               PipeResult& result, Clock::time_point deadline) {
  size_t sent = 0;
  if (input.empty()) CloseEnd(toChild);
  while (fromOut >= 0 || fromErr >= 0) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd pollers[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
    if (poll(pollers, 3, left) < 0 && errno != EINTR) return false;
    if (toChild >= 0 && (pollers[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // The pipe is non-blocking, so a write takes what fits. Of 100000 bytes an empty pipe of
      // 65536 takes 65536, sent becomes 65536, and the other 34464 follow in later rounds while
      // the output is being read.
      ssize_t written = write(toChild, input.data() + sent, input.size() - sent);
      if (written > 0) sent += static_cast<size_t>(written);
      if (written < 0 || sent == input.size()) CloseEnd(toChild);
    }
    int* sources[2] = {&fromOut, &fromErr};
    std::string* sinks[2] = {&result.output, &result.errors};
    for (int i = 0; i < 2; ++i) {
      // POLLHUP alone has to lead to a read too: an empty pipe whose writers are gone reports just
      // that, and the read of 0 bytes then closes this end.
      if (*sources[i] < 0 || (pollers[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      ssize_t got = read(*sources[i], buffer, sizeof buffer);
      if (got > 0) sinks[i]->append(buffer, static_cast<size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) CloseEnd(*sources[i]);
    }
  }
  return true;
}

}  // namespace

PipeResult RunWithPipes(const ProgramOptions& options, std::string_view input,
                        std::chrono::milliseconds patience) {
  signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end the test
  std::vector<std::string> environment = ProgramEnvironment(options);
  PipeEnds in = MakePipe(), out = MakePipe(), err = MakePipe();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // A group of its own lets the kills of -child reach commands the program started, and spares
    // the test itself.
    setpgid(0, 0);
    dup2(in.read, 0);
    dup2(out.write, 1);
    dup2(err.write, 2);
    ExecProgram(options, environment);
  }
  // The parent's copies of the write ends must go, or the reads would not come to an end and
  // PumpPipes would run to its deadline.
  CloseEnd(in.read);
  CloseEnd(out.write);
  CloseEnd(err.write);
  fcntl(in.write, F_SETFL, O_NONBLOCK);
  PipeResult result;
  bool finished = PumpPipes(in.write, input, out.read, err.read, result, Clock::now() + patience);
  CloseEnd(in.write);
  CloseEnd(out.read);
  CloseEnd(err.read);
  if (!finished) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
  }
  int status = 0;
  auto deadline = Clock::now() + patience;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (MillisecondsLeft(deadline) == 0) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      finished = false;
    }
    poll(nullptr, 0, kSliceMs);  // the program has closed its output; its end is near
  }
  result.status = FromWaitStatus(status);
  result.status.timedOut = !finished;
  // The program may still exit by itself just as the deadline passes; the run counts as timed out
  // all the same.
  if (!finished) result.status.exited = false;
  return result;
}
