// AcceptTask: the old record is renamed aside before the new one is renamed in, so that
// neither is ever lost; the work folder goes with whatever the program left in it.
#include "accept_task.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "guard_files.h"
#include "own_files.h"

namespace {

// 20261231T174500Z: the time as a file name takes it.
std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  // UTC keeps the stamps in time order across clock changes; the text is 16 characters, well
  // within the buffer.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

// name_ is declared before guard_, so it is copied before the argument is moved from.
AcceptTask::AcceptTask(const Collection& collection, std::string name, ReportFolder& reports,
                       unsigned timeoutSeconds)
    : collection_(collection),
      name_(name),
      guard_(collection, std::move(name)),
      step_(reports, timeoutSeconds) {}

// The lock is released last, after the work folder is gone. The empty result tells the caller that
// no child follows, so every step can end with "return Fail(...)".
std::optional<Child> AcceptTask::Fail(const std::string& why) {
  step_.Discard();
  work_.Remove();
  guard_.Release();
  said_ = name_ + " not accepted: " + why;
  return std::nullopt;
}

// Either the lock is had at once and the installation starts here, or the returned child is the
// waiter for it and Next carries on when that ends.
std::optional<Child> AcceptTask::Start() {
  if (!collection_.IsGuard(name_)) {
    said_ = name_ + ": no such guard in " + collection_.Path();
    return std::nullopt;
  }
  if (std::optional<std::string> problem = guard_.Open()) return Fail(*problem);
  if (std::optional<Child> waiter = guard_.Lock()) return waiter;
  return Install(std::nullopt);
}

std::optional<Child> AcceptTask::Install(std::optional<int> waiterStatus) {
  if (std::optional<std::string> problem = guard_.Confirm(waiterStatus)) return Fail(*problem);
  installing_ = true;
  // O_NOFOLLOW makes the open fail if the program's name is a symbolic link.
  int program = openat(guard_.FolderFd(), kProgramFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ready = program >= 0 && work_.Make(guard_.FolderFd(), guard_.Path(), "accept") &&
               CopyInto(program, work_.Fd(), kProgramFile, 0700);
  if (program >= 0) close(program);
  if (!ready) return Fail("the guard directory cannot be written");
  std::optional<Child> child = step_.Start(work_.Fd(), guard_.FolderFd(), guard_.Drive(), " ");
  if (!child) return Fail(Reason(step_.Record().outcome));
  return child;
}

std::optional<Child> AcceptTask::Next(Ended ended) {
  // Until installing_ is set, the child that ended is the lock's waiter, and its status goes to
  // Confirm.
  if (!installing_) return Install(ended.status);
  RunRecord record = step_.Finish(std::move(ended));
  if (!Installed(record.outcome)) return Fail(Reason(record.outcome));
  if (!PutInPlace()) return Fail("cannot put the new record in place");
  work_.Remove();
  guard_.Release();
  succeeded_ = true;
  said_ = name_ + " accepted: " + guard_.Drive();
  return std::nullopt;
}

bool AcceptTask::PutInPlace() {
  int folder = guard_.FolderFd();
  // One stamp serves both files, so an old data file and its log can be matched by name.
  std::string stamp = Stamp();
  std::optional<std::string> oldData = RenameAside(folder, kDataFile, stamp);
  if (!oldData) return false;
  if (renameat(work_.Fd(), kDataFile, folder, kDataFile) != 0) {
    // An empty name means there was no old data file, so there is nothing to rename back.
    if (!oldData->empty()) renameat(folder, oldData->c_str(), folder, kDataFile);
    return false;
  }
  if (!RenameAside(folder, kLogFile, stamp)) return false;
  // A flag file that does not exist is as good as one removed.
  if (unlinkat(folder, kFlagFile, 0) != 0 && errno != ENOENT) return false;
  return step_.Keep(folder, kLogFile);
}

void AcceptTask::Interrupted() { Fail("the acceptance was interrupted"); }
