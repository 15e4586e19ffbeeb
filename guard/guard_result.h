// What a command learnt of one guard: its outcome, its drive and when and how long it ran.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "outcome.h"

struct GuardResult {
  std::string name;
  std::optional<std::string> drive = std::nullopt;
  Outcome outcome = NotChecked("the check of this guard did not finish");
  std::optional<std::chrono::system_clock::time_point> started = std::nullopt;  // when the program started
  double seconds = 0;
  bool finished = false;
};
