// Whole runs that end in the failure trap or the stage failure report: the line of each
// stage, the switch of a missing or short DOS system file to its other name, code 14, and a
// failure raised while another is being handled.
#include "run/failure_trap.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "data/channels_used.h"
#include "run/run_fixture.h"

namespace kxrun {
namespace {

constexpr const char* kHeaderInvalid =
    "Data file invalid or from version 1.0! Program aborted! See Users Manual!";
constexpr const char* kSystemFiles = "System file(s) not found! Program aborted! See Users Manual!";
constexpr const char* kPrompt = "Hit any key to return to system";

class FailureRun : public RunFixture {
 protected:
  // A program that cannot be started as the command interpreter.
  void BreakCommandInterpreter() {
    setenv("COMSPEC", (root_ / "no-such-interpreter").c_str(), 1);
  }

  void RaiseAtStep(NextStep wanted, std::function<void()> raise) {
    SetDispatchHook([wanted, raise](NextStep step) {
      if (step == wanted) raise();
    });
  }
};

struct MissingObjectCase {
  const char* name;
  std::vector<std::string> removed;
  const char* line;
};

class MissingObjectRun : public FailureRun,
                         public ::testing::WithParamInterface<MissingObjectCase> {};

TEST_P(MissingObjectRun, EndsWithTheYellowLineOfItsStage) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  for (const std::string& name : GetParam().removed) RemoveObject(name);
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(GetParam().line, 14);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
  for (const std::string& name : GetParam().removed) {
    EXPECT_FALSE(fs::exists(drive_ / name)) << "the existence test created " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, MissingObjectRun,
    ::testing::Values(
        MissingObjectCase{"FirstSystemFile", {"IO.SYS"}, kSystemFiles},
        MissingObjectCase{"SecondSystemFile", {"MSDOS.SYS"}, kSystemFiles},
        MissingObjectCase{"CommandInterpreter",
                          {"COMMAND.COM"},
                          "COMMAND.COM not found in root directory! Program aborted!"}),
    [](const ::testing::TestParamInfo<MissingObjectCase>& info) { return info.param.name; });

struct ShortObjectCase {
  const char* name;
  const char* object;
  const char* line;
};

class ShortObjectRun : public FailureRun, public ::testing::WithParamInterface<ShortObjectCase> {};

TEST_P(ShortObjectRun, EndsAsIfTheObjectWereMissing) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  PutObject(GetParam().object, "123456789");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(GetParam().line, 14);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ShortObjectRun,
    ::testing::Values(
        ShortObjectCase{"FirstSystemFileWithoutOtherName", "IO.SYS", kSystemFiles},
        ShortObjectCase{"CommandInterpreter", "COMMAND.COM",
                        "COMMAND.COM not found in root directory! Program aborted!"}),
    [](const ::testing::TestParamInfo<ShortObjectCase>& info) { return info.param.name; });

TEST_F(FailureRun, ShortBootSectorImageGivesTheStageTwoLine) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  // A tool that writes a short image: the interpreter is replaced by a script.
  const fs::path interpreter = root_ / "short-debug";
  WriteHostFile(interpreter, "#!/bin/sh\nprintf 123456789 > BOOTSECT.DAT\n");
  fs::permissions(interpreter, fs::perms::owner_all);
  setenv("COMSPEC", interpreter.c_str(), 1);
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine("Required DOS file not found! Program aborted! See Users Manual!", 14);
}

enum class FirstName { Missing, Short };

class OtherNameRun : public FailureRun, public ::testing::WithParamInterface<FirstName> {};

// The stage goes on under the other name; its texts and those of later stages are light red
// until a step sets a colour of its own.
TEST_P(OtherNameRun, StageGoesOnUnderTheOtherNameInLightRed) {
  const Bytes other = MadeUpObject('\x49');
  PutObject("IBMBIO.COM", other);
  if (GetParam() == FirstName::Missing) RemoveObject("IO.SYS");
  if (GetParam() == FirstName::Short) PutObject("IO.SYS", "IO");
  const std::string body = "O" + RecordOf(bootSector_) + RecordOf(other) +
                           RecordOf(Object("MSDOS.SYS")) + RecordOf(Object("COMMAND.COM")) +
                           NoticeOf(bootSector_, other, Object("MSDOS.SYS"), Object("COMMAND.COM"));
  std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
  header.resize(7, ' ');
  PutWorkFile("KX-DAT.DAT", header + body);

  EXPECT_EQ(Run(), 0);
  EXPECT_NE(RowAt(12).find("C:\\IBMBIO.COM"), std::string::npos) << RowAt(12);
  for (int row = 12; row <= 14; ++row) {
    EXPECT_NE(RowAt(row).find("Verified successfully!"), std::string::npos) << RowAt(row);
  }
  const int pathColumn = static_cast<int>(RowAt(12).find("C:\\IBMBIO.COM")) + 1;
  EXPECT_EQ(ColourAt(12, pathColumn), 12);
  EXPECT_EQ(ColourAt(11, 8), 14);  // the stage before the switch keeps its colour
  EXPECT_EQ(RowAt(23), "");
  EXPECT_FALSE(fs::exists(drive_ / "IBMDOS.COM"));
}

