// OutcomeOfRun: the report's result and the names of the objects that differ, with how the
// program ended added where it is not what the result implies.
#include "outcome.h"
#include "report/report_json.h"

#include <sys/wait.h>

namespace {

// Picks the objects that a "changed" line names. The switch has no default, so that a compiler
// warning can point at an outcome not yet sorted here; a value outside the enum counts as not
// differing.
bool Differs(ObjectOutcome outcome) {
  switch (outcome) {
    case ObjectOutcome::Changed:
    case ObjectOutcome::LongerThanRecorded:
    case ObjectOutcome::DigestDiffers:
      return true;
    case ObjectOutcome::Verified:
    case ObjectOutcome::Recorded:
    case ObjectOutcome::NotReached:
      return false;
  }
  return false;
}

// An object without a name is called by its row: row 7 gives "the object of row 7".
std::string ObjectName(const ObjectReport& object) {
  return object.name ? *object.name : "the object of row " + std::to_string(object.row);
}

std::string ChangedObjects(const RunReport& report) {
  std::string names;
  for (const ObjectReport& object : report.objects) {
    if (!Differs(object.outcome)) continue;
    if (!names.empty()) names += ", ";
    names += ObjectName(object);
  }
  return names;
}

// How the program ended, when that is not what its result implies; empty otherwise.
std::string EndingNote(int status, std::optional<int> expected) {
  // Asked before the exit code, because WEXITSTATUS has a meaning only for a normal exit.
  if (WIFSIGNALED(status)) return "the program was ended by signal " + std::to_string(WTERMSIG(status));
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Without an expected code even exit code 0 gives a note, so the result is then never empty.
  if (expected && code == *expected) return "";
  return "the program ended with exit code " + std::to_string(code);
}

// A Changed report stays Changed however the program ended, while for other results a message or
// an ending note is enough to make the run not checked. "verified" thus needs a report without a
// message and an ending that fits its result.
Outcome FromReport(RunReport report, int status) {
  std::string note = EndingNote(status, ResultExitCode(report.result));
  std::string message = report.message.value_or("");
  Outcome outcome;
  if (report.result == RunResult::Changed) {
    outcome.verdict = Verdict::Changed;
    outcome.text = "changed: " + ChangedObjects(report);
    if (!message.empty()) outcome.text += "; " + message;
    // Without a message the note follows as "changed: A; the program ended with exit code 3"; with
    // message M it becomes "changed: A; M (the program ended with exit code 3)".
    if (!note.empty()) outcome.text += message.empty() ? "; " + note : " (" + note + ")";
  } else if (report.result == RunResult::NotChecked || !message.empty() || !note.empty()) {
    if (message.empty()) message = note.empty() ? "the program gave no message" : note;
    else if (!note.empty()) message += " (" + note + ")";
    outcome = NotChecked(message);
  } else {
    outcome.verdict = Verdict::Verified;
    outcome.text = "verified";
  }
  // Moved in last: NotChecked replaces the whole outcome, and the texts above still read the
  // report.
  outcome.report = std::move(report);
  return outcome;
}

}  // namespace

Outcome NotChecked(std::string message) {
  return Outcome{Verdict::NotChecked, "not checked: " + message, std::nullopt};
}

Outcome NoAnswer(unsigned timeoutSeconds) {
  return NotChecked("no answer in " + std::to_string(timeoutSeconds) + " s");
}

Outcome OutcomeOfRun(const std::string& reportText, int status) {
  if (reportText.empty()) {
    std::string note = EndingNote(status, std::nullopt);
    // A clean exit is no explanation by itself, so the absent report is named instead of exit code
    // 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) note = "the program left no report";
    return NotChecked(note);
  }
  try {
    return FromReport(ParseReport(reportText), status);
  } catch (const ReportFormatError& error) {
    return NotChecked(std::string("the program's report cannot be read: ") + error.what());
  }
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Verified:
      return "verified";
    case Verdict::Changed:
      return "changed";
    case Verdict::NotChecked:
      return "not checked";
  }
  return "not checked";
}

// The flags are only ever set, so the order in which outcomes are added does not matter.
void ExitStatus::Add(Verdict verdict) {
  changed_ = changed_ || verdict == Verdict::Changed;
  notChecked_ = notChecked_ || verdict == Verdict::NotChecked;
}
