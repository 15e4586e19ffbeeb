// The acceptance of a meant change in one guard's drive: under the guard's lock, the drive
// recorded afresh by an installation in a work folder inside the guard (with the guard's own
// program); only once it verified are the old data file and log set aside under names with
// the date and time (KX-DAT.DAT.20261231T174500Z), the new data file and log put in place and
// KX_FLAG removed. An installation that fails changes nothing.
#pragma once

#include <optional>
#include <string>

#include "collection.h"
#include "locked_guard.h"
#include "program_step.h"
#include "task_loop.h"
#include "work_folder.h"

class AcceptTask : public Task {
 public:
  AcceptTask(const Collection& collection, std::string name, ReportFolder& reports,
             unsigned timeoutSeconds);

  std::optional<Child> Start() override;
  std::optional<Child> Next(Ended ended) override;
  void Interrupted() override;

  // "NAME accepted: DRIVE", or the failure's message; empty while unfinished.
  const std::string& Said() const { return said_; }
  bool Succeeded() const { return succeeded_; }

 private:
  std::optional<Child> Install(std::optional<int> waiterStatus);
  std::optional<Child> Fail(const std::string& why);
  bool PutInPlace();

  const Collection& collection_;
  std::string name_;
  LockedGuard guard_;
  WorkFolder work_;
  ProgramStep step_;
  bool installing_ = false;
  std::string said_;
  bool succeeded_ = false;
};
