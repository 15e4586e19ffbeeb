// The corruption alarm: warns of a changed object, leaves the flag file behind and brings the
// data file's read position to the start of the next stage's record.
#pragma once

#include "ops/step.h"

// What the verification found: a code that differs, or the record's separator where the
// object still had bytes.
enum class Corruption { Differs, SeparatorMet };

Step CorruptionAlarm(Stage stage, Corruption found);
