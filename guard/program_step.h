// One run of a guard's program as a step of a task: the new log file made before the start
// (so that a folder that cannot be written is never run), the program spawned under its
// deadline, and at its end the outcome from its report and the transcript written: the
// program's standard output (its final screen), what it wrote on standard error under
// "--- standard error ---", and kx-guard's record of the run under "--- kx-guard ---".
// The log stays under its hidden name until Keep renames it into place.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "outcome.h"
#include "own_files.h"
#include "task_loop.h"

// A private folder for the runs' reports, removed with everything in it at the end.
class ReportFolder {
 public:
  ReportFolder();
  ~ReportFolder();
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;
  // A path for one more run's report.
  std::string NextPath();

 private:
  std::string path_;
  unsigned runs_ = 0;
};

struct RunRecord {
  Outcome outcome;
  std::chrono::system_clock::time_point started;
  double seconds = 0;
};

class ProgramStep {
 public:
  ProgramStep(ReportFolder& reports, unsigned timeoutSeconds)
      : reports_(reports), timeoutSeconds_(timeoutSeconds) {}
  ~ProgramStep() { Discard(); }
  ProgramStep(const ProgramStep&) = delete;
  ProgramStep& operator=(const ProgramStep&) = delete;

  // Starts the program in FOLDER with the log made in LOG_FOLDER: the child, or nullopt with
  // the outcome that says why it could not start.
  std::optional<Child> Start(int folderFd, int logFolderFd, const std::string& drive,
                             const std::string& keys);
  // The run has ended: its record, with the transcript written to the hidden log.
  RunRecord Finish(Ended ended);
  // Renames the log to NAME in TO_FOLDER (on the same file system); false with errno set.
  bool Keep(int toFolderFd, const char* name);
  // Removes the hidden log, if any.
  void Discard();

  const RunRecord& Record() const { return record_; }

 private:
  ReportFolder& reports_;
  unsigned timeoutSeconds_;
  std::string reportPath_;
  int logFolderFd_ = -1;
  std::optional<NewFile> log_;
  Clock::time_point startedSteady_;
  RunRecord record_;
};

// A time as ISO 8601 in UTC, to the second: 2026-12-31T17:45:00Z.
std::string UtcText(std::chrono::system_clock::time_point time);
