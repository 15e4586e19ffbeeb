// A guard's outcome: one of the three results of the summary and its line's text after the
// name ("verified", "changed: OBJECTS[; MESSAGE]", "not checked: MESSAGE"), taken from the
// run's report and how the program ended, never from its screen.
#pragma once

#include <optional>
#include <string>

#include "report/report.h"

enum class Verdict { Verified, Changed, NotChecked };

struct Outcome {
  Verdict verdict = Verdict::NotChecked;
  std::string text;
  std::optional<RunReport> report;
};

Outcome NotChecked(std::string message);

// The outcome of a run that ended with STATUS (as waitpid gives it), from the report it left
// (empty text: none). An installation's result counts as verified.
Outcome OutcomeOfRun(const std::string& reportText, int status);

// The outcome of a run ended for taking longer than TIMEOUT seconds.
Outcome NoAnswer(unsigned timeoutSeconds);

// "verified", "changed", "not checked": the names of the results in JSON and metrics.
const char* VerdictName(Verdict verdict);

// The summary's exit code for a set of outcomes: 1 any changed, else 2 any not checked, else 0.
class ExitStatus {
 public:
  void Add(Verdict verdict);
  int Code() const { return changed_ ? 1 : notChecked_ ? 2 : 0; }

 private:
  bool changed_ = false;
  bool notChecked_ = false;
};
