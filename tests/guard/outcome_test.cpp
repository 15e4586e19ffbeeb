// The summary line of a run from its report and how the program ended: each result, the
// objects that count as changed, and the notes added when the exit code does not fit.
#include "outcome.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// One run to summarise: the first fields after the name make up the report, `status` is how the
// process ended, and the last two are what the summary must give. `outcomes` may hold at most four
// entries, since each takes its name from `kNames` by index.
struct Case {
  const char* name;
  std::optional<RunResult> result;  // none: the run left no report
  std::vector<ObjectOutcome> outcomes;
  std::optional<std::string> message;
  // A raw wait status as `waitpid` stores it, not an exit code; build it with `Exited` or
  // `Killed`.
  int status;
  Verdict verdict;
  const char* text;
};

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// `W_EXITCODE` puts the exit code in the second byte and the signal in the low bits, so
// `Exited(3)` is 0x300 and `Killed(9)` is 9.
constexpr int Exited(int code) { return W_EXITCODE(code, 0); }
constexpr int Killed(int signal) { return W_EXITCODE(0, signal); }

using O = ObjectOutcome;
const char* const kNames[] = {"BOOT SECTOR", "C:\\IBMBIO.COM", "C:\\IBMDOS.COM", "C:\\COMMAND.COM"};
const char* const kMissing = "Required DOS file not found! Program aborted! See Users Manual!";

// Builds the report as text through `ReportText`, so the reader is tested against what the writer
// produces. An empty string stands for a run that left no report.
std::string ReportOf(const Case& c) {
  if (!c.result) return "";
  RunReport report;
  report.programVersion = "1.0.0";
  report.drive = "/srv/images/pc.img";
  report.result = *c.result;
  // The report claims the code its result implies, whatever `c.status` says; cases such as
  // "ChangedEndedOddly" need the two to disagree.
  report.exitCode = ResultExitCode(*c.result);
  report.message = c.message;
  for (size_t i = 0; i < c.outcomes.size(); ++i) {
    ObjectReport object;
    // Objects take consecutive rows from 11, so the fourth, COMMAND.COM, is on row 14.
    object.row = 11 + static_cast<int>(i);
    object.name = kNames[i];
    object.outcome = c.outcomes[i];
    report.objects.push_back(object);
  }
  return ReportText(report);
}

class OutcomeOfRunTest : public testing::TestWithParam<Case> {};

TEST_P(OutcomeOfRunTest, GivesTheSummaryLine) {
  const Case& c = GetParam();
  Outcome outcome = OutcomeOfRun(ReportOf(c), c.status);
  EXPECT_EQ(outcome.text, c.text);
  EXPECT_EQ(outcome.verdict, c.verdict);
  // The parsed report is handed back even where it is not believed, as in "VerifiedButKilled"; it
  // is absent only when there was none.
  EXPECT_EQ(outcome.report.has_value(), c.result.has_value());
}

const std::vector<O> kAllVerified{O::Verified, O::Verified, O::Verified, O::Verified};

// Codes 0, 1 and 2 fit verified, changed and not checked and add no note. An ill-fitting code is
// joined by a semicolon after changed objects, but put in brackets after a message. Objects not
// reached are left out of the changed list.
INSTANTIATE_TEST_SUITE_P(
    Runs, OutcomeOfRunTest,
    testing::Values(
        Case{"Verified", RunResult::Verified, kAllVerified, {}, Exited(0), Verdict::Verified, "verified"},
        Case{"Installed", RunResult::Installed, {O::Verified, O::Verified, O::Verified, O::Verified}, {},
             Exited(0), Verdict::Verified, "verified"},
        // Every kind of difference names its object, in row order.
        Case{"ChangedLongerAndDigest", RunResult::Changed,
             {O::Changed, O::LongerThanRecorded, O::DigestDiffers, O::Verified}, {}, Exited(1),
             Verdict::Changed, "changed: BOOT SECTOR, C:\\IBMBIO.COM, C:\\IBMDOS.COM"},
        // A difference in the last object ends the run with the earlier ones verified.
        Case{"ChangedWithMessage", RunResult::Changed, {O::Verified, O::Verified, O::Verified, O::Changed},
             std::string("Program aborted!"), Exited(1), Verdict::Changed,
             "changed: C:\\COMMAND.COM; Program aborted!"},
        Case{"ChangedEndedOddly", RunResult::Changed, {O::Changed, O::NotReached, O::NotReached, O::NotReached},
             {}, Exited(3), Verdict::Changed, "changed: BOOT SECTOR; the program ended with exit code 3"},
        Case{"NotChecked", RunResult::NotChecked, {}, std::string(kMissing), Exited(2), Verdict::NotChecked,
             "not checked: Required DOS file not found! Program aborted! See Users Manual!"},
        Case{"NotCheckedExitZero", RunResult::NotChecked, {}, std::string(kMissing), Exited(0),
             Verdict::NotChecked,
             "not checked: Required DOS file not found! Program aborted! See Users Manual! "
             "(the program ended with exit code 0)"},
        Case{"NotCheckedWithoutMessage", RunResult::NotChecked, {}, {}, Exited(2), Verdict::NotChecked,
             "not checked: the program gave no message"},
        // A report that says verified counts only when the program ended as it implies.
        Case{"VerifiedButKilled", RunResult::Verified, kAllVerified, {}, Killed(9), Verdict::NotChecked,
             "not checked: the program was ended by signal 9"},
        Case{"NoReport", {}, {}, {}, Exited(0), Verdict::NotChecked, "not checked: the program left no report"},
        Case{"NoReportExitCode", {}, {}, {}, Exited(127), Verdict::NotChecked,
             "not checked: the program ended with exit code 127"},
        Case{"NoReportSignal", {}, {}, {}, Killed(15), Verdict::NotChecked,
             "not checked: the program was ended by signal 15"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The texts are broken JSON, valid JSON that is no object, and an object of a foreign format. The
// exit code is 0 throughout, so the verdict can come only from the text.
TEST(OutcomeOfRun, ReportOfNoKnownFormatIsNotChecked) {
  for (const char* text : {"{", "[]", "{\"format\": \"something else\"}"}) {
    Outcome outcome = OutcomeOfRun(text, Exited(0));
    EXPECT_EQ(outcome.verdict, Verdict::NotChecked) << text;
    EXPECT_TRUE(outcome.text.starts_with("not checked: the program's report cannot be read: ")) << outcome.text;
  }
}

// The ranking is not numeric: 1 for changed outranks 2 for not checked, so keeping the largest
// code would fail here.
TEST(ExitStatus, ChangedBeforeNotCheckedBeforeVerified) {
  ExitStatus none;
  EXPECT_EQ(none.Code(), 0);
  ExitStatus some;
  some.Add(Verdict::Verified);
  EXPECT_EQ(some.Code(), 0);
  some.Add(Verdict::NotChecked);
  EXPECT_EQ(some.Code(), 2);
  some.Add(Verdict::Changed);
  // Added after the change to show that a lesser verdict coming later does not replace it.
  some.Add(Verdict::NotChecked);
  EXPECT_EQ(some.Code(), 1);
}

}  // namespace
