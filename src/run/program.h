// One whole run of the program, from StartUp to EndProgram; tests drive whole runs in-process
// through it. The exit code is 0, or 1 when a difference was found but the flag file could not
// be made; under KX_RESULT_CODES=1 it is the result's (0 verified or installed, 1 changed, 2 not
// checked). A run that a signal ended gives 128 plus the signal's number, and its caller ends
// the process by that signal: EndByRunSignal.
#pragma once

int RunProgram();

// After a run that a signal ended, ends the process by the same signal, its default action
// restored; does nothing after any other run.
void EndByRunSignal();
