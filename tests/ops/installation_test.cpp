// The automatic installation in whole runs: the recorded data file, the read-only marks, the
// verification in the same run, the aborts, and missing objects.
#include "console/test_console.h"
#include "ops/installation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/data_file.h"
#include "ops/status_screen.h"
#include "whole_run.h"

namespace {

using namespace kxtest;

const std::string kAbortLine = "Automatic installation aborted by user!";
const std::string kEscape = "\x1B";

class Installation : public WholeRunTest {
 protected:
  // The data file as laid out for the four objects as they are now, their digests in the
  // notice.
  Bytes ExpectedDataFile(const std::string& firstSystemFile = "IO.SYS") {
    const std::string body =
        "O" + RecordOf(bootSector_) + RecordOf(Object(firstSystemFile)) +
        RecordOf(Object("MSDOS.SYS")) + RecordOf(Object("COMMAND.COM")) +
        NoticeOf(bootSector_, Object(firstSystemFile), Object("MSDOS.SYS"), Object("COMMAND.COM"),
                 "C:\\" + firstSystemFile);
    return DataFileAround(body);
  }

  void ExpectAbortLineOnRow23() {
    EXPECT_EQ(RowAt(23), kAbortLine);
    EXPECT_EQ(ColourAt(23, 1), 14);
  }
};

TEST_F(Installation, RecordsTheObjectsAndVerifiesThemInTheSameRun) {
  ASSERT_EQ(Run(" "), 0);

  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
  EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
  EXPECT_TRUE(IsReadOnly(work_ / "KX-SHW.EXE"));
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
  EXPECT_FALSE(InWork("KX_FLAG"));
  // The verification that follows takes the objects from the first entry of the list again.
  EXPECT_EQ(TextAt(11, kOperationColumn, 25), "Read & verify BOOT SECTOR");
  EXPECT_EQ(TextAt(12, kOperationColumn, 23), "Read & verify C:\\IO.SYS");
  EXPECT_EQ(TextAt(13, kOperationColumn, 26), "Read & verify C:\\MSDOS.SYS");
  EXPECT_EQ(TextAt(14, kOperationColumn, 28), "Read & verify C:\\COMMAND.COM");
  for (int row = 11; row <= 14; ++row) {
    EXPECT_EQ(TextAt(row, kStatusColumn, 22), "Verified successfully!") << "row " << row;
    EXPECT_EQ(ColourAt(row, kStatusColumn), 14) << "row " << row;
  }
  EXPECT_EQ(CurrentScreen().CursorRow(), 23);
  EXPECT_EQ(CurrentScreen().CursorColumn(), 1);
  EXPECT_EQ(BeepsSounded(), 0);
}

TEST_F(Installation, RecordsEveryByteOfALongObject) {
  Bytes object(9000, '\0');
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>((i * 13) & 0xFF);
  PutObject("MSDOS.SYS", object);
  ASSERT_EQ(Run(" "), 0);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
  EXPECT_EQ(TextAt(13, kStatusColumn, 22), "Verified successfully!");
}

struct RecordedEndCase {
  const char* name;
  Bytes object;
};
void PrintTo(const RecordedEndCase& c, std::ostream* os) { *os << c.name; }

class RecordedEnd : public Installation, public ::testing::WithParamInterface<RecordedEndCase> {};

// What the code cells at column 43 show once every byte of an object has written its code
// there, worked out byte by byte: a one-character code leaves the second character of an
// earlier code standing, and the blank of the status row before any.
std::string CellsAfterEveryByte(const Bytes& object) {
  std::string cells = "  ";
  for (const char byte : object) {
    const std::string code(ByteCode(static_cast<unsigned char>(byte)));
    cells[0] = code[0];
    if (code.size() > 1) cells[1] = code[1];
  }
  return cells;
}

// Without keys the recording takes its bytes in long steps; the data file and the screen are
// as if every byte had been taken alone.
TEST_P(RecordedEnd, LeavesTheCodesOfEveryByteInTheFileAndOnTheScreen) {
  PutObject("MSDOS.SYS", GetParam().object);
  PrepareRun(" ");
  // The verification of the same run writes over the codes, so they are read in the pause
  // after the recording, the first time the clock is read once every object is recorded.
  std::string cells;
  auto clock = std::make_shared<float>(1000.0f);
  UseTestConsole(" ", TestInput::EndsWithKeys, [clock, &cells] {
    if (cells.empty() && TextAt(14, 52, 22) == "Encoded data written! ") cells = TextAt(13, 43, 2);
    return *clock += 0.25f;
  });
  ASSERT_EQ(RunProgram(), 0);
  EXPECT_EQ(cells, CellsAfterEveryByte(GetParam().object));
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
  EXPECT_EQ(TextAt(13, 52, 22), "Verified successfully!");
}

Bytes Pattern(size_t size, size_t step, const Bytes& end) {
  Bytes object(size, '\0');
  for (size_t i = 0; i < size; ++i) object[i] = static_cast<char>((i * step) & 0xFF);
  return object + end;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, RecordedEnd,
    ::testing::Values(
        RecordedEndCase{"EndingInATwoCharacterCode", Pattern(9000, 13, "\x12\xAB")},
        RecordedEndCase{"EndingInOneCharacterCodes", Pattern(9000, 13, "\x4D\x05\x03")},
        RecordedEndCase{"OnlyOneCharacterCodes", Bytes(12, '\x03')},
        RecordedEndCase{"LongerThanAPiece", Pattern(70000, 7, "\x4D\x0F")}),
    [](const auto& info) { return std::string(info.param.name); });

// One key is taken per recorded byte; an Escape still queued when the recording ends is left
// for the verification of the same run, which stops at its first matching byte.
TEST_F(Installation, EscapeLeftOverFromTheRecordingStopsTheVerification) {
  const size_t recordedBytes = bootSector_.size() + Object("IO.SYS").size() +
                               Object("MSDOS.SYS").size() + Object("COMMAND.COM").size();
  ASSERT_EQ(Run(" " + std::string(recordedBytes, 'x') + kEscape), 0);

  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
  EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
  EXPECT_EQ(RowAt(23), "Program aborted by user!");
  EXPECT_EQ(TextAt(11, kOperationColumn, 25), "Read & verify BOOT SECTOR");
  EXPECT_EQ(TextAt(11, kDataColumn, 2), "EB");
  EXPECT_EQ(TextAt(11, kStatusColumn, 22), "Reading & verifying...");
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
}

TEST_F(Installation, ALaterRunVerifiesWhatWasRecorded) {
  Install();
  const Bytes dataFile = WorkFile("KX-DAT.DAT");
  ASSERT_EQ(Run(""), 0);
  for (int row = 11; row <= 14; ++row)
    EXPECT_EQ(TextAt(row, kStatusColumn, 22), "Verified successfully!");
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), dataFile);
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
}

