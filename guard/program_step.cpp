// ProgramStep and ReportFolder.
#include "program_step.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "fatal.h"
#include "guard_files.h"
#include "program_spawn.h"

// The reports live only from a run's end to kx-guard's reading them: in TMPDIR when it is
// set, else in memory (/dev/shm) where there is one, so that the program's syncs of each
// report cost nothing, else in /tmp.
ReportFolder::ReportFolder() {
  const char* tmp = getenv("TMPDIR");
  std::vector<std::string> folders{"/dev/shm", "/tmp"};
  // TMPDIR replaces both folders: when it cannot be used, nothing else is tried.
  if (tmp && *tmp) folders = {tmp};
  for (const std::string& folder : folders) {
    // mkdtemp writes the chosen name over the X's, so pattern is then the real path, open to its
    // owner alone.
    std::string pattern = folder + "/kx-guard.XXXXXX";
    if (!mkdtemp(pattern.data())) continue;
    path_ = pattern;
    return;
  }
  throw Fatal("cannot make a folder in " + folders.back());
}

ReportFolder::~ReportFolder() { RemoveTree(AT_FDCWD, path_); }

// Only makes up a name, from run-1.json upwards; the file itself is not created here.
std::string ReportFolder::NextPath() { return path_ + "/run-" + std::to_string(++runs_) + ".json"; }

std::string UtcText(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc;
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<Child> ProgramStep::Start(int folderFd, int logFolderFd, const std::string& drive,
                                        const std::string& keys) {
  // The wall clock serves the record; duration and deadline use Clock, so setting the system time
  // does not alter them.
  record_.started = std::chrono::system_clock::now();
  startedSteady_ = Clock::now();
  logFolderFd_ = logFolderFd;
  log_ = CreateHidden(logFolderFd, kLogFile, 0600);
  if (!log_) {
    record_.outcome = NotChecked("the guard directory cannot be written");
    return std::nullopt;
  }
  reportPath_ = reports_.NextPath();
  try {
    Started started = SpawnProgram(ProgramRun{folderFd, drive, reportPath_, keys});
    // The deadline counts from before the log was made, not from the spawn.
    return Child{started.pid, started.out, started.err, true,
                 startedSteady_ + std::chrono::seconds(timeoutSeconds_)};
  } catch (const std::system_error& error) {
    record_.outcome = NotChecked(std::string("cannot start the program: ") + error.code().message());
    Discard();
    return std::nullopt;
  }
}

// A missing or unreadable report becomes empty text, which OutcomeOfRun takes as no report. A
// timeout outweighs a report the program may still have left. If the transcript cannot be written
// the log is discarded, and Keep then returns false, but the outcome stands.
RunRecord ProgramStep::Finish(Ended ended) {
  record_.seconds = std::chrono::duration<double>(Clock::now() - startedSteady_).count();
  std::optional<std::string> report = ReadPlainFile(AT_FDCWD, reportPath_.c_str());
  unlink(reportPath_.c_str());
  record_.outcome = ended.timedOut ? NoAnswer(timeoutSeconds_)
                                   : OutcomeOfRun(report.value_or(""), ended.status);
  std::string transcript = std::move(ended.out);
  if (!ended.err.empty()) transcript += "--- standard error ---\n" + ended.err;
  if (!transcript.empty() && transcript.back() != '\n') transcript += '\n';
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", record_.seconds);
  transcript += "--- kx-guard ---\nchecked: " + UtcText(record_.started) + "\nduration: " +
                duration + " s\nresult: " + record_.outcome.text + "\n";
  if (log_ && !WriteAll(log_->fd, transcript)) Discard();
  if (log_) close(log_->fd);
  // The file is closed but still has its hidden name: -1 keeps Discard from closing the descriptor
  // again while it can still unlink the name.
  if (log_) log_->fd = -1;
  return record_;
}

// After a failed rename the log is still held, so the call can be repeated, and otherwise the
// destructor removes the file.
bool ProgramStep::Keep(int toFolderFd, const char* name) {
  if (!log_) return false;
  if (renameat(logFolderFd_, log_->name.c_str(), toFolderFd, name) != 0) return false;
  // Forgets the old name, so that Discard has nothing left to remove.
  log_.reset();
  return true;
}

// May be called at any time and more than once: after the first call, or after Keep, there is no
// log and it does nothing.
void ProgramStep::Discard() {
  if (!log_) return;
  if (log_->fd >= 0) close(log_->fd);
  unlinkat(logFolderFd_, log_->name.c_str(), 0);
  log_.reset();
}
