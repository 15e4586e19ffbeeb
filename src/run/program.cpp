// The dispatcher: StartUp, then each step an operation hands back (data file check,
// installation, verification pass), until EndProgram. Failures raised by a step reach the
// FailureTrap here; a failure raised while the trap is busy gets the standard report.
#include "run/program.h"

#include <unistd.h>

#include <new>
#include <stdexcept>
#include <utility>

#include "console/console.h"
#include "base/failure.h"
#include "data/objects.h"
#include "data/stage_failure.h"
#include "data/state.h"
#include "ops/installation.h"
#include "ops/verification.h"
#include "dos/channels.h"
#include "dos/own_directory.h"
#include "run/dispatch_hook.h"
#include "run/failure_trap.h"
#include "run/start_up.h"

namespace {

std::function<void(NextStep)> g_dispatchHook;

// The host running out of storage is, as on DOS, "Out of text storage".
template <typename Operation>
Step StorageAsFailure(Operation operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    RaiseFailure(DosError::OutOfTextStorage, "storage");
  } catch (const std::length_error&) {
    RaiseFailure(DosError::OutOfTextStorage, "storage");
  }
}

Step Trapped(const Failure& failure) {
  if (!FailureTrapArmed()) {
    ReportUntrappedFailure(failure);
    return Step{NextStep::EndProgram};
  }
  try {
    return StorageAsFailure([&failure] { return FailureTrap(failure); });
  } catch (const Failure& second) {
    ReportUntrappedFailure(second);
  }
  return Step{NextStep::EndProgram};
}

// A stage failure has nothing pending: a failure during its report is trapped as usual.
template <typename Operation>
Step Guarded(Operation operation) {
  try {
    return StorageAsFailure(operation);
  } catch (const Failure& failure) {
    return Trapped(failure);
  } catch (const StageFailure&) {
    return Guarded(ReportStageFailure);
  }
}

Step Perform(Step step) {
  if (g_dispatchHook) g_dispatchHook(step.next);
  switch (step.next) {
    case NextStep::DataFileCheck:
      return DataFileCheck();
    case NextStep::AutomaticInstallation:
      return AutomaticInstallation();
    case NextStep::VerificationPass:
      return VerificationPass(step.startStage);
    case NextStep::EndProgram:
      break;
  }
  return Step{NextStep::EndProgram};
}

// Every run starts as the program did when DOS loaded it.
void ResetRunState() {
  ResetFileLayer();
  DisarmFailureTrap();
  g_stageCode = Stage::ProgramFile;
  g_currentObjectPath.clear();
  g_flagNotMade = false;
  RewindObjectList();
}

// The only sign of a difference besides the screen is the flag file: when it could not be
// made, a script learns of the difference from standard error and the exit code.
constexpr int kFlagNotMadeExitCode = 1;
// Another run held the directory for longer than a run waits: nothing was checked.
constexpr int kDirectoryBusyExitCode = 2;

int ExitCode() {
  if (!g_flagNotMade) return 0;
  static const char kLine[] =
      "KX-SHW.EXE: a difference was found, but the flag file KX_FLAG could not be made.\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  return kFlagNotMadeExitCode;
}

}  // namespace

void SetDispatchHook(std::function<void(NextStep)> hook) { g_dispatchHook = std::move(hook); }

int RunProgram() {
  OpenClosedStandardDescriptors();
  const DirectoryLock oneRunAtATime;
  if (oneRunAtATime.GaveUp()) return kDirectoryBusyExitCode;
  ResetRunState();
  try {
    Step step = Guarded(StartUp);
    while (step.next != NextStep::EndProgram) {
      step = Guarded([step] { return Perform(step); });
    }
  } catch (const RunInterrupted&) {
    // A signal asked the run to end: it ends as every run does.
  } catch (...) {
    EndProgram();
    throw;
  }
  EndProgram();
  return ExitCode();
}
