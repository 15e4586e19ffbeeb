// The terminal a run leaves behind: the same modes as before it, cursor shown, default colours,
// auto-wrap on and no scrolling region, also when the run is ended by a signal; and never the
// alternate screen, so that the result stays visible.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "site.h"
#include "support/outrun.h"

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

// The verification must still run when the signal lands. A loaded machine can hold the test
// back until the program has finished, so a run that outran its signal is tried again;
// a program that does not end on the signal finishes every time and fails.

class SignalDuringVerification : public ::testing::TestWithParam<SignalCase> {
 protected:
  // One run with its signal; outran is set when the run finished before the signal landed.
  void SignalledRun(bool lastAttempt, bool& outran) {
    Site site({SystemFileNames::IoSys, kLargeCommandSize, {}});
    site.Install();
    auto run = site.Start();
    ASSERT_TRUE(run->WaitForText("Read & verify C:\\COMMAND.COM")) << run->Screen().Dump();
    // Read before the signal, judged only for a run that the signal ended: that run was
    // certainly still going on when they were read.
    const termios during = run->ModesNow();
    run->Signal(GetParam().signalNumber);
    ExitStatus status = run->WaitForExit();
    ASSERT_FALSE(status.timedOut) << "the signal did not end the run";
    if (run->Screen().Text(14, 52, 22) == "Verified successfully!") {
      if (!lastAttempt) {
        outran = true;
        return;
      }
      ADD_FAILURE() << "the run went on to its end";
    }
    EXPECT_NE("", ModeDifferences(run->ModesAtStart(), during)) << "the keyboard is raw during a run";
    ExpectTerminalGivenBack(*run);
    EXPECT_FALSE(site.Has("KX_FLAG"));
  }
};

TEST_P(SignalDuringVerification, GivesTheTerminalBack) {
  kxsupport::TryUntilNotOutrun([this](bool last, bool& outran) { SignalledRun(last, outran); });
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringVerification,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
