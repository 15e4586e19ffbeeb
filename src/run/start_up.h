// The spine of a run: StartUp (screen, failure trap, program file and its self-verification),
// DataFileCheck (the data file's length and LengthHeader, then the verification from stage 2)
// and EndProgram, the end of every run. Each hands back the step that follows it.
#pragma once

#include "ops/step.h"

Step StartUp();
Step DataFileCheck();
void EndProgram();
