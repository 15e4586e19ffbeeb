// RunTasks: one loop over a signalfd (SIGCHLD and the signals that end kx-guard, all blocked)
// and the pipes of the running children, with the nearest deadline as its timeout.
#include "task_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// One running child with what it has written so far. The task is borrowed from the list given to
// RunTasks, which must outlive the loop.
struct Slot {
  Task* task;
  Child child;
  Ended ended;
  bool killed = false;  // SIGKILL sent
};

// Reads what the pipe holds; closes it at its end.
void Drain(int& fd, std::string& text) {
  // -1 marks a pipe already closed; Wait leaves such pipes out of its poll.
  if (fd < 0) return;
  char buffer[8192];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The pipe is empty but still open, so there may be more later. The end of the pipe and other
    // errors close it.
    if (got < 0 && errno == EAGAIN) return;
    close(fd);
    fd = -1;
    return;
  }
}

// For a child that has exited: something it started may still hold the write end, so the pipe is
// closed after what it holds now, without waiting for its end.
void CloseAfterDraining(int& fd, std::string& text) {
  Drain(fd, text);
  if (fd >= 0) close(fd);
  fd = -1;
}

// Run fills the free slots and then waits, round after round, until no slot is left. Each round
// reads the pipes, takes signals, reaps children and acts on deadlines; a finished child leads to
// its task's next step or frees the slot.
class Loop {
 public:
  Loop(const std::vector<std::unique_ptr<Task>>& tasks, unsigned limit,
       std::chrono::seconds grace)
      : tasks_(tasks), limit_(limit), grace_(grace) {
    sigemptyset(&signals_);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    // Blocked before the signalfd is made, so that the signals queue for it instead of taking
    // their usual action.
    sigprocmask(SIG_BLOCK, &signals_, &previous_);
    signalFd_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  }

