// A first run in a directory, as a user meets it in a terminal: the installation screen, the
// space bar, the recording, the pause and the verification of the same run; and the ways out
// of an installation with Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "site.h"

namespace e2e {
namespace {

using std::chrono::steady_clock;

struct ColourCase {
  const char* name;
  TerminalColours colours;
};
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class FirstRunInTerminal : public ::testing::TestWithParam<ColourCase> {};

bool RecordingDone(const VtermScreen& screen) {
  return screen.Text(14, 52, 22) == "Encoded data written! ";
}

TEST_P(FirstRunInTerminal, InstallsThenVerifiesEveryObjectInTheSameRun) {
  TerminalColours colours = GetParam().colours;
  Site site;
  auto run = site.Start(colours);
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  EXPECT_TRUE(ScreenMatches(Fixture("installation_screen.txt").WithoutColoursOfBlanks(),
                            run->Screen(), colours));
  EXPECT_FALSE(site.Has("KX-DAT.DAT")) << "nothing is written before the space bar";

  run->Type(" ");
  ASSERT_TRUE(run->WaitUntil(RecordingDone)) << run->Screen().Dump();
  auto recorded = steady_clock::now();
  // The recording stays on the screen through the pause, the data file already finished.
  const char* labels[] = {"BOOT SECTOR", "C:\\IO.SYS", "C:\\MSDOS.SYS", "C:\\COMMAND.COM"};
  for (int row = 11; row <= 14; ++row) {
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 8, std::string("Read & encode ") + labels[row - 11],
                        kYellow, colours));
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 39, "───", kYellow, colours));
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 46, "───", kYellow, colours));
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 52, "Encoded data written! ", kYellow, colours));
  }
  // The boot sector image is deleted before the finished recording is first shown.
  EXPECT_FALSE(site.Has("BOOTSECT.DAT"));

  ASSERT_TRUE(run->WaitForText("Read & verify")) << run->Screen().Dump();
  // The attribute command runs before the pause, so the marks are certainly set by now.
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-SHW.EXE"));
  // The pause after the recording lasts three seconds; only its lower bound is checked.
  EXPECT_GE(steady_clock::now() - recorded, std::chrono::milliseconds(2500));
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), run->Screen(), colours));
  EXPECT_EQ(0, run->Screen().BellCount());

  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-SHW.EXE"));
  for (const char* gone : {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"}) EXPECT_FALSE(site.Has(gone)) << gone;
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstRunInTerminal,
                         ::testing::Values(ColourCase{"SixteenColours", TerminalColours::Ansi16},
                                           ColourCase{"TrueColour", TerminalColours::TrueColour},
                                           ColourCase{"NoColour", TerminalColours::None}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirstRun, DataFileHoldsEveryByteOfTheFourObjectsInOrder) {
  Site site;
  site.Install();
  std::string data = site.Read("KX-DAT.DAT");
  ASSERT_TRUE(HoldsRecordsOf(data, site.Objects()));
  std::string header = kxcodes::PrintfHex(static_cast<uint32_t>(data.size()));
  header.resize(7, ' ');
  EXPECT_EQ(header + "O", data.substr(0, 8));
  for (char c : data.substr(data.size() - 36))
    EXPECT_TRUE(c >= 32 && c != 26 && c != 'Z') << "notice character " << int(c);
}

TEST(FirstRun, OtherKeysAtThePromptAreIgnoredUntilTheSpaceBar) {
  Site site;
  auto run = site.Start();
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  // A letter, Enter, a cursor key, a function key and Delete: none starts or aborts.
  run->Type("x\r\x1b[A\x1bOP\x1b[3~");
  run->Type(" ");
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), run->Screen(), TerminalColours::Ansi16));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
}

TEST(FirstRun, EscapeAtThePromptAbortsAndCreatesNothing) {
  Site site;
  auto run = site.Start();
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  run->Type("q\x1b[B");  // ignored keys first
  run->Type("\x1b");
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  ExpectedScreen cleared(1, 25);
  cleared.Put(23, 1, "Automatic installation aborted by user!", kYellow);
  EXPECT_TRUE(ScreenMatches(cleared, run->Screen(), TerminalColours::Ansi16));
  for (const char* absent : {"KX-DAT.DAT", "BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"})
    EXPECT_FALSE(site.Has(absent)) << absent;
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));

  // Nothing was installed, so the next run asks again.
  auto again = site.Start();
  EXPECT_TRUE(again->WaitForText("Press SPACE BAR")) << again->Screen().Dump();
}

TEST(FirstRun, EscapeDuringTheRecordingRemovesWhatWasWritten) {
  Site site;
  auto run = site.Start();
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  // Typed together: the space starts the recording, which takes the Escape after its first byte.
  run->Type(std::string(" ") + kEscapeKey);
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(ScreenMatches(RecordingStoppedAt(site.Drive().BootSector(), 1), run->Screen(),
                            TerminalColours::Ansi16));
  for (const char* absent : {"KX-DAT.DAT", "BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"})
    EXPECT_FALSE(site.Has(absent)) << absent;
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));
}

// Escape typed while the recording holds in the middle of COMMAND.COM: the installation is
// abandoned there, and nothing of it stays.
TEST(FirstRun, EscapeDuringTheLastObjectsRecordingRemovesWhatWasWritten) {
  Site site;
  auto gate = site.GateAt("COMMAND.COM", kHeldCommandByte);
  auto run = site.Start(*gate);
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  run->Type(" ");
  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  ASSERT_TRUE(run->TypeWhileNotReading(kEscapeKey));
  gate->GoOn();
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(EndsWithMessage(run->Screen(), "Automatic installation aborted by user!", kYellow));
  EXPECT_TRUE(ShowsAt(run->Screen(), 14, 52, "Writing to data file..", kYellow));
  for (int row = 11; row <= 13; ++row)
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 52, "Encoded data written! ", kYellow));
  for (const char* absent : {"KX-DAT.DAT", "BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"})
    EXPECT_FALSE(site.Has(absent)) << absent;
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));
}

TEST(FirstRun, EscapeDuringThePauseStopsTheVerificationAtItsFirstByte) {
  Site site;
  auto run = site.Start();
  ASSERT_TRUE(run->WaitForText("Press SPACE BAR")) << run->Screen().Dump();
  run->Type(" ");
  ASSERT_TRUE(run->WaitUntil(RecordingDone)) << run->Screen().Dump();
  run->Type(kEscapeKey);  // the pause does not read keys: the verification gets them
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(ScreenMatches(VerificationStoppedAt(site.Drive().BootSector(), 1), run->Screen(),
                            TerminalColours::Ansi16));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT")) << "the installation itself was complete";
  for (const char* gone : {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"}) EXPECT_FALSE(site.Has(gone)) << gone;
}

}  // namespace
}  // namespace e2e
