// AddTask: the empty folder that holds the name is replaced by the work folder (rename(2)
// puts a folder in place of an empty one), so that a check never sees half a guard.
#include "add_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "guard_files.h"
#include "own_files.h"

// Adds a guard in two stages. Start takes the name with an empty folder, fills a work folder in
// the same collection and returns the installing run as a child; Next is handed that child's end
// and, if the installation verified, renames the work folder over the empty one. Failures and
// interruptions go through Fail, which calls Undo and leaves the message in said_. The destructor
// calls Undo too, so success has to clear what Undo would remove.
AddTask::AddTask(const Collection& collection, std::string name, std::string drive, int programFd,
                 ReportFolder& reports, unsigned timeoutSeconds)
    : collection_(collection),
      name_(std::move(name)),
      drive_(std::move(drive)),
      programFd_(programFd),
      step_(reports, timeoutSeconds) {}

AddTask::~AddTask() { Undo(); }

void AddTask::Undo() {
  step_.Discard();
  work_.Remove();
  if (placeholder_) unlinkat(collection_.Fd(), name_.c_str(), AT_REMOVEDIR);
  placeholder_ = false;
}

std::optional<Child> AddTask::Fail(const std::string& message) {
  Undo();
  said_ = message;
  return std::nullopt;
}

std::optional<Child> AddTask::Start() {
  if (mkdirat(collection_.Fd(), name_.c_str(), 0700) != 0) {
    if (errno == EEXIST) return Fail(name_ + ": already exists in " + collection_.Path());
    return Fail("cannot write in " + collection_.Path());
  }
  // Set only once mkdirat has made the folder: on EEXIST it is still false, so Undo leaves the
  // guard that already has the name alone.
  placeholder_ = true;
  if (!work_.Make(collection_.Fd(), collection_.Path(), "add")) {
    return Fail("cannot write in " + collection_.Path());
  }
  if (!CopyInto(programFd_, work_.Fd(), kProgramFile, 0700) ||
      !ReplaceFile(work_.Fd(), kDriveFile, drive_ + "\n", 0600)) {
    return Fail("cannot write in " + collection_.Path());
  }
  std::optional<Child> child = step_.Start(work_.Fd(), work_.Fd(), drive_, " ");
  if (!child) return Fail(name_ + " not added: " + Reason(step_.Record().outcome));
  return child;
}

std::optional<Child> AddTask::Next(Ended ended) {
  RunRecord record = step_.Finish(std::move(ended));
  if (!Installed(record.outcome)) return Fail(name_ + " not added: " + Reason(record.outcome));
  // The log is kept before the rename, so that the guard appears under its name with its log.
  if (!step_.Keep(work_.Fd(), kLogFile) ||
      renameat(collection_.Fd(), work_.Name().c_str(), collection_.Fd(), name_.c_str()) != 0) {
    return Fail(name_ + ": cannot put the guard in place");
  }
  work_.Release();
  placeholder_ = false;
  succeeded_ = true;
  said_ = name_ + " added: " + drive_;
  return std::nullopt;
}

void AddTask::Interrupted() { Fail(name_ + " not added: the addition was interrupted"); }