  ~Loop() {
    close(signalFd_);
    // The signals stay blocked after an interruption, for RaiseAgain.
    if (!interrupted_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }

  // After an interruption no new task starts, but the loop goes on until the running children are
  // reaped. Returns 0, or the first signal that interrupted it.
  int Run() {
    Fill();
    while (!slots_.empty()) {
      Wait();
      if (!interrupted_) Fill();
    }
    return interrupted_;
  }

 private:
  void Fill() {
    while (slots_.size() < limit_ && next_ < tasks_.size()) {
      Task* task = tasks_[next_++].get();
      // A task that cannot start takes no slot, and the next one is tried at once. A limit of 0
      // starts nothing.
      if (std::optional<Child> child = task->Start()) slots_.push_back(Slot{task, *child, {}});
    }
  }

  void Wait() {
    std::vector<pollfd> fds{{signalFd_, POLLIN, 0}};
    for (Slot& slot : slots_) {
      for (int fd : {slot.child.out, slot.child.err}) {
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
      }
    }
    timespec timeout;
    timespec* wait = Timeout(timeout);
    if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
    // Pipes come first, while the slots still match the polled descriptors; reaping may remove or
    // add slots. Deadlines come last, so that a child already reaped is not counted as timed out.
    for (Slot& slot : slots_) {
      if (Ready(fds, slot.child.out)) Drain(slot.child.out, slot.ended.out);
      if (Ready(fds, slot.child.err)) Drain(slot.child.err, slot.ended.err);
    }
    TakeSignals();
    Expire();
  }

  static bool Ready(const std::vector<pollfd>& fds, int fd) {
    if (fd < 0) return false;
    auto polled = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == fd; });
    // Any event counts, not only POLLIN: a hang-up must also be read to close the pipe, or ppoll
    // would return at once each time.
    return polled != fds.end() && polled->revents != 0;
  }

  // Null makes ppoll wait without limit when no child has a deadline. A deadline already past
  // gives zero, never a negative time; 2.5 s left becomes tv_sec 2 and tv_nsec 500000000.
  timespec* Timeout(timespec& timeout) const {
    std::optional<Clock::time_point> nearest;
    for (const Slot& slot : slots_) {
      if (slot.child.deadline && (!nearest || *slot.child.deadline < *nearest)) {
        nearest = slot.child.deadline;
      }
    }
    if (!nearest) return nullptr;
    auto left = std::max(Clock::duration::zero(), *nearest - Clock::now());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout.tv_sec = seconds.count();
    timeout.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
    return &timeout;
  }

  void TakeSignals() {
    signalfd_siginfo info;
    while (read(signalFd_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGCHLD) Interrupt(static_cast<int>(info.ssi_signo));
    }
    // Called whatever was read, since several SIGCHLD can merge into one; Reap collects every
    // child that has ended.
    Reap();
  }

  void Reap() {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      auto slot = std::find_if(slots_.begin(), slots_.end(),
                               [&](const Slot& s) { return s.child.pid == pid; });
      // waitpid(-1) also returns children that no slot holds; they are reaped and ignored.
      if (slot == slots_.end()) continue;
      CloseAfterDraining(slot->child.out, slot->ended.out);
      CloseAfterDraining(slot->child.err, slot->ended.err);
      slot->ended.status = status;
      Finish(slot);
    }
  }

  // Takes what it needs out of the slot before erase, which invalidates the iterator. The child of
  // a next step takes the freed place at once, so a task of several steps keeps its turn ahead of
  // tasks not yet started. After an interruption the task is told so and gets no next step.
  void Finish(std::vector<Slot>::iterator slot) {
    Task* task = slot->task;
    Ended ended = std::move(slot->ended);
    slots_.erase(slot);
    if (interrupted_) {
      task->Interrupted();
      return;
    }
    if (std::optional<Child> child = task->Next(std::move(ended))) {
      slots_.push_back(Slot{task, *child, {}});
    }
  }

  void Send(Slot& slot, int signal) {
    // A negative pid reaches the whole process group, including what the program started.
    kill(slot.child.ownGroup ? -slot.child.pid : slot.child.pid, signal);
    if (signal == SIGKILL) {
      slot.killed = true;
      // Nothing stronger can follow SIGKILL, so the deadline goes and only reaping ends the slot.
      slot.child.deadline.reset();
      return;
    }
    slot.child.deadline = Clock::now() + grace_;
  }

  // A deadline works in two stages: with a timeout of 300 s and a grace of 5 s, SIGTERM goes out
  // at 300 s and SIGKILL at 305 s. After an interruption SIGTERM has already been sent, so the
  // next expiry kills. timedOut stays set even if the child exits within the grace.
  void Expire() {
    Clock::time_point now = Clock::now();
    for (Slot& slot : slots_) {
      if (!slot.child.deadline || *slot.child.deadline > now) continue;
      if (slot.ended.timedOut || interrupted_) {
        Send(slot, SIGKILL);
        continue;
      }
      slot.ended.timedOut = true;
      Send(slot, SIGTERM);
    }
  }

  // The first signal ends every child as a timeout does (a waiter at once); a second one
  // ends them all at once.
  void Interrupt(int signal) {
    bool again = interrupted_ != 0;
    if (!again) interrupted_ = signal;
    for (Slot& slot : slots_) {
      if (slot.killed) continue;
      if (again || !slot.child.ownGroup) {
        Send(slot, SIGKILL);
        continue;
      }
      Send(slot, SIGTERM);
    }
  }

  const std::vector<std::unique_ptr<Task>>& tasks_;
  unsigned limit_;
  std::chrono::seconds grace_;
  size_t next_ = 0;
  std::vector<Slot> slots_;
  sigset_t signals_;
  sigset_t previous_;
  int signalFd_;
  // 0 while nothing has interrupted the loop, else the first signal; later ones do not replace it.
  int interrupted_ = 0;
};

}  // namespace

int RunTasks(const std::vector<std::unique_ptr<Task>>& tasks, unsigned limit,
             std::chrono::seconds grace) {
  // The temporary Loop is destroyed on return, which restores the signal mask unless a signal
  // interrupted it.
  return Loop(tasks, limit, grace).Run();
}

// Ends the process by the signal itself, so that its parent sees that cause. The signal is still
// blocked after an interrupted run: raise leaves it pending, and unblocking delivers it with the
// default action.
void RaiseAgain(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Reached only if the signal did not end the process; SIGINT, 2, then gives exit code 130.
  _exit(128 + signal);
}
