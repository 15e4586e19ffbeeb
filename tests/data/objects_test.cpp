// The protected objects: the list and its cursor, the opening rule (existence test, binary
// opening, length test, the one switch to a system file's other name) and the capture of
// the boot sector through the DEBUG script.
#include "data/objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/colours.h"
#include "data/channels_used.h"
#include "data/stage_failure.h"
#include "data/state.h"
#include "run/run_fixture.h"

namespace kxrun {
namespace {

using ObjectsTest = RunFixture;

// The cursor lives outside the test and keeps its place between calls, so the first rewind makes
// the result independent of where earlier code left it.
TEST_F(ObjectsTest, ListGivesTheFourObjectsInStageOrderAndRewinds) {
  RewindObjectList();
  const std::vector<std::string> expected = {"BOOTSECT.DAT", "C:\\IO.SYS", "C:\\MSDOS.SYS",
                                             "C:\\COMMAND.COM"};
  std::vector<std::string> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(NextObjectPath());
  EXPECT_EQ(taken, expected);
  // Rewinding after all four objects were taken must bring back the first one. The last rewind
  // then undoes the step taken by that check.
  RewindObjectList();
  EXPECT_EQ(NextObjectPath(), "BOOTSECT.DAT");
  RewindObjectList();
}

TEST_F(ObjectsTest, OnlyTheSystemFilesHaveAnotherName) {
  EXPECT_EQ(AlternativePath(Stage::BootSector), "");
  EXPECT_EQ(AlternativePath(Stage::FirstSystemFile), "C:\\IBMBIO.COM");
  EXPECT_EQ(AlternativePath(Stage::SecondSystemFile), "C:\\IBMDOS.COM");
  EXPECT_EQ(AlternativePath(Stage::CommandInterpreter), "");
}

// OpenObjectOfStage gets its stage and path through globals and reports refusals by throwing. The
// helpers set those globals and turn the two kinds of refusal, Failure with a code and
// StageFailure, into values a test can compare.
class OpeningRule : public RunFixture {
 protected:
  void OpenAs(Stage stage, const std::string& path) {
    PrepareRun("");
    // Set after PrepareRun, so that the opening sees the stage and path given here whatever the
    // preparation does to the globals.
    g_stageCode = stage;
    g_currentObjectPath = path;
    OpenObjectOfStage();
  }

  int FailureCodeOfOpening(Stage stage, const std::string& path) {
    try {
      OpenAs(stage, path);
    } catch (const Failure& failure) {
      return failure.code;
    }
    // Zero stands for an opening that raised nothing, so a test expecting 53 cannot pass on a
    // successful opening.
    return 0;
  }

