// SIGINT, SIGTERM, Ctrl-\ (SIGQUIT) and the other signals that end a process, while the byte
// loop of the installation or of the verification runs: the program is held in the middle of
// COMMAND.COM (support/read_gate.h) until the signal has been taken. The run ends by that
// signal, the terminal is given back as it was found, drive C: and an existing data
// file are untouched, and an installation cut short leaves a data file that the next run
// refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "faults/fault_run.h"
#include "support/read_gate.h"

namespace faults {
namespace {

// The byte of COMMAND.COM at which the program is held while the signal comes.
constexpr size_t kHeldByte = 20000;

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

// A run of the scene's program held at kHeldByte of COMMAND.COM.
struct HeldRun {
  std::unique_ptr<ReadGate> gate;
  std::unique_ptr<PtyRun> run;
};

HeldRun StartHeld(Scene& scene) {
  const uint64_t held = scene.Image().OffsetOf("COMMAND.COM", kHeldByte);
  HeldRun started{std::make_unique<ReadGate>(scene.Image().Path(), std::vector<uint64_t>{held}), nullptr};
  ProgramOptions options = scene.Options();
  started.gate->AddTo(options);
  started.run = std::make_unique<PtyRun>(options);
  return started;
}

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, EndsCleanlyAndLosesNothing) {
  const InterruptCase& param = GetParam();
  bool installing = param.phase == Phase::Installation;
  std::string finished = installing ? "Encoded data written!" : kVerified;
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  if (!installing) scene.Record(objects);
  TreeSnapshot drive = Snapshot(scene.Drive());
  TreeSnapshot current = Snapshot(scene.RunDirectory());

  HeldRun held = StartHeld(scene);
  PtyRun& run = *held.run;
  if (installing) {
    ASSERT_TRUE(run.WaitForText("Press SPACE BAR")) << run.Screen().Dump();
    run.Type(" ");
  }
  ASSERT_TRUE(held.gate->WaitUntilHeld(run)) << held.gate->LastWord() << "\n" << run.Screen().Dump();
  if (param.typed != nullptr) {
    run.Type(param.typed);
  } else {
    run.Signal(param.signalNumber);
  }
  ASSERT_TRUE(held.gate->WaitUntilSignalTaken(run)) << held.gate->LastWord();
  held.gate->GoOn();
  ExitStatus status = run.WaitForExit();

  EXPECT_FALSE(RowHolds(run.Screen(), 14, finished)) << "the signal did not end the run\n" << run.Screen().Dump();
  ASSERT_FALSE(status.exited) << Describe(status) << "\n" << run.Screen().Dump();
  EXPECT_EQ(status.signal, param.signalNumber) << Describe(status);
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(Snapshot(scene.Drive()), drive);
  EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
  if (!installing) {
    EXPECT_EQ(Snapshot(scene.RunDirectory()).at(kDataFile), current.at(kDataFile));
    return;
  }
  // What the interrupted installation left, the records up to COMMAND.COM, is refused.
  ASSERT_TRUE(fs::exists(scene.RunFile(kDataFile)));
  std::string partial = FileBytes(scene.RunFile(kDataFile));
  PipeResult next = RunWithPipes(scene.Options(), "");
  ASSERT_TRUE(next.status.exited) << Describe(next.status);
  EXPECT_EQ(partial.substr(0, 8), "       O");
  EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), partial);
  EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kDataFile)));
  EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kProgramFile)));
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
TEST(FaultSignal, GivesTheTerminalBackBeforeTheProcessEnds) {
  Scene scene;
  scene.Record(scene.MakeImage(DosFiles()));
  HeldRun held = StartHeld(scene);
  PtyRun& run = *held.run;
  ASSERT_TRUE(held.gate->WaitUntilHeld(run)) << held.gate->LastWord() << "\n" << run.Screen().Dump();
  run.Signal(SIGSEGV);
  held.gate->GoOn();  // in case the process outlived the signal, which it must not
  ExitStatus status = run.WaitForExit();
  ASSERT_FALSE(status.timedOut) << Describe(status);
  EXPECT_FALSE(RowHolds(run.Screen(), 14, kVerified)) << run.Screen().Dump();
  EXPECT_FALSE(status.exited && status.code == 0) << Describe(status);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

}  // namespace
}  // namespace faults