INSTANTIATE_TEST_SUITE_P(FirstNames, OtherNameRun,
                         ::testing::Values(FirstName::Missing, FirstName::Short),
                         [](const ::testing::TestParamInfo<FirstName>& info) {
                           return info.param == FirstName::Missing ? "Missing" : "Short";
                         });

TEST_F(FailureRun, ShortFileUnderTheOtherNameGivesTheSystemFilesLine) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  RemoveObject("MSDOS.SYS");
  PutObject("IBMDOS.COM", "123456789");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kSystemFiles, 14);
}

// Code 14 gets the command and the line of an invalid header; nothing is closed or deleted.
TEST_F(FailureRun, OutOfStorageMakesTheDataFileWritableAndKeepsIt) {
  const Bytes dataFile = SoundDataFile();
  PutWorkFile("KX-DAT.DAT", dataFile);
  MakeReadOnly(work_ / "KX-DAT.DAT");
  RaiseAtStep(NextStep::VerificationPass, [] { throw std::bad_alloc(); });
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kHeaderInvalid, 12);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), dataFile);
  EXPECT_FALSE(IsReadOnly(work_ / "KX-DAT.DAT"));
}

TEST_F(FailureRun, UnexpectedCodeIsReportedByItsNumber) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  RaiseAtStep(NextStep::VerificationPass,
              [] { RaiseFailure(DosError::DeviceIoError, "ReadChars"); });
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine("Unexpected error ( 57 )! Program aborted! See Users Manual!", 12);
}

// The command of the code 14 answer cannot be started: that second failure is not trapped.
TEST_F(FailureRun, SecondFailureWhileOneIsPendingGetsTheStandardReport) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  MakeReadOnly(work_ / "KX-DAT.DAT");
  BreakCommandInterpreter();
  RaiseAtStep(NextStep::DataFileCheck, [] { throw std::bad_alloc(); });
  EXPECT_EQ(Run("xy"), 0);
  EXPECT_EQ(RowAt(23), "Invalid function or argument (5) in RunCommand");
  EXPECT_EQ(RowAt(23).find("Program aborted"), std::string::npos) << RowAt(23);
  EXPECT_EQ(RowAt(24), kPrompt);
  EXPECT_EQ(PollKey(), "y");  // exactly one key was taken
  EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
}

TEST_F(FailureRun, StandardReportEndsAtOnceWhenNoKeyCanCome) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  BreakCommandInterpreter();
  RaiseAtStep(NextStep::DataFileCheck, [] { throw std::bad_alloc(); });
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(RowAt(24), kPrompt);
}

// With nothing pending, a failure of the stage 1 clean-up is trapped like any other.
TEST_F(FailureRun, FailedCleanUpOfAShortDataFileIsReportedByItsCode) {
  PutWorkFile("KX-DAT.DAT", "123456789");
  MakeReadOnly(work_ / "KX-DAT.DAT");
  BreakCommandInterpreter();
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine("Unexpected error ( 5 )! Program aborted! See Users Manual!", 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

// The attribute cleared, the deletion of the data file itself refused: reported by code 75.
TEST_F(FailureRun, ShortDataFileThatStaysReadOnlyIsReportedByCode75) {
  PutWorkFile("KX-DAT.DAT", "123456789");
  MakeReadOnly(work_ / "KX-DAT.DAT");
  const fs::path interpreter = root_ / "does-nothing";
  WriteHostFile(interpreter, "#!/bin/sh\nexit 0\n");
  fs::permissions(interpreter, fs::perms::owner_all);
  setenv("COMSPEC", interpreter.c_str(), 1);
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine("Unexpected error ( 75 )! Program aborted! See Users Manual!", 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

// A signal ends the run as every run ends: files closed, exit code 0.
TEST_F(FailureRun, InterruptedRunEndsWithItsFilesClosed) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  RaiseAtStep(NextStep::VerificationPass, [] { throw RunInterrupted{2}; });
  EXPECT_EQ(Run(), 128 + 2);  // as a shell shows a process that signal 2 ended
  EXPECT_NO_THROW(OpenForInput("KX-DAT.DAT", kDataFileChannel));  // the channel is free
  CloseAllFiles();
}

}  // namespace
}  // namespace kxrun
