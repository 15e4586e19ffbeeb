// SIGINT, SIGTERM, Ctrl-\ (SIGQUIT) and the other signals that end a process, while the byte
// loop of the installation or of the verification runs, on objects of some MB so that the
// loop is still under way when the signal comes. The run
// ends by its signal, the terminal is given back as it was found, drive C: and an
// existing data file are untouched, and an installation cut short leaves a data file that
// the next run refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "faults/fault_run.h"
#include "support/outrun.h"

namespace faults {
namespace {

constexpr size_t kLargeObject = 2600000;  // three of them: a data file of about 15.6 MB

enum class Phase { Installation, Verification };

struct InterruptCase {
  const char* name;
  int signalNumber;
  Phase phase;
  const char* typed = nullptr;  // the key that makes the terminal send the signal, if any
};

void PrintTo(const InterruptCase& interrupt, std::ostream* out) { *out << interrupt.name; }
std::string PrintCase(const ::testing::TestParamInfo<InterruptCase>& info) {
  return info.param.name;
}

// The terminal after the run: auto-wrap on (a fourth character past column 77 lands on the
// next row) and no scrolling region (a line feed on row 25 scrolls the whole screen).
void ExpectTerminalGivenBack(PtyRun& run) {
  run.FeedTerminal("\x1b[1;78HWXYZ");
  EXPECT_EQ(run.Screen().Text(2, 1, 1), "Z") << "auto-wrap is off\n" << run.Screen().Dump();
  run.FeedTerminal("\x1b[25;1HMARK\n");
  EXPECT_EQ(run.Screen().Text(24, 1, 4), "MARK")
      << "a scrolling region is still set\n" << run.Screen().Dump();
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

bool RowHolds(const VtermScreen& screen, int row, const std::string& text) {
  return screen.RowText(row).find(text) != std::string::npos;
}

// The loop must still run when the signal lands. A loaded machine can hold the test back
// until the program has finished, so a run that outran its signal is tried again; a
// program that does not end on the signal finishes every time and fails.

class Interrupt : public ::testing::TestWithParam<InterruptCase> {
 protected:
  // One run with its signal; outran is set when the run finished before the signal landed.
  void SignalledRun(bool lastAttempt, bool& outran) {
    const InterruptCase& param = GetParam();
    bool installing = param.phase == Phase::Installation;
    std::string finished = installing ? "Encoded data written!" : kVerified;
    Scene scene;
    std::vector<std::string> objects = scene.MakeImage(DosFiles(kLargeObject));
    if (!installing) scene.Record(objects);
    // The verification of the raw image takes a few milliseconds, too few for a loaded
    // machine to signal it in time, again and again; through the VHD it takes some 100 ms.
    if (!installing) scene.ReadImageThroughDynamicVhd();
    TreeSnapshot drive = Snapshot(scene.Drive());
    TreeSnapshot current = Snapshot(scene.RunDirectory());

    PtyRun run(scene.Options());
    if (installing) {
      ASSERT_TRUE(run.WaitForText("Press SPACE BAR")) << run.Screen().Dump();
      run.Type(" ");
    }
    // The byte loops of both take the large objects in a few milliseconds, so each is
    // signalled as soon as its first row shows it under way (or done, when the terminal was
    // sent no frame in between: a run that then outruns its signal is tried again).
    std::string working = installing ? "Writing to data file.." : "Read & verify";
    std::string rowDone = installing ? "Encoded data written!" : "Read & verify";
    ASSERT_TRUE(run.WaitUntil([&](const VtermScreen& s) {
      return RowHolds(s, 11, working) || RowHolds(s, 11, rowDone);
    })) << run.Screen().Dump();
    if (param.typed != nullptr) {
      run.Type(param.typed);
    } else {
      run.Signal(param.signalNumber);
    }
    ExitStatus status = run.WaitForExit();

    // A run that outran its signal may have given its handlers back already, and then the
    // signal ends the finished process as it ends any other.
    if (RowHolds(run.Screen(), 14, finished)) {
      if (!lastAttempt) {
        outran = true;
        return;
      }
      ADD_FAILURE() << "the signal did not end the run\n" << run.Screen().Dump();
    }
    ASSERT_FALSE(status.exited) << Describe(status) << "\n" << run.Screen().Dump();
    EXPECT_EQ(status.signal, param.signalNumber) << Describe(status);
    ExpectTerminalGivenBack(run);
    EXPECT_EQ(Snapshot(scene.Drive()), drive);
    EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
    if (!installing) {
      EXPECT_EQ(Snapshot(scene.RunDirectory()).at(kDataFile), current.at(kDataFile));
      return;
    }
    // What the interrupted installation left is refused, or was small enough to be deleted.
    ASSERT_TRUE(fs::exists(scene.RunFile(kDataFile)));
    std::string partial = FileBytes(scene.RunFile(kDataFile));
    PipeResult next = RunWithPipes(scene.Options(), "");
    ASSERT_TRUE(next.status.exited) << Describe(next.status);
    if (partial.size() < 10) {
      EXPECT_EQ(TranscriptRow(next.output, 23), kShortDataFile) << next.output;
      EXPECT_FALSE(fs::exists(scene.RunFile(kDataFile)));
      return;
    }
    EXPECT_EQ(partial.substr(0, 8), "       O");
    EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
    EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), partial);
    EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kDataFile)));
    EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kProgramFile)));
  }
};

