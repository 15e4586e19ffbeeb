// What an operation hands over to once it has done its part; run control's dispatcher takes
// it from there, so that control only ever passes forward.
#pragma once

#include "data/state.h"

enum class NextStep { DataFileCheck, VerificationPass, EndProgram, AutomaticInstallation };

struct Step {
  NextStep next;
  Stage startStage = kFirstObjectStage;  // for VerificationPass
};
