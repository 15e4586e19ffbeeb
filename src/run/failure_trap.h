// The one path of every failure: the FailureTrap (armed once per run), ReportStageFailure
// (worded by g_stageCode, with the clean-up of its stage), and the standard report of a
// failure that finds the trap busy or not yet armed. Each hands back the step that follows.
#pragma once

#include "base/failure.h"
#include "ops/step.h"

void DisarmFailureTrap();  // the state at the start of a run
void ArmFailureTrap();
bool FailureTrapArmed();

Step FailureTrap(const Failure& failure);
Step ReportStageFailure();

// A data file whose header this version cannot read (or whose reading ran out of storage):
// it stays in place, made writable, and the run ends with the line that says so.
Step RefuseDataFileHeader();

// A failure raised while another is handled, or before the trap is armed: one line naming
// the failure and where it arose, the prompt "Hit any key to return to system", one key.
void ReportUntrappedFailure(const Failure& failure);

// The unexpected-failure line of the trap, for a code the trap does not tell apart.
void ReportUnexpectedFailure(int code);
