// The check of one guard: safe, locked, one run of its program without keys, its log
// replaced.
#pragma once

#include "collection.h"
#include "guard_result.h"
#include "locked_guard.h"
#include "program_step.h"
#include "task_loop.h"

class CheckTask : public Task {
 public:
  CheckTask(const Collection& collection, std::string name, ReportFolder& reports,
            unsigned timeoutSeconds);

  std::optional<Child> Start() override;
  std::optional<Child> Next(Ended ended) override;
  void Interrupted() override;

  const GuardResult& Result() const { return result_; }

 private:
  std::optional<Child> Run(std::optional<int> waiterStatus);
  std::optional<Child> End(Outcome outcome);

  const Collection& collection_;
  GuardResult result_;
  LockedGuard guard_;
  ProgramStep step_;
  bool running_ = false;
};
