// The verification pass: compares each protected object, byte by byte, with its record in
// the data file, starting at the given stage, and raises the corruption alarm on a difference.
#pragma once

#include "ops/step.h"

Step VerificationPass(Stage startStage);
