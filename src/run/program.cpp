// The dispatcher: StartUp, then each step an operation hands back (data file check,
// installation, verification pass), until EndProgram. Failures raised by a step reach the
// FailureTrap here; a failure raised while the trap is busy gets the standard report.
#include "run/program.h"

#include <signal.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <utility>

#include "base/standard_error.h"
#include "console/console.h"
#include "base/failure.h"
#include "data/objects.h"
#include "data/screen_texts.h"
#include "data/stage_failure.h"
#include "data/state.h"
#include "ops/installation.h"
#include "ops/object_outcomes.h"
#include "ops/verification.h"
#include "dos/channels.h"
#include "dos/own_directory.h"
#include "run/dispatch_hook.h"
#include "run/failure_trap.h"
#include "run/run_result.h"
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

int g_runSignal = 0;  // the signal that ended the last run, or 0

// Every run starts as the program did when DOS loaded it.
void ResetRunState() {
  ResetFileLayer();
  ForgetRunMessage();
  ForgetObjectOutcomes();
  g_runSignal = 0;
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

constexpr int kSignalExitBase = 128;  // as a shell shows a process that a signal ended

void SayFlagNotMade() {
  if (!g_flagNotMade) return;
  SayOnStandardError("a difference was found, but the flag file KX_FLAG could not be made.");
}

int ExitCodeOf(RunResult result, int endingSignal) {
  if (endingSignal != 0) return kSignalExitBase + endingSignal;
  if (ResultCodesAsked()) return ResultExitCode(result);
  return g_flagNotMade ? kFlagNotMadeExitCode : 0;
}

// The run's result goes out as its exit code and, where asked, as its report.
int FinishRun(int endingSignal) {
  SayFlagNotMade();
  const RunResult result = ResultOfRun(endingSignal);
  const int exitCode = ExitCodeOf(result, endingSignal);
  WriteReportIfAsked(ReportOfRun(result, exitCode));
  g_runSignal = endingSignal;
  return exitCode;
}

}  // namespace

void SetDispatchHook(std::function<void(NextStep)> hook) { g_dispatchHook = std::move(hook); }

int RunProgram() {
  OpenClosedStandardDescriptors();
  const DirectoryLock oneRunAtATime;
  if (oneRunAtATime.GaveUp()) return kDirectoryBusyExitCode;
  ResetRunState();
  int endingSignal = 0;
  try {
    Step step = Guarded(StartUp);
    while (step.next != NextStep::EndProgram) {
      step = Guarded([step] { return Perform(step); });
    }
  } catch (const RunInterrupted& interrupted) {
    // A signal asked the run to end: it ends as every run does, and then by the signal.
    endingSignal = interrupted.signalNumber;
  } catch (...) {
    EndProgram();
    throw;
  }
  EndProgram();
  return FinishRun(endingSignal);
}

void EndByRunSignal() {
  if (g_runSignal == 0) return;
  signal(g_runSignal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, g_runSignal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(g_runSignal);
}
