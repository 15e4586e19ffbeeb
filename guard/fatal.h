// The failures that end a kx-guard command: Fatal's message goes to standard error after
// "kx-guard: ", WrongUse shows the usage; both end the command with exit status 2.
#pragma once

#include <stdexcept>
#include <string>

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WrongUse : std::runtime_error {
  using std::runtime_error::runtime_error;  // empty, or a line shown before the usage
};

// The text of errno's value, as strerror gives it.
std::string ErrorText(int error);
