// The check's outputs. JSON through nlohmann-json, with the report of each guard's run as the
// report's own to_json writes it; metric lines as the exposition format defines them.
#include "check_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "fatal.h"
#include "own_files.h"
#include "program_step.h"
#include "report/report_json.h"
#include "report/version.h"

namespace {

// Turns the results of a check into text: a summary, a JSON document or metric lines. Each of the
// three goes through the results in the order given and returns a string; only WriteMetricsFile
// touches the disk. The verdict is the shared key: VerdictNumber gives its metric value, and this
// array sets which verdicts are counted, so that one with no guard is still reported as 0.
constexpr std::array kVerdicts = {Verdict::Verified, Verdict::Changed, Verdict::NotChecked};

// The numbers are explained in the help text of kx_guard_result and must change together with it.
// There is no default case, so that a compiler can warn of a verdict without a number.
int VerdictNumber(Verdict verdict) {
  switch (verdict) {
    case Verdict::Verified:
      return 0;
    case Verdict::Changed:
      return 1;
    case Verdict::NotChecked:
      return 2;
  }
  return 2;
}

size_t Count(const std::vector<GuardResult>& results, Verdict verdict) {
  size_t count = 0;
  for (const GuardResult& result : results) count += result.outcome.verdict == verdict;
  return count;
}

// Every key is present for every guard: a drive, start or report that is not known is null, so a
// reader need not test for missing keys. A guard that never ran has a null checked_at and a
// duration of 0.
nlohmann::json GuardJson(const GuardResult& result) {
  nlohmann::json guard = {
      {"name", result.name},
      {"drive", result.drive ? nlohmann::json(*result.drive) : nlohmann::json(nullptr)},
      {"result", VerdictName(result.outcome.verdict)},
      {"summary", result.outcome.text},
      {"checked_at", result.started ? nlohmann::json(UtcText(*result.started)) : nlohmann::json(nullptr)},
      {"duration_seconds", result.seconds},
      {"report", nullptr},
  };
  if (result.outcome.report) guard["report"] = *result.outcome.report;
  return guard;
}

// A label value: backslash, double quote and line end escaped.
std::string Label(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // Only the backslash is added here; the character itself follows at the end of the loop, so
    // a"b becomes a\"b. A line end is replaced whole and must skip that last step.
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

// Starts a metric's group. The format wants all lines of one metric together, which is why
// MetricsText goes through the results once for each metric.
void Metric(std::string& text, const char* name, const char* help) {
  text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

std::string Number(double value) {
  char text[40];
  // Fixed notation with six decimals keeps a time since 1970 exact to the microsecond, where a
  // default stream format would round it to six digits.
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

double Seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

std::string SummaryText(const std::vector<GuardResult>& results) {
  std::string text;
  for (const GuardResult& result : results) text += result.name + " " + result.outcome.text + "\n";
  return text;
}

std::string JsonText(const std::string& collection, const std::vector<GuardResult>& results,
                     int exitCode) {
  nlohmann::json counts = nlohmann::json::object();
  for (Verdict verdict : kVerdicts) counts[VerdictName(verdict)] = Count(results, verdict);
  nlohmann::json guards = nlohmann::json::array();
  for (const GuardResult& result : results) guards.push_back(GuardJson(result));
  nlohmann::json document = {
      {"format", "kx-guard-check"},
      {"format_version", 1},
      {"program_version", kProgramVersion},
      {"collection", collection},
      {"exit_code", exitCode},
      {"counts", counts},
      {"guards", guards},
  };
  // The replace handler puts U+FFFD for bytes that are not UTF-8, for instance in a drive's text;
  // the default handler would throw and the whole document would be lost.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string MetricsText(const std::vector<GuardResult>& results) {
  std::string text;
  Metric(text, "kx_guard_result",
         "The result of the guard's last check: 0 verified, 1 changed, 2 not checked.");
  for (const GuardResult& r : results) {
    text += "kx_guard_result{guard=\"" + Label(r.name) + "\"} " +
            std::to_string(VerdictNumber(r.outcome.verdict)) + "\n";
  }
  Metric(text, "kx_guard_check_timestamp_seconds",
         "When the guard's last check started, in seconds since 1970.");
  for (const GuardResult& r : results) {
    // Without a run there is no time to give, and a 0 would read as 1970. The guard still has its
    // line in kx_guard_result.
    if (!r.started) continue;
    text += "kx_guard_check_timestamp_seconds{guard=\"" + Label(r.name) + "\"} " +
            Number(Seconds(*r.started)) + "\n";
  }
  Metric(text, "kx_guard_check_duration_seconds", "How long the guard's last check took.");
  for (const GuardResult& r : results) {
    if (!r.started) continue;
    text += "kx_guard_check_duration_seconds{guard=\"" + Label(r.name) + "\"} " +
            Number(r.seconds) + "\n";
  }
  Metric(text, "kx_guard_guards", "The guards of the last check, by result.");
  for (Verdict verdict : kVerdicts) {
    text += std::string("kx_guard_guards{result=\"") + VerdictName(verdict) + "\"} " +
            std::to_string(Count(results, verdict)) + "\n";
  }
  return text;
}

void WriteMetricsFile(const std::string& path, const std::string& text) {
  size_t slash = path.rfind('/');
  // The path comes absolute from ParseOptions, so there is a slash. "/var/m.prom" gives "/var" and
  // "m.prom"; for "/m.prom" the part before the slash is empty, so the root is named outright.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool written = fd >= 0 && ReplaceFile(fd, path.substr(slash + 1), text, 0644);
  // Saved before close, which may change errno.
  int error = errno;
  if (fd >= 0) close(fd);
  if (!written) throw Fatal("cannot write " + path + ": " + ErrorText(error));
}