  bool RefusedAsShort(Stage stage, const std::string& path) {
    try {
      OpenAs(stage, path);
    } catch (const StageFailure&) {
      // The files are closed on both ways out, so a later opening in the same test does not meet a
      // channel still in use.
      CloseAllFiles();
      return true;
    }
    CloseAllFiles();
    return false;
  }
};

// The existence test has to come before the binary opening, which could otherwise create an empty
// file under the missing name. The system objects are looked for on the drive, the boot sector
// image in the work folder.
TEST_F(OpeningRule, MissingObjectRaises53AndCreatesNoFile) {
  RemoveObject("COMMAND.COM");
  EXPECT_EQ(FailureCodeOfOpening(Stage::CommandInterpreter, "C:\\COMMAND.COM"), 53);
  EXPECT_FALSE(fs::exists(drive_ / "COMMAND.COM"));
  EXPECT_EQ(FailureCodeOfOpening(Stage::BootSector, "BOOTSECT.DAT"), 53);
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
}

TEST_F(OpeningRule, NineBytesAreRefusedAndTenAreRead) {
  PutObject("COMMAND.COM", "123456789");
  EXPECT_TRUE(RefusedAsShort(Stage::CommandInterpreter, "C:\\COMMAND.COM"));
  PutObject("COMMAND.COM", "1234567890");
  OpenAs(Stage::CommandInterpreter, "C:\\COMMAND.COM");
  EXPECT_EQ(FileLength(kObjectChannel), 10);
  // Asking for 20 characters of a ten-byte file also shows that the read stops at the end of the
  // file.
  EXPECT_EQ(ReadChars(kObjectChannel, 20), "1234567890");
  CloseAllFiles();
}

struct OtherNameCase {
  const char* name;
  Stage stage;
  const char* firstName;  // on drive C:
  const char* otherName;
  int firstLength;  // -1: missing
};

// OpeningRule is a plain fixture, so the parameter comes in through WithParamInterface, and OpenAs
// stays usable here.
class OtherName : public OpeningRule, public ::testing::WithParamInterface<OtherNameCase> {};

// The switch looks like the start of a stage failure report: light red, row 23, column 1.
TEST_P(OtherName, IsTakenOnceForAMissingOrShortFirstName) {
  const OtherNameCase& c = GetParam();
  if (c.firstLength < 0) RemoveObject(c.firstName);
  // Length 0 makes a file that exists but is empty, so it passes the existence test and must be
  // turned away by the length test.
  if (c.firstLength >= 0) PutObject(c.firstName, std::string(c.firstLength, 'x'));
  // This text is exactly ten bytes, the shortest length the opening accepts.
  PutObject(c.otherName, "other name");
  OpenAs(c.stage, std::string("C:\\") + c.firstName);
  // The path shows that the switch was recorded, and the text read next shows that the channel
  // really is on the other file.
  EXPECT_EQ(g_currentObjectPath, std::string("C:\\") + c.otherName);
  EXPECT_EQ(ReadChars(kObjectChannel, 20), "other name");
  EXPECT_EQ(CurrentScreen().Foreground(), kLightRed);
  EXPECT_EQ(CurrentScreen().CursorRow(), 23);
  EXPECT_EQ(CurrentScreen().CursorColumn(), 1);
  CloseAllFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherName,
    ::testing::Values(OtherNameCase{"FirstMissing", Stage::FirstSystemFile, "IO.SYS", "IBMBIO.COM", -1},
                      OtherNameCase{"FirstShort", Stage::FirstSystemFile, "IO.SYS", "IBMBIO.COM", 9},
                      OtherNameCase{"FirstEmpty", Stage::FirstSystemFile, "IO.SYS", "IBMBIO.COM", 0},
                      OtherNameCase{"SecondMissing", Stage::SecondSystemFile, "MSDOS.SYS", "IBMDOS.COM", -1},
                      OtherNameCase{"SecondShort", Stage::SecondSystemFile, "MSDOS.SYS", "IBMDOS.COM", 1}),
    [](const ::testing::TestParamInfo<OtherNameCase>& info) { return info.param.name; });

// Both names exist here, so only the length of the first one, exactly at the limit, keeps the
// switch from happening.
TEST_F(OpeningRule, FirstNameOfTenBytesIsKept) {
  PutObject("IO.SYS", "1234567890");
  PutObject("IBMBIO.COM", "other name");
  OpenAs(Stage::FirstSystemFile, "C:\\IO.SYS");
  EXPECT_EQ(g_currentObjectPath, "C:\\IO.SYS");
  CloseAllFiles();
}

TEST_F(OpeningRule, MissingUnderBothNamesRaises53UnderTheOtherName) {
  RemoveObject("IO.SYS");
  EXPECT_EQ(FailureCodeOfOpening(Stage::FirstSystemFile, "C:\\IO.SYS"), 53);
  // The switch is recorded before the second search fails, so the path left behind is the last one
  // tried.
  EXPECT_EQ(g_currentObjectPath, "C:\\IBMBIO.COM");
  EXPECT_FALSE(fs::exists(drive_ / "IO.SYS"));
  EXPECT_FALSE(fs::exists(drive_ / "IBMBIO.COM"));
}

// The texts are five and nine bytes long, so both fall below ten. The other name is held to the
// same limit, and the path does not go back to the first name.
TEST_F(OpeningRule, ShortUnderTheOtherNameIsRefused) {
  PutObject("MSDOS.SYS", "short");
  PutObject("IBMDOS.COM", "short too");
  EXPECT_TRUE(RefusedAsShort(Stage::SecondSystemFile, "C:\\MSDOS.SYS"));
  EXPECT_EQ(g_currentObjectPath, "C:\\IBMDOS.COM");
}

class CaptureTest : public RunFixture {
 protected:
  void Capture() {
    PrepareRun("");
    CaptureBootSector();
  }
};

TEST_F(CaptureTest, ImageIsTheDrivesSectorZeroAndTheScriptIsGone) {
  Capture();
  EXPECT_EQ(WorkFile("BOOTSECT.DAT"), bootSector_);
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
  EXPECT_EQ(CurrentScreen().CursorRow(), 22);
  EXPECT_EQ(CurrentScreen().CursorColumn(), 1);
}

TEST_F(CaptureTest, EarlierImageIsReplaced) {
  // The old image is longer than the 512 bytes the script writes, so a capture that only wrote
  // over its start would leave a tail and fail the comparison.
  PutWorkFile("BOOTSECT.DAT", std::string(700, 'x'));
  Capture();
  EXPECT_EQ(WorkFile("BOOTSECT.DAT"), bootSector_);
}

TEST_F(CaptureTest, UnreadableSectorZeroLeavesNoImage) {
  // Capture returns normally even though the sector cannot be read. The absent image is what shows
  // the failure, and opening a missing BOOTSECT.DAT raises 53.
  sectorZero_ = SectorZero::Unreadable;
  Capture();
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
}

// An interpreter of our own keeps a copy of the script it was given.
TEST_F(CaptureTest, ScriptIsExactlyTheSixLines) {
  const fs::path interpreter = root_ / "keep-script";
  WriteHostFile(interpreter, "#!/bin/sh\ncp BOOTSECT.SCR KEPT.SCR\n");
  fs::permissions(interpreter, fs::perms::owner_all);
  setenv("COMSPEC", interpreter.c_str(), 1);
  Capture();
  // DEBUG reads its numbers as hexadecimal: L loads one sector, number 0 of drive 2 (C:), at
  // offset 100, and RCX sets the length to 200, which is 512 bytes. N names the file, W writes it
  // and Q quits.
  const Bytes expected = "L CS:100 2 0 1\r\nRCX\r\n200\r\nN BOOTSECT.DAT\r\nW\r\nQ\r\n";
  ASSERT_EQ(expected.size(), 48u);
  EXPECT_EQ(WorkFile("KEPT.SCR"), expected);
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
}

}  // namespace
}  // namespace kxrun
