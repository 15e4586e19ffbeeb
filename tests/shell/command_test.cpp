// RunCommand with the program's four command lines, checked by their effects on real files;
// the DEBUG stand-in's commands; the external interpreter named by COMSPEC.
#include "console/test_console.h"
#include "dos/drive_for_test.h"
#include "shell/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "dos/channels.h"
#include "dos/drive.h"
#include "dos/dos_fixture.h"
#include "support/host_tools.h"

namespace {

// Loads one sector, number 0 of drive 2 (drive C:), at CS:100, sets CX to 200h = 512 as the byte
// count, then names the output file and writes it. The lines end in CR LF as in a DOS text file.
const std::string kBootScript =
    "L CS:100 2 0 1\r\nRCX\r\n200\r\nN BOOTSECT.DAT\r\nW\r\nQ\r\n";

// Since 7 is odd, i * 7 + 1 cut to a byte takes each of the 256 values once before repeating (1,
// 8, 15, ...), so a shifted or shortened copy shows up. The last two bytes are the boot signature
// 55h AAh.
SectorImage TestSector() {
  SectorImage sector{};
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<unsigned char>(i * 7 + 1);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

class CommandTest : public TempDirectoryTest {
 protected:
  // The base class goes first because drive C: is made from Directory(). COMSPEC has to be unset
  // for the built-in interpreter to take the command lines; tests of an external one set it again
  // themselves.
  void SetUp() override {
    TempDirectoryTest::SetUp();
    const char* old = std::getenv("COMSPEC");
    hadComspec_ = old != nullptr;
    // Copied before unsetenv, which may invalidate the pointer that getenv returned. The separate
    // flag tells a COMSPEC set to empty text from one not set at all.
    if (old != nullptr) savedComspec_ = old;
    unsetenv("COMSPEC");
    UseTestConsole("");
    SetDriveCForTest(MakeDirectoryDrive(Directory().string(), [] { return TestSector(); }));
  }
  void TearDown() override {
    if (hadComspec_) setenv("COMSPEC", savedComspec_.c_str(), 1);
    else unsetenv("COMSPEC");
    TempDirectoryTest::TearDown();
  }

  // Screen rows are padded with blanks; without them an untouched row compares equal to "".
  static std::string Row(int row) { return Trim(CurrentScreen().RowText(row)); }
  static std::string Trim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

 private:
  bool hadComspec_ = false;
  std::string savedComspec_;
};

TEST_F(CommandTest, AttribPlusRMakesExactlyTheMatchingFilesReadOnly) {
  for (const char* name : {"KX-DAT.DAT", "KX-SHW.EXE", "KX-ABCD.EXE", "KX_FLAG", "OTHER.DAT"}) {
    WriteHostFile(name, "x");
  }
  MoveCursor(22, 1);
  RunCommand("ATTRIB +R KX-???.* > NUL");
  EXPECT_TRUE(IsReadOnly("KX-DAT.DAT"));
  EXPECT_TRUE(IsReadOnly("KX-SHW.EXE"));
  EXPECT_FALSE(IsReadOnly("KX-ABCD.EXE"));
  EXPECT_FALSE(IsReadOnly("KX_FLAG"));
  EXPECT_FALSE(IsReadOnly("OTHER.DAT"));
  EXPECT_EQ(Row(22), "") << "the output went to NUL";
  // NUL is a device, so redirecting to it must not leave a host file of that name.
  EXPECT_FALSE(Exists("NUL"));
}

// The failing deletion in the middle shows that the attribute really protects the file. ATTRIB -R
// then names one file, so KX-SHW.EXE keeps its attribute.
TEST_F(CommandTest, AttribMinusRUndoesItSoTheDataFileCanBeDeleted) {
  WriteHostFile("KX-DAT.DAT", "data");
  WriteHostFile("KX-SHW.EXE", "program");
  RunCommand("ATTRIB +R KX-???.* > NUL");
  EXPECT_EQ(FailureOf([] { DeleteFiles("KX-DAT.DAT"); }), 75);
  RunCommand("ATTRIB -R KX-DAT.DAT");
  EXPECT_FALSE(IsReadOnly("KX-DAT.DAT"));
  EXPECT_TRUE(IsReadOnly("KX-SHW.EXE"));
  DeleteFiles("KX-DAT.DAT");
  EXPECT_FALSE(Exists("KX-DAT.DAT"));
}

TEST_F(CommandTest, AttribTellsAMissingFileAtTheCursor) {
  MoveCursor(23, 1);
  RunCommand("ATTRIB -R KX-DAT.DAT");
  EXPECT_EQ(Row(23), "File not found - KX-DAT.DAT");
  EXPECT_EQ(CurrentScreen().CursorRow(), 24) << "the caller's next text follows it";
}

// The link's own name matches, but a permission change through it would land on TARGET.DAT. The
// refusal is an ordinary output line ending in CR LF, so it follows the redirection into OUT.TXT.
TEST_F(CommandTest, AttribNeverChangesALinkOrItsTarget) {
  WriteHostFile("TARGET.DAT", "x");
  std::filesystem::create_symlink("TARGET.DAT", "KX-DAT.DAT");
  RunCommand("ATTRIB +R KX-DAT.DAT > OUT.TXT");
  EXPECT_FALSE(IsReadOnly("TARGET.DAT"));
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "Access denied - KX-DAT.DAT\r\n");
}

// REM prints nothing; the file comes from the redirection alone, which creates it or cuts an
// existing one to length zero.
TEST_F(CommandTest, RemWithRedirectionMakesOrEmptiesTheFlagFile) {
  RunCommand("REM > KX_FLAG");
  EXPECT_TRUE(Exists("KX_FLAG"));
  EXPECT_EQ(ReadHostFile("KX_FLAG"), "");
  WriteHostFile("KX_FLAG", "old content");
  RunCommand("REM > KX_FLAG");
  EXPECT_EQ(ReadHostFile("KX_FLAG"), "");
  RunCommand("REM > kx_new");
  EXPECT_TRUE(Exists("KX_NEW")) << "created under the upper-case name";
}

// Three targets are refused: a read-only file, a symbolic link and a wildcard. The wildcard would
// match both .DAT names here, so the unchanged TARGET.DAT covers the last two cases.
TEST_F(CommandTest, ARedirectionNeverWritesAReadOnlyFileOrThroughALink) {
  WriteHostFile("KX_FLAG", "keep");
  MakeReadOnly("KX_FLAG");
  WriteHostFile("TARGET.DAT", "precious");
  std::filesystem::create_symlink("TARGET.DAT", "LINK.DAT");
  MoveCursor(22, 1);
  RunCommand("REM > KX_FLAG");
  EXPECT_EQ(Row(22), "File creation error");
  RunCommand("REM > LINK.DAT");
  RunCommand("REM > *.DAT");
  EXPECT_EQ(ReadHostFile("KX_FLAG"), "keep");
  EXPECT_EQ(ReadHostFile("TARGET.DAT"), "precious");
}

TEST_F(CommandTest, DebugScriptWritesSectorZeroOfDriveC) {
  WriteHostFile("BOOTSECT.SCR", kBootScript);
  // Guards the script text itself: its six lines take 16 + 5 + 5 + 16 + 3 + 3 bytes, CR LF
  // included.
  ASSERT_EQ(kBootScript.size(), 48u);
  MoveCursor(22, 1);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  SectorImage sector = TestSector();
  EXPECT_EQ(ReadHostFile("BOOTSECT.DAT"), std::string(sector.begin(), sector.end()));
  EXPECT_EQ(Row(22), "");
}

TEST_F(CommandTest, DebugWritesNothingWhenTheLoadFails) {
  // The return type is spelled out because the lambda has no return statement; deduced as void, it
  // would not fit a source of sectors.
  SetDriveCForTest(MakeDirectoryDrive(Directory().string(), []() -> SectorImage {
    RaiseFailure(DosError::DeviceIoError, "ReadSector0");
  }));
  WriteHostFile("BOOTSECT.SCR", kBootScript);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  EXPECT_FALSE(Exists("BOOTSECT.DAT"));
}

// Unlike the test before, an output file already exists here. Leaving it alone would not be
// enough: after the failed load the old image must be gone too.
TEST_F(CommandTest, AFailedLoadLeavesNoEarlierBootSectorImageBehind) {
  WriteHostFile("BOOTSECT.DAT", "an image from an earlier run");
  SetDriveCForTest(MakeDirectoryDrive(Directory().string(), []() -> SectorImage {
    RaiseFailure(DosError::DeviceIoError, "ReadSector0");
  }));
  WriteHostFile("BOOTSECT.SCR", kBootScript);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  EXPECT_FALSE(Exists("BOOTSECT.DAT")) << "it would pass for the unreadable boot sector";
}

// With input from a file, DEBUG still echoes each line after its prompt: "-" for a command, ":"
// for a register's new value. The load itself prints nothing, and the byte count is shown as five
// hexadecimal digits.
TEST_F(CommandTest, DebugShowsItsSessionOnTheConsole) {
  WriteHostFile("BOOTSECT.SCR", kBootScript);
  MoveCursor(1, 1);
  RunCommand("DEBUG < BOOTSECT.SCR");
  EXPECT_EQ(Row(1), "-L CS:100 2 0 1");
  EXPECT_EQ(Row(2), "-RCX");
  EXPECT_EQ(Row(3), "CX 0000");
  EXPECT_EQ(Row(4), ":200");
  EXPECT_EQ(Row(5), "-N BOOTSECT.DAT");
  EXPECT_EQ(Row(6), "-W");
  EXPECT_EQ(Row(7), "Writing 00200 bytes");
  EXPECT_EQ(Row(8), "-Q");
}

struct DebugCase {
  const char* name;
  std::string script;
  // An error mark stands under the offending character of the echoed line, prompt included: in "-
  // R ZZ" the first Z is at offset 5, so five blanks precede the caret. When something is missing,
  // it stands just past the end of the line.
  std::string transcript;  // what DEBUG prints, redirected into a file
  // Using "-" for no file keeps that case apart from a file that exists but is empty.
  std::string written;     // the content of OUT.BIN afterwards, "-" when it must not exist
};

class DebugScriptTest : public CommandTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugScriptTest, PrintsAndWritesExactly) {
  // These 11 bytes are the 000B that CX shows after the file is loaded.
  WriteHostFile("IN.BIN", "loaded file");
  WriteHostFile("SCRIPT.TXT", GetParam().script);
  RunCommand("DEBUG < SCRIPT.TXT > LOG.TXT");
  EXPECT_EQ(ReadHostFile("LOG.TXT"), GetParam().transcript);
  if (GetParam().written == "-") {
    EXPECT_FALSE(Exists("OUT.BIN"));
  } else {
    EXPECT_EQ(ReadHostFile("OUT.BIN"), GetParam().written);
  }
}