TEST_P(Interrupt, EndsCleanlyAndLosesNothing) {
  kxsupport::TryUntilNotOutrun([this](bool last, bool& outran) { SignalledRun(last, outran); });
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    ::testing::Values(InterruptCase{"InterruptWhileInstalling", SIGINT, Phase::Installation},
                      InterruptCase{"TerminateWhileInstalling", SIGTERM, Phase::Installation},
                      InterruptCase{"InterruptWhileVerifying", SIGINT, Phase::Verification},
                      InterruptCase{"TerminateWhileVerifying", SIGTERM, Phase::Verification},
                      InterruptCase{"CtrlBackslashWhileInstalling", SIGQUIT, Phase::Installation,
                                    "\x1c"},
                      InterruptCase{"CtrlBackslashWhileVerifying", SIGQUIT, Phase::Verification,
                                    "\x1c"},
                      InterruptCase{"UserSignalOneWhileVerifying", SIGUSR1, Phase::Verification},
                      InterruptCase{"UserSignalTwoWhileVerifying", SIGUSR2, Phase::Verification},
                      InterruptCase{"BrokenPipeWhileVerifying", SIGPIPE, Phase::Verification},
                      InterruptCase{"AlarmFromOutsideWhileVerifying", SIGALRM,
                                    Phase::Verification},
                      InterruptCase{"RealTimeSignalWhileVerifying", SIGRTMIN + 1,
                                    Phase::Verification}),
    PrintCase);

// A fault signal sent from outside gives the terminal back first and then ends the process
// as it would have without the program's handling (by the signal, or by the sanitizer's
// report in a sanitized build), never as an orderly run.
// One run with its fault signal; outran is set when the run finished before the signal.
void FaultSignalledRun(bool lastAttempt, bool& outran) {
  Scene scene;
  scene.Record(scene.MakeImage(DosFiles(kLargeObject)));
  scene.ReadImageThroughDynamicVhd();  // a pass slow enough to be signalled, as above
  PtyRun run(scene.Options());
  ASSERT_TRUE(run.WaitUntil([](const VtermScreen& s) { return RowHolds(s, 11, "Read & verify"); }))
      << run.Screen().Dump();
  run.Signal(SIGSEGV);
  ExitStatus status = run.WaitForExit();
  ASSERT_FALSE(status.timedOut) << Describe(status);
  if (status.exited && status.code == 0 && RowHolds(run.Screen(), 14, kVerified) && !lastAttempt) {
    outran = true;
    return;
  }
  EXPECT_FALSE(status.exited && status.code == 0) << Describe(status);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

TEST(FaultSignal, GivesTheTerminalBackBeforeTheProcessEnds) {
  kxsupport::TryUntilNotOutrun(FaultSignalledRun);
}

}  // namespace
}  // namespace faults
