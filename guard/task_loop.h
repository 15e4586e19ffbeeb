// Runs tasks, at most LIMIT at a time. A task is a series of steps, each a child process
// (a guard's program, or a short-lived waiter for a lock): the loop starts a task,
// waits for its child in one ppoll over a signalfd and the children's pipes, hands the
// ended child back and takes the task's next step, until the task has none.
// A child with a deadline that it outlives is sent SIGTERM, and SIGKILL after the grace.
// SIGINT, SIGTERM or SIGHUP to kx-guard ends every child the same way (a second one at once
// with SIGKILL), starts nothing more, and tells each started task it was interrupted; a
// signal that kx-guard was started with ignored stays ignored.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid;
  int out = -1;  // pipes the loop reads to their end and closes, or -1
  int err = -1;
  bool ownGroup = false;  // signals go to its process group
  std::optional<Clock::time_point> deadline = std::nullopt;
};

struct Ended {
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  bool timedOut = false;  // the deadline passed and the child was sent SIGTERM
};

class Task {
 public:
  virtual ~Task() = default;
  // The first step: a child to wait for, or nullopt when the task is already over.
  virtual std::optional<Child> Start() = 0;
  // The child of the last step has ended: the next step, or nullopt when the task is over.
  virtual std::optional<Child> Next(Ended ended) = 0;
  // kx-guard was interrupted while the task's child ran; the child has ended. The task
  // cleans up; it is not called again.
  virtual void Interrupted() = 0;
};

// Returns the signal that interrupted the run, or 0.
int RunTasks(const std::vector<std::unique_ptr<Task>>& tasks, unsigned limit,
             std::chrono::seconds grace);

// Ends kx-guard by the signal that interrupted it, as it would have without handling it.
[[noreturn]] void RaiseAgain(int signal);