// A named file loads at offset 100h, and memory around it counts as zeros. Writing 10h bytes after
// loading 11 therefore adds five zeros, while W F8 writes 11 bytes starting 8 below the file:
// eight zeros, then "loa". A sector load must fit the 64 KB segment: FF00h + 200h passes 10000h
// and is refused. Contents holding zero bytes need an explicit length, or the string would end at
// the first one.
INSTANTIATE_TEST_SUITE_P(
    Scripts, DebugScriptTest,
    ::testing::Values(
        DebugCase{"UnknownCommandIsMarked", "X\r\nQ\r\n", "-X\r\n ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"MarkUnderTheOffendingCharacter", "  R ZZ\r\nQ\r\n",
                  "-  R ZZ\r\n     ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"BadRegisterValue", "R CX\r\n12G\r\nQ\r\n",
                  "-R CX\r\nCX 0000\r\n:12G\r\n   ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"WriteWithoutLoadWritesNothing", "N OUT.BIN\r\nRCX\r\n10\r\nW\r\nQ\r\n",
                  "-N OUT.BIN\r\n-RCX\r\nCX 0000\r\n:10\r\n-W\r\n"
                  "(W)rite error, nothing loaded to write\r\n-Q\r\n",
                  "-"},
        DebugCase{"FailedLoadOfAnotherDriveUnloadsMemory",
                  "L CS:100 2 0 1\r\nL CS:100 0 0 1\r\nN OUT.BIN\r\nRCX\r\n4\r\nW\r\nQ\r\n",
                  "-L CS:100 2 0 1\r\n-L CS:100 0 0 1\r\nDisk error reading drive A\r\n"
                  "-N OUT.BIN\r\n-RCX\r\nCX 0000\r\n:4\r\n-W\r\n"
                  "(W)rite error, nothing loaded to write\r\n-Q\r\n",
                  "-"},
        DebugCase{"LoadAndWriteANamedFile", "N IN.BIN\r\nL\r\nN OUT.BIN\r\nW\r\nQ\r\n",
                  "-N IN.BIN\r\n-L\r\n-N OUT.BIN\r\n-W\r\nWriting 0000B bytes\r\n-Q\r\n",
                  "loaded file"},
        DebugCase{"WritePastTheLoadedBytesWritesZeros",
                  "N IN.BIN\r\nL\r\nN OUT.BIN\r\nRCX\r\n10\r\nW\r\nQ\r\n",
                  "-N IN.BIN\r\n-L\r\n-N OUT.BIN\r\n-RCX\r\nCX 000B\r\n:10\r\n-W\r\n"
                  "Writing 00010 bytes\r\n-Q\r\n",
                  std::string("loaded file\0\0\0\0\0", 16)},
        DebugCase{"WriteBelowTheLoadedBytesWritesZeros",
                  "N IN.BIN\r\nL\r\nN OUT.BIN\r\nW F8\r\nQ\r\n",
                  "-N IN.BIN\r\n-L\r\n-N OUT.BIN\r\n-W F8\r\nWriting 0000B bytes\r\n-Q\r\n",
                  std::string(8, '\0') + "loa"},
        DebugCase{"WriteWithoutName", "L 100 2 0 1\r\nW\r\nQ\r\n",
                  "-L 100 2 0 1\r\n-W\r\n(W)rite error, no destination defined\r\n-Q\r\n", "-"},
        DebugCase{"SectorsAreNeverWritten", "L CS:100 2 0 1\r\nW CS:100 2 0 1\r\nQ\r\n",
                  "-L CS:100 2 0 1\r\n-W CS:100 2 0 1\r\nWrite protect error writing drive C\r\n"
                  "-Q\r\n",
                  "-"},
        DebugCase{"LoadPastTheSegmentIsRefused", "L FF00 2 0 1\r\nQ\r\n",
                  "-L FF00 2 0 1\r\n            ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"NumberOverSixteenBits", "RCX\r\n10000\r\nQ\r\n",
                  "-RCX\r\nCX 0000\r\n:10000\r\n ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"AddressWithoutOffset", "L CS:\r\nQ\r\n", "-L CS:\r\n      ^ Error\r\n-Q\r\n",
                  "-"},
        DebugCase{"ValueAfterRegisterName", "R CX 5\r\nQ\r\n",
                  "-R CX 5\r\n      ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"AddressOverSixteenBits", "W 12345\r\nQ\r\n",
                  "-W 12345\r\n   ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"LoadOfNoSectors", "L 100 2 0 0\r\nQ\r\n",
                  "-L 100 2 0 0\r\n           ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"LoadWithoutCount", "L 100 2 0\r\nQ\r\n",
                  "-L 100 2 0\r\n          ^ Error\r\n-Q\r\n", "-"},
        DebugCase{"ControlBytes", "\xFF\x01junk\r\nQ\r\n", "-\xFF\x01junk\r\n ^ Error\r\n-Q\r\n",
                  "-"},
        DebugCase{"EmptyAnswerKeepsTheRegister", "RIP\r\n\r\nR IP\r\n0\r\nQ\r\n",
                  "-RIP\r\nIP 0100\r\n:\r\n-R IP\r\nIP 0100\r\n:0\r\n-Q\r\n", "-"},
        DebugCase{"EndOfInputEndsDebug", "N OUT.BIN", "-N OUT.BIN\r\n-", "-"},
        DebugCase{"CtrlZEndsTheScript", "\x1AQ\r\n", "-", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, DebugLoadsTheBootSectorOfAnImageDrive) {
  // Must come before mkfs.fat is run, so that a host without it skips the test instead of failing
  // the assertion below.
  RequireHostTool("mkfs.fat");
  ASSERT_EQ(std::system("mkfs.fat -C -F 12 C.IMG 1440 >/dev/null 2>&1"), 0);
  SetDriveCForTest(MakeImageDrive((Directory() / "C.IMG").string()));
  WriteHostFile("BOOTSECT.SCR", kBootScript);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  EXPECT_EQ(ReadHostFile("BOOTSECT.DAT"), ReadHostFile("C.IMG").substr(0, 512));
  // On an image drive ATTRIB changes nothing and answers with the pattern as it was typed.
  RunCommand("ATTRIB +R C:\\*.* > OUT.TXT");
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "Access denied - C:\\*.*\r\n");
}

// The message for the missing input file reaches the screen although the output was sent to NUL.
// It ends its line, so the next command's message lands on row 23.
TEST_F(CommandTest, RedirectionsFailingLeaveTheToolUnrun) {
  MoveCursor(22, 1);
  RunCommand("DEBUG < MISSING.SCR > NUL");
  EXPECT_EQ(Row(22), "File not found");
  RunCommand("NOSUCH ARG");
  EXPECT_EQ(Row(23), "Bad command or file name");
}

TEST_F(CommandTest, TooLongACommandLineFailsWith5) {
  // "REM " and 120 characters make 124, the longest line accepted; one more gives failure 5.
  // FailureOf returns 0 when nothing fails.
  std::string longest = "REM " + std::string(120, 'x');
  EXPECT_EQ(FailureOf([&] { RunCommand(longest); }), 0);
  EXPECT_EQ(FailureOf([&] { RunCommand(longest + "x"); }), 5);
}

// The script's printf repeats its format for each argument, so the bars prove that exactly two
// arrive: "/C" and the whole command text, unsplit. KX_PROBE is appended without a bar.
TEST_F(CommandTest, ComspecProgramIsRunWithSlashCAndTheTextAndTheEnvironment) {
  WriteHostFile("SHELL.SH",
                "#!/bin/sh\n"
                "printf '%s|' \"$@\" > ARGS.TXT\n"
                "printf '%s' \"$KX_PROBE\" >> ARGS.TXT\n");
  chmod("SHELL.SH", 0755);
  setenv("COMSPEC", (Directory() / "SHELL.SH").c_str(), 1);
  setenv("KX_PROBE", "inherited", 1);
  RunCommand("REM > KX_FLAG");
  unsetenv("KX_PROBE");
  EXPECT_EQ(ReadHostFile("ARGS.TXT"), "/C|REM > KX_FLAG|inherited");
  EXPECT_FALSE(Exists("KX_FLAG")) << "the text is handed over, not interpreted";
}

// The signal mask of the started interpreter, "SigBlk" or "SigIgn", from its /proc status.
uint64_t SignalSet(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":\t");
  // All bits set makes the callers' comparisons with zero fail when the field is missing, instead
  // of passing unnoticed.
  if (at == std::string::npos) return ~uint64_t{0};
  // Skips the name, the colon and the tab, then reads 16 hexadecimal digits, one 64-bit set.
  return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

// Ignored signals and the blocked mask survive an exec, so the interpreter would inherit both
// unless they are reset before it starts. The test sets up one of each, and cat, started by the
// shell, reports what was passed on.
TEST_F(CommandTest, TheInterpreterStartsWithSignalsAtTheirDefaults) {
  WriteHostFile("SHELL.SH", "#!/bin/sh\ncat /proc/self/status > STATUS.TXT\n");
  chmod("SHELL.SH", 0755);
  setenv("COMSPEC", (Directory() / "SHELL.SH").c_str(), 1);
  struct sigaction ignore{};
  struct sigaction saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  sigset_t blocked;
  sigset_t before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  RunCommand("REM");
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGXFSZ, &saved, nullptr);
  std::string status = ReadHostFile("STATUS.TXT");
  // Signal n is bit n - 1 of the set. Only this bit is checked, since the test itself made only
  // this signal ignored.
  EXPECT_EQ(SignalSet(status, "SigIgn") & (uint64_t{1} << (SIGXFSZ - 1)), 0u);
  EXPECT_EQ(SignalSet(status, "SigBlk"), 0u);
}

// Both ways of not starting give failure 5: a path with no file, and a file that lacks execute
// permission.
TEST_F(CommandTest, ComspecNamingAMissingProgramFailsWith5) {
  setenv("COMSPEC", (Directory() / "NOSHELL.EXE").c_str(), 1);
  EXPECT_EQ(FailureOf([] { RunCommand("REM > KX_FLAG"); }), 5);
  WriteHostFile("NOTEXEC.SH", "#!/bin/sh\n");
  setenv("COMSPEC", (Directory() / "NOTEXEC.SH").c_str(), 1);
  EXPECT_EQ(FailureOf([] { RunCommand("REM > KX_FLAG"); }), 5);
}

}  // namespace
