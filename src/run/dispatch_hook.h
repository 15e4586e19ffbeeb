// A hook called before every step the dispatcher performs after StartUp, inside the failure
// trap, so that tests can raise a failure at a chosen point of a whole run. Empty by default.
#pragma once

#include <functional>

#include "ops/step.h"

void SetDispatchHook(std::function<void(NextStep)> hook);