struct PromptCase {
  const char* name;
  std::string keys;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }


class PromptAbort : public Installation, public ::testing::WithParamInterface<PromptCase> {};

// Keys other than space and Escape do nothing at the prompt; a prompt whose input has ended
// can never be answered and is taken as Escape.
TEST_P(PromptAbort, ClearsTheScreenAndCreatesNothing) {
  ASSERT_EQ(Run(GetParam().keys), 0);

  ExpectAbortLineOnRow23();
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(RowAt(row), "") << "row " << row;
  EXPECT_EQ(RowAt(24), "");
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
  EXPECT_FALSE(IsReadOnly(work_ / "KX-SHW.EXE"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PromptAbort,
    ::testing::Values(PromptCase{"Escape", kEscape},
                      PromptCase{"OtherKeysThenEscape", "xq\r" + std::string("\0H", 2) + kEscape},
                      PromptCase{"EscapeBeforeSpace", kEscape + " "},
                      PromptCase{"InputEnded", ""},
                      PromptCase{"InputEndedAfterOtherKeys", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installation, SpaceAfterOtherKeysStarts) {
  ASSERT_EQ(Run("ab" + std::string("\0;", 2) + " "), 0);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
}

struct RecordingAbortCase {
  const char* name;
  int bytesBeforeEscape;  // bytes recorded before the one after which Escape is taken
  int row;
  std::string codeShown;  // at column 43
};
void PrintTo(const RecordingAbortCase& c, std::ostream* os) { *os << c.name; }


class RecordingAbort : public Installation,
                       public ::testing::WithParamInterface<RecordingAbortCase> {};

// One key is taken after every recorded byte, so Escape takes effect after the byte recorded
// when it comes up.
TEST_P(RecordingAbort, DeletesTheDataFileAndTheBootSectorImage) {
  const RecordingAbortCase& c = GetParam();
  ASSERT_EQ(Run(" " + std::string(c.bytesBeforeEscape, 'x') + kEscape), 0);

  ExpectAbortLineOnRow23();
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
  EXPECT_FALSE(IsReadOnly(work_ / "KX-SHW.EXE"));
  EXPECT_EQ(TextAt(c.row, 43, 2), c.codeShown);
  EXPECT_EQ(TextAt(c.row, kStatusColumn, 22), "Writing to data file..");
  // The status screen stays: its frame is intact around the rows written.
  EXPECT_EQ(TextAt(6, 6, 3), "▄▄▄");
  EXPECT_EQ(TextAt(19, 73, 3), "▀▀▀");
  EXPECT_EQ(TextAt(8, 32, 20), " KESTAVORNILEX (TM) ");
}

INSTANTIATE_TEST_SUITE_P(
    Points, RecordingAbort,
    ::testing::Values(
        // EB is the first byte of the boot sector.
        RecordingAbortCase{"AfterTheFirstByte", 0, 11, "EB"},
        // The third byte, 90; the first two bytes' keys were other keys.
        RecordingAbortCase{"AfterOtherKeys", 2, 11, "90"},
        // The fourth byte of IO.SYS is 01: one character beside the 41 of the byte before.
        RecordingAbortCase{"InTheFirstSystemFile", 512 + 3, 12, "11"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installation, EscapeStoppingTheRecordingLeavesTheRowsBeforeIt) {
  ASSERT_EQ(Run(" " + std::string(512 + 2, 'x') + kEscape), 0);
  EXPECT_EQ(TextAt(11, kOperationColumn, 25), "Read & encode BOOT SECTOR");
  // The last byte's code "A" stands beside the second character of the 55 before it.
  EXPECT_EQ(TextAt(11, kDataColumn, 10), "─── A5 ───");
  EXPECT_EQ(TextAt(11, kStatusColumn, 22), "Encoded data written! ");
  EXPECT_EQ(TextAt(12, kOperationColumn, 23), "Read & encode C:\\IO.SYS");
  EXPECT_EQ(TextAt(12, 43, 2), "41");
  EXPECT_EQ(RowAt(13), RowAt(10));  // untouched body rows
}

TEST_F(Installation, MissingCommandInterpreterLeavesAPartialDataFileTheNextRunRefuses) {
  RemoveObject("COMMAND.COM");
  ASSERT_EQ(Run(" "), 0);

  EXPECT_EQ(RowAt(23), "COMMAND.COM not found in root directory! Program aborted!");
  EXPECT_EQ(ColourAt(23, 1), 14);
  EXPECT_EQ(TextAt(13, kStatusColumn, 22), "Encoded data written! ");
  EXPECT_TRUE(InWork("BOOTSECT.DAT"));
  // The data file holds what was recorded; its header still waits for the length text.
  const std::string recorded = "       O" + RecordOf(bootSector_) + RecordOf(Object("IO.SYS")) +
                               RecordOf(Object("MSDOS.SYS"));
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), recorded);
  EXPECT_FALSE(IsReadOnly(work_ / "KX-DAT.DAT"));

  PutObject("COMMAND.COM", SampleObject('C'));
  ASSERT_EQ(Run(" "), 0);
  EXPECT_EQ(RowAt(23),
            "Data file invalid or from version 1.0! Program aborted! See Users Manual!");
  EXPECT_EQ(ColourAt(23, 1), 12);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), recorded);
}

TEST_F(Installation, MissingFirstSystemFileIsRecordedUnderItsOtherName) {
  PutObject("IBMBIO.COM", Object("IO.SYS") + "\x7E");
  RemoveObject("IO.SYS");
  ASSERT_EQ(Run(" "), 0);

  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile("IBMBIO.COM"));
  // The verification of the same run takes the other name again, in light red from there on.
  EXPECT_EQ(TextAt(11, kOperationColumn, 25), "Read & verify BOOT SECTOR");
  EXPECT_EQ(ColourAt(11, kOperationColumn), 14);
  EXPECT_EQ(TextAt(12, kOperationColumn, 27), "Read & verify C:\\IBMBIO.COM");
  for (int row = 12; row <= 14; ++row) {
    EXPECT_EQ(ColourAt(row, kOperationColumn), 12) << "row " << row;
    EXPECT_EQ(ColourAt(row, kStatusColumn), 12) << "row " << row;
  }
  for (int row = 11; row <= 14; ++row)
    EXPECT_EQ(TextAt(row, kStatusColumn, 22), "Verified successfully!");
}

TEST_F(Installation, MissingFirstSystemFileShowsItsOtherNameWhileRecording) {
  PutObject("IBMBIO.COM", Object("IO.SYS"));
  RemoveObject("IO.SYS");
  ASSERT_EQ(Run(" " + std::string(512 + 1, 'x') + kEscape), 0);

  EXPECT_EQ(TextAt(12, kOperationColumn, 27), "Read & encode C:\\IBMBIO.COM");
  EXPECT_EQ(ColourAt(11, kOperationColumn), 14);
  EXPECT_EQ(ColourAt(12, kOperationColumn), 12);
  EXPECT_EQ(ColourAt(12, kDataColumn), 12);
  EXPECT_EQ(ColourAt(12, kStatusColumn), 12);
  EXPECT_EQ(RowAt(23), kAbortLine);
  EXPECT_EQ(ColourAt(23, 1), 12);
}

TEST_F(Installation, BothNamesOfTheFirstSystemFileMissing) {
  RemoveObject("IO.SYS");
  ASSERT_EQ(Run(" "), 0);
  EXPECT_EQ(RowAt(23), "System file(s) not found! Program aborted! See Users Manual!");
  EXPECT_EQ(ColourAt(23, 1), 14);
}

TEST_F(Installation, ObjectOfTenBytesIsRecorded) {
  PutObject("MSDOS.SYS", "0123456789");
  ASSERT_EQ(Run(" "), 0);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), ExpectedDataFile());
}

TEST_F(Installation, ObjectOfNineBytesIsRefused) {
  PutObject("COMMAND.COM", "012345678");
  ASSERT_EQ(Run(" "), 0);
  EXPECT_EQ(RowAt(23), "COMMAND.COM not found in root directory! Program aborted!");
  EXPECT_EQ(ColourAt(23, 1), 14);
}

}  // namespace
