// The terminal a run leaves behind: the same modes as before it, cursor shown, default colours,
// auto-wrap on and no scrolling region, also when the run is ended by a signal; and never the
// alternate screen, so that the result stays visible.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "site.h"

namespace e2e {
namespace {

// Probes the state the program left by writing after it, as the shell would. Row 25 is free
// on every screen of the program, and so is row 1.
void ExpectTerminalGivenBack(PtyRun& run) {
  EXPECT_EQ("", ModeDifferences(run.ModesAtStart(), run.ModesNow()));
  EXPECT_TRUE(run.Screen().CursorVisible());
  EXPECT_EQ(std::string::npos, run.Output().find("\x1b[?1049h")) << "alternate screen";
  EXPECT_EQ(std::string::npos, run.Output().find("\x1b[?47h")) << "alternate screen";

  run.FeedTerminal("\x1b[25;10HP");
  EXPECT_EQ(CellColour::Default(), run.Screen().Foreground(25, 10)) << "colours not reset";
  EXPECT_EQ(CellColour::Default(), run.Screen().Background(25, 10)) << "colours not reset";

  // With the whole screen as scrolling region, a line feed on row 25 scrolls everything up.
  run.FeedTerminal("\x1b[25;1HM\n");
  EXPECT_EQ("M", run.Screen().CellText(24, 1)) << "scrolling region not reset\n" << run.Screen().Dump();

  // With auto-wrap on, a third character written at column 79 goes to the next row.
  run.FeedTerminal("\x1b[1;79HABC");
  EXPECT_EQ("C", run.Screen().CellText(2, 1)) << "auto-wrap not restored\n" << run.Screen().Dump();
}

struct EndingCase {
  const char* name;
  std::function<void(Site&)> prepare;
  std::function<void(PtyRun&)> drive;  // what the user does during the run
  CellPosition cursor;                 // where the program leaves the cursor
};
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class RunEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(RunEnding, GivesTheTerminalBackAsItFoundIt) {
  const EndingCase& c = GetParam();
  Site site;
  c.prepare(site);
  auto run = site.Start();
  c.drive(*run);
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(c.cursor, run->Screen().Cursor()) << run->Screen().Dump();
  ExpectTerminalGivenBack(*run);
}

void Nothing(Site&) {}
void Installed(Site& site) { site.Install(); }
void JustWait(PtyRun&) {}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEnding,
    ::testing::Values(
        EndingCase{"VerifiedEverything", Installed, JustWait, {23, 1}},
        EndingCase{"InstalledAndVerified", Nothing,
                   [](PtyRun& run) {
                     ASSERT_TRUE(run.WaitForText("Press SPACE BAR")) << run.Screen().Dump();
                     run.Type(" ");
                   },
                   {23, 1}},
        EndingCase{"EscapeAtThePrompt", Nothing,
                   [](PtyRun& run) {
                     ASSERT_TRUE(run.WaitForText("Press SPACE BAR")) << run.Screen().Dump();
                     run.Type("\x1b");
                   },
                   {24, 1}},
        EndingCase{"AlarmInTheLastObject",
                   [](Site& site) {
                     site.Install();
                     site.Drive().ChangeFileByte("COMMAND.COM", PlainByteAt(site.Drive().Read("COMMAND.COM"), 100));
                   },
                   JustWait, {15, 1}},
        EndingCase{"FailureLine",
                   [](Site& site) {
                     site.Install();
                     site.Drive().Remove("COMMAND.COM");
                   },
                   JustWait, {24, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
  const char* name;
  int signalNumber;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// Each signal that ends a run, sent while the program holds in the middle of COMMAND.COM: the
// run ends there and gives the terminal back.
class SignalDuringVerification : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringVerification, GivesTheTerminalBack) {
  Site site;
  site.Install();
  auto gate = site.GateAt("COMMAND.COM", kHeldCommandByte);
  auto run = site.Start(*gate);
  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  const termios during = run->ModesNow();
  run->Signal(GetParam().signalNumber);
  ASSERT_TRUE(gate->WaitUntilSignalTaken(*run)) << gate->LastWord();
  gate->GoOn();
  ExitStatus status = run->WaitForExit();
  ASSERT_FALSE(status.timedOut) << "the signal did not end the run";
  EXPECT_TRUE(ShowsAt(run->Screen(), 14, 52, "Reading & verifying...", kYellow)) << "the run did not end there";
  EXPECT_NE("", ModeDifferences(run->ModesAtStart(), during)) << "the keyboard is raw during a run";
  ExpectTerminalGivenBack(*run);
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringVerification,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
