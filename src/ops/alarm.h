// The corruption alarm: warns of a changed object, leaves the flag file behind and brings the
// data file's read position to the start of the next stage's record.
#pragma once

#include "ops/step.h"

Step CorruptionAlarm(Stage stage, bool separatorMet);
