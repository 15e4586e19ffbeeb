// The addition of one guard: its name taken at once by an empty folder, the guard made in a
// work folder (the program copied in, the drive remembered), installed there (the first run,
// given the space bar), and put in place of the empty folder once the installation verified.
// Whatever ends it otherwise (a failure, an interruption) leaves nothing behind.
#pragma once

#include <optional>
#include <string>

#include "collection.h"
#include "program_step.h"
#include "task_loop.h"
#include "work_folder.h"

class AddTask : public Task {
 public:
  AddTask(const Collection& collection, std::string name, std::string drive, int programFd,
          ReportFolder& reports, unsigned timeoutSeconds);
  ~AddTask() override;

  std::optional<Child> Start() override;
  std::optional<Child> Next(Ended ended) override;
  void Interrupted() override;

  // "NAME added: DRIVE", or the failure's message; empty while unfinished.
  const std::string& Said() const { return said_; }
  bool Succeeded() const { return succeeded_; }

 private:
  std::optional<Child> Fail(const std::string& message);
  void Undo();

  const Collection& collection_;
  std::string name_;
  std::string drive_;
  int programFd_;
  bool placeholder_ = false;
  WorkFolder work_;
  ProgramStep step_;
  std::string said_;
  bool succeeded_ = false;
};
