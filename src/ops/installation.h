// Automatic installation: on a first run, records the four protected objects into the data
// file and hands over to the data file check, which then verifies them in the same run.
#pragma once

#include "ops/step.h"

Step AutomaticInstallation();

// The explanation screen with the start prompt's two key lines (the installation's first step).
void WriteInstallationScreen();
