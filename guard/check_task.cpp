// CheckTask: open, lock (perhaps through a waiter), confirm, run, keep the log.
#include "check_task.h"

#include "guard_files.h"

// Checks one guard as a chain of child processes. Start opens and locks the guard, and may return
// a waiter for the lock; Run confirms the guard and starts its program; Next is called for the end
// of either child, and running_ tells which it was. Every way out passes through End, which fills
// in the outcome.
CheckTask::CheckTask(const Collection& collection, std::string name, ReportFolder& reports,
                     unsigned timeoutSeconds)
    : collection_(collection),
      result_{.name = name},
      guard_(collection, name),
      step_(reports, timeoutSeconds) {}

// Releases the guard at once rather than in the destructor, which runs only after all tasks are
// done. It closes the folder, so nothing may use FolderFd afterwards.
std::optional<Child> CheckTask::End(Outcome outcome) {
  step_.Discard();
  guard_.Release();
  result_.outcome = std::move(outcome);
  result_.finished = true;
  return std::nullopt;
}

std::optional<Child> CheckTask::Start() {
  if (!collection_.IsGuard(result_.name)) {
    return End(NotChecked("no such guard in " + collection_.Path()));
  }
  if (std::optional<std::string> problem = guard_.Open()) return End(NotChecked(*problem));
  if (std::optional<Child> waiter = guard_.Lock()) return waiter;
  return Run(std::nullopt);
}

std::optional<Child> CheckTask::Run(std::optional<int> waiterStatus) {
  if (std::optional<std::string> problem = guard_.Confirm(waiterStatus)) {
    return End(NotChecked(*problem));
  }
  result_.drive = guard_.Drive();
  running_ = true;
  std::optional<Child> child = step_.Start(guard_.FolderFd(), guard_.FolderFd(), guard_.Drive(), "");
  if (!child) return End(step_.Record().outcome);
  return child;
}

std::optional<Child> CheckTask::Next(Ended ended) {
  if (!running_) return Run(ended.status);
  RunRecord record = step_.Finish(std::move(ended));
  result_.started = record.started;
  result_.seconds = record.seconds;
  // Must precede End, which closes the folder. The start and duration above stay in the result
  // even if the log cannot be kept.
  if (!step_.Keep(guard_.FolderFd(), kLogFile)) {
    return End(NotChecked("the guard directory cannot be written"));
  }
  return End(std::move(record.outcome));
}

void CheckTask::Interrupted() {
  step_.Discard();
  End(NotChecked("the check was interrupted"));
}
