// Keys typed ahead, before the program has even started: they wait for the program, which
// takes them at its very first poll, from a pipe and from a terminal alike. On a terminal an
// Alt chord (Escape and a letter) is a key of its own and is ignored; from a pipe every Escape
// byte is the Escape key.
#include <gtest/gtest.h>

#include <ostream>

#include "site.h"

namespace e2e {
namespace {

enum class Input { Pipe, Terminal };

enum class Outcome {
  Verified,             // every object verified, nothing else on the screen
  VerificationStopped,  // Escape taken after boot sector byte `atByte`
  RecordingStopped,     // Escape taken after the recording's boot sector byte `atByte`
};

struct TypedAheadCase {
  const char* name;
  Input input;
  bool installed;    // a data file is there: the run verifies
  const char* keys;  // typed before the program starts
  Outcome outcome;
  size_t atByte;
};
void PrintTo(const TypedAheadCase& c, std::ostream* out) { *out << c.name; }

class TypedAhead : public ::testing::TestWithParam<TypedAheadCase> {};

ExpectedScreen ExpectedFor(const TypedAheadCase& c, Site& site) {
  const std::string bootSector = site.Drive().BootSector();
  switch (c.outcome) {
    case Outcome::Verified:
      return Fixture("verified_screen.txt");
    case Outcome::VerificationStopped:
      return VerificationStoppedAt(bootSector, c.atByte);
    case Outcome::RecordingStopped:
      return RecordingStoppedAt(bootSector, c.atByte);
  }
  return ExpectedScreen(1, 25);
}

TEST_P(TypedAhead, KeysAreTakenAtTheFirstPoll) {
  const TypedAheadCase& c = GetParam();
  Site site;
  if (c.installed) site.Install();
  ExpectedScreen expected = ExpectedFor(c, site);

  if (c.input == Input::Pipe) {
    PipeResult run = RunWithPipes(site.Options(), c.keys);
    ASSERT_TRUE(run.status.exited) << Describe(run.status) << run.errors;
    EXPECT_EQ(0, run.status.code);
    EXPECT_TRUE(TranscriptShows(run.output, expected.Put(25, 1, std::string(80, '?'))));
  } else {
    ProgramOptions options = site.Options();
    options.typedAhead = c.keys;  // the terminal holds the keys for the program
    auto run = std::make_unique<PtyRun>(options);
    ExitStatus status = run->WaitForExit();
    ASSERT_TRUE(status.exited) << Describe(status);
    EXPECT_EQ(0, status.code);
    // The terminal's own echo of keys typed before the program took it is drawn over too:
    // the screen holds the program's cells alone.
    EXPECT_TRUE(ScreenMatches(expected, run->Screen(), TerminalColours::Ansi16)) << run->Screen().Dump();
  }

  EXPECT_FALSE(site.Has("KX_FLAG"));
  for (const char* gone : {"BOOTSECT.DAT", "BOOTSECT.SCR"}) EXPECT_FALSE(site.Has(gone)) << gone;
  const bool installedNow = c.installed || c.outcome != Outcome::RecordingStopped;
  EXPECT_EQ(installedNow, site.Has("KX-DAT.DAT"));
  EXPECT_EQ(installedNow, site.IsReadOnly("KX-SHW.EXE"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedAhead,
    ::testing::Values(
        TypedAheadCase{"PipedEscapeStopsTheVerification", Input::Pipe, true, "\x1b",
                       Outcome::VerificationStopped, 1},
        TypedAheadCase{"TypedEscapeStopsTheVerification", Input::Terminal, true, "\x1b",
                       Outcome::VerificationStopped, 1},
        TypedAheadCase{"PipedLetterThenEscapeStopsAtTheSecondByte", Input::Pipe, true, "x\x1b",
                       Outcome::VerificationStopped, 2},
        TypedAheadCase{"TypedLetterThenEscapeStopsAtTheSecondByte", Input::Terminal, true, "x\x1b",
                       Outcome::VerificationStopped, 2},
        TypedAheadCase{"PipedSpaceAndEscapeStopTheRecording", Input::Pipe, false, " \x1b",
                       Outcome::RecordingStopped, 1},
        TypedAheadCase{"TypedSpaceAndEscapeStopTheRecording", Input::Terminal, false, " \x1b",
                       Outcome::RecordingStopped, 1},
        // From a pipe there is no Alt key: Escape and a letter are the two keys.
        TypedAheadCase{"PipedEscapeAndLetterIsEscape", Input::Pipe, true, "\x1bx",
                       Outcome::VerificationStopped, 1},
        TypedAheadCase{"TypedAltXIsIgnored", Input::Terminal, true, "\x1bx", Outcome::Verified, 0},
        TypedAheadCase{"TypedAltXIsOneKeyBeforeEscape", Input::Terminal, true, "\x1bx\x1b",
                       Outcome::VerificationStopped, 2},
        TypedAheadCase{"TypedCursorKeyIsOneKeyBeforeEscape", Input::Terminal, true, "\x1b[A\x1b",
                       Outcome::VerificationStopped, 2},
        TypedAheadCase{"TypedUnknownSequenceIsNoKey", Input::Terminal, true, "\x1b[99~\x1b",
                       Outcome::VerificationStopped, 1},
        TypedAheadCase{"TypedAltXAtThePromptIsIgnored", Input::Terminal, false, "\x1bx \x1bx",
                       Outcome::Verified, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A shell leaves the cursor on a fresh bottom row when it starts the program: the terminal
// echoes a key typed then ("^[" for Escape) on row 25, which the program itself never writes.
TEST(KeysInTheTerminal, EchoOfAKeyTypedAheadIsCleared) {
  Site site;
  site.Install();
  ProgramOptions options = site.Options();
  options.typedAhead = kEscapeKey;
  auto run = std::make_unique<PtyRun>(options);
  run->FeedTerminal("\x1b[25;1H");  // where the shell left the cursor, before the echo came
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_TRUE(ScreenMatches(VerificationStoppedAt(site.Drive().BootSector(), 1), run->Screen(),
                            TerminalColours::Ansi16));
}

// --- Keys typed while the program works ---------------------------------------------------

bool RecordingDone(const VtermScreen& screen) {
  return screen.Text(14, 52, 22) == "Encoded data written! ";
}

TEST(KeysInTheTerminal, AltXDuringThePauseIsIgnored) {
  Site site;
  auto run = site.Start();
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  run->Type(" ");
  ASSERT_TRUE(run->WaitUntil(RecordingDone)) << run->Screen().Dump();
  run->Type(kAltX);
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), run->Screen(), TerminalColours::Ansi16));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

// Keys typed while the program holds in the middle of COMMAND.COM. Keys that are no key of
// the program are ignored, so the pass goes on and finds whatever difference lies after them.
struct KeysInAPassCase {
  const char* name;
  const char* keys;
  bool changedAfterTheKeys;  // a byte of COMMAND.COM after the held one changed since the installation
};
void PrintTo(const KeysInAPassCase& c, std::ostream* out) { *out << c.name; }

class KeysDuringAPass : public ::testing::TestWithParam<KeysInAPassCase> {};

TEST_P(KeysDuringAPass, AreIgnored) {
  const KeysInAPassCase& c = GetParam();
  Site site;
  site.Install();
  if (c.changedAfterTheKeys) {
    const std::string command = site.Drive().Read("COMMAND.COM");
    site.Drive().ChangeFileByte("COMMAND.COM", PlainByteAt(command, kHeldCommandByte + 1000));
  }
  auto gate = site.GateAt("COMMAND.COM", kHeldCommandByte);
  auto run = site.Start(*gate);
  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  ASSERT_TRUE(run->TypeWhileNotReading(c.keys));
  gate->GoOn();
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  ExpectedScreen expected = Fixture("verified_screen.txt");
  if (c.changedAfterTheKeys) expected.Put(14, 52, kCorruptedHere, kLightRed);
  EXPECT_TRUE(ScreenMatches(expected, run->Screen(), TerminalColours::Ansi16)) << run->Screen().Dump();
  EXPECT_EQ(c.changedAfterTheKeys, site.Has("KX_FLAG"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysDuringAPass,
    ::testing::Values(
        KeysInAPassCase{"AltX", kAltX, false},
        KeysInAPassCase{"AltXUnknownSequenceAndMouseReport", "\x1bx\x1b[99~\x1b[<0;12;5M", false},
        KeysInAPassCase{"LettersAndCursorKey", "ab\x1b[A", false},
        KeysInAPassCase{"AltXBeforeADifference", kAltX, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
