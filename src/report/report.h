// The run's result for machines: the report that KX_REPORT asks for, one object per status
// row, and the exit codes that KX_RESULT_CODES asks for. The JSON field names and the texts of
// the results and outcomes are the format; a later format adds fields and never renames one.
// This layer knows nothing of the program: it is shared with the commands that read reports.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kReportFormat = "kestavornilex-report";
inline constexpr int kReportFormatVersion = 1;

enum class RunResult { Verified, Installed, Changed, NotChecked };

// What a run found of one protected object.
enum class ObjectOutcome {
  Verified,            // every byte and the end matched the record (and the digest, if any)
  Changed,             // a byte differs, or the object ends before its record
  LongerThanRecorded,  // the record ended while the object still had bytes
  DigestDiffers,       // every code matched, the digest of the notice did not
  Recorded,            // recorded by this run's installation, not verified since
  NotReached,          // the run ended before the object's outcome was known
};

struct ObjectReport {
  int row = 0;                        // the object's status row, 11-14
  std::optional<std::string> name;    // as read and shown ("C:\IBMBIO.COM"); none if not read
  ObjectOutcome outcome = ObjectOutcome::NotReached;
  uint64_t bytesCompared = 0;         // object bytes compared with the record, a differing one included
  std::optional<uint64_t> firstDifference;  // offset from 0 of the first byte that differs
};

struct RunReport {
  std::string programVersion;
  std::string drive;
  RunResult result = RunResult::NotChecked;
  int exitCode = 0;                    // what the run's parent sees (128 + N after signal N)
  bool digests = false;                // the data file's notice carries the objects' digests
  std::optional<std::string> message;  // row 23's text
  std::vector<ObjectReport> objects;
};

// The exit code of a result under KX_RESULT_CODES=1.
constexpr int ResultExitCode(RunResult result) {
  switch (result) {
    case RunResult::Verified:
    case RunResult::Installed:
      return 0;
    case RunResult::Changed:
      return 1;
    case RunResult::NotChecked:
      return 2;
  }
  return 2;
}

std::string_view ResultName(RunResult result);
std::string_view OutcomeName(ObjectOutcome outcome);
// The result or outcome of that text; none for any other.
std::optional<RunResult> ResultNamed(std::string_view text);
std::optional<ObjectOutcome> OutcomeNamed(std::string_view text);

// A document that is no report, or one of another format.
struct ReportFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The document as written: indented, one final newline; bytes that are not UTF-8 (a drive
// path may hold any) are written as U+FFFD. A build without nlohmann-json has no JSON: both
// functions then throw ReportFormatError (report_absent.cpp).
std::string ReportText(const RunReport& report);
// Throws ReportFormatError when the text is not such a document.
RunReport ParseReport(std::string_view text);
