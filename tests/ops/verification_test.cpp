// The verification pass and the corruption alarm in whole runs after an installation: the
// kinds of difference at each stage, the warning chosen, the flag file, the resynchronisation
// of the data file, Escape and other keys, and data files that end too early.
#include "console/test_console.h"
#include "ops/verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console/colours.h"
#include "ops/status_screen.h"
#include "whole_run.h"

namespace {

using namespace kxtest;

const std::string kVerified = "Verified successfully!";
const std::string kChanged = "WARNING: CORRUPTED! <=";
const std::string kLonger = "WARNING: CORRUPTED! >>";
const std::string kEscape = "\x1B";
const std::string kUnexpected62 = "Unexpected error ( 62 )! Program aborted! See Users Manual!";

const char* const kObjectNames[] = {"", "", "BOOTSECT.DAT", "IO.SYS", "MSDOS.SYS", "COMMAND.COM"};
const char* const kLabels[] = {"",
                               "",
                               "Read & verify BOOT SECTOR",
                               "Read & verify C:\\IO.SYS",
                               "Read & verify C:\\MSDOS.SYS",
                               "Read & verify C:\\COMMAND.COM"};

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

class Verification : public WholeRunTest {
 protected:
  void SetUp() override {
    WholeRunTest::SetUp();
    Install();
  }

  // Changes the object of a stage as it lies on drive C: (stage 2: the boot sector itself).
  void ChangeObject(int stage, const std::function<void(Bytes&)>& change) {
    if (stage == 2) {
      change(bootSector_);
      return;
    }
    Bytes object = Object(kObjectNames[stage]);
    change(object);
    PutObject(kObjectNames[stage], object);
  }

  std::string RecordOfStage(int stage) {
    return RecordOf(stage == 2 ? bootSector_ : Object(kObjectNames[stage]));
  }

  void ExpectVerified(int stage) {
    EXPECT_EQ(TextAt(StatusRowOf(Stage{stage}), kStatusColumn, 22), kVerified) << "stage " << stage;
    EXPECT_EQ(TextAt(StatusRowOf(Stage{stage}), kOperationColumn, 28), Padded(kLabels[stage], 28))
        << "stage " << stage;
  }

  void ExpectWarning(int stage, const std::string& warning) {
    EXPECT_EQ(TextAt(StatusRowOf(Stage{stage}), kStatusColumn, 22), warning) << "stage " << stage;
    EXPECT_EQ(ColourAt(StatusRowOf(Stage{stage}), kStatusColumn), 12) << "stage " << stage;
  }

  void ExpectFlagFileEmpty() {
    ASSERT_TRUE(InWork("KX_FLAG"));
    EXPECT_EQ(WorkFile("KX_FLAG"), "");
  }

  // The installed data file with its last 36 characters, the notice, put in place of its own.
  void ReplaceNotice(const std::string& notice) {
    Bytes data = WorkFile("KX-DAT.DAT");
    data.replace(data.size() - notice.size(), notice.size(), notice);
    WriteHostFile(work_ / "KX-DAT.DAT", data);
    MakeReadOnly(work_ / "KX-DAT.DAT");
  }
};

// Whose notice the data file ends with: this program's, with the objects' digests, or another
// copy's, which leaves the codes alone to decide.
enum class Notice { ThisProgram, Foreign };

struct DifferenceCase {
  const char* name;
  int stage;
  std::function<void(Bytes&)> change;
  std::string warning;       // empty: the object still reads as its record
  std::string objectCode;    // shown at column 39 for the differing byte, when given
  std::string recordedCode;  // shown at column 47
  Notice notice = Notice::ThisProgram;
};
void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }


class Difference : public Verification, public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(Difference, IsReportedInItsRowAndTheOthersStillVerify) {
  const DifferenceCase& c = GetParam();
  if (c.notice == Notice::Foreign) ReplaceNotice(kForeignNotice);
  ChangeObject(c.stage, c.change);
  ASSERT_EQ(Run(""), 0);

  const int row = StatusRowOf(Stage{c.stage});
  for (int stage = 2; stage <= 5; ++stage) {
    if (stage != c.stage || c.warning.empty()) ExpectVerified(stage);
  }
  if (c.warning.empty()) {
    EXPECT_FALSE(InWork("KX_FLAG"));
    EXPECT_FALSE(InWork("BOOTSECT.DAT"));
    EXPECT_EQ(BeepsSounded(), 0);
    return;
  }
  ExpectWarning(c.stage, c.warning);
  EXPECT_EQ(TextAt(row, kOperationColumn, 28), Padded(kLabels[c.stage], 28));
  EXPECT_EQ(TextAt(row, 42, 4), "<──>");
  if (!c.objectCode.empty()) {
    EXPECT_EQ(TextAt(row, kDataColumn, int(c.objectCode.size())), c.objectCode);
    EXPECT_EQ(TextAt(row, kRecordedCodeColumn, int(c.recordedCode.size())), c.recordedCode);
  }
  ExpectFlagFileEmpty();
  EXPECT_EQ(BeepsSounded(), 3);
  // The boot sector image stays only when the alarm ends the run, at the last object.
  EXPECT_EQ(InWork("BOOTSECT.DAT"), c.stage == 5);
  if (c.stage == 5) {
    EXPECT_EQ(CurrentScreen().CursorRow(), 15);
    EXPECT_EQ(CurrentScreen().CursorColumn(), 1);
    EXPECT_EQ(CurrentScreen().Foreground(), kLightRed);
    return;
  }
  // The resynchronisation text was erased and the next object's label written in yellow.
  EXPECT_EQ(ColourAt(row + 1, kOperationColumn), 14);
  EXPECT_EQ(ColourAt(row + 1, kStatusColumn), 14);
  EXPECT_EQ(CurrentScreen().CursorRow(), 23);
}

// SampleObject bytes: 4D 5A tag 01 02 90 00 0F 10 FF tag 33 0A.
INSTANTIATE_TEST_SUITE_P(
    KindsAndStages, Difference,
    ::testing::Values(
        DifferenceCase{"BootSectorFirstByte", 2, [](Bytes& b) { b[0] = '\xEA'; }, kChanged, "EA",
                       "EB"},
        DifferenceCase{"BootSectorMiddle", 2, [](Bytes& b) { b[300] ^= 0x40; }, kChanged, "", ""},
        // The last byte 0A ("A") becomes 4D: its second recorded character is the separator.
        DifferenceCase{"BootSectorLastByteOneToTwoCharacters", 2, [](Bytes& b) { b[511] = 'M'; },
                       kLonger, "", ""},
        DifferenceCase{"FirstSystemFileFirstByte", 3, [](Bytes& b) { b[0] = '\x4E'; }, kChanged,
                       "4E", "4D"},
        DifferenceCase{"FirstSystemFileMiddle", 3, [](Bytes& b) { b[5] = '\x91'; }, kChanged, "91",
                       "90"},
        // A one-character code read against a two-character record: only "4" is compared.
        DifferenceCase{"FirstByteToShorterCode", 4, [](Bytes& b) { b[0] = '\x0A'; }, kChanged, "A",
                       "4"},
        DifferenceCase{"OneByteLonger", 3, [](Bytes& b) { b += '\x77'; }, kLonger, "", ""},
        DifferenceCase{"OneByteLongerAtTheLastObject", 5, [](Bytes& b) { b += '\x01'; }, kLonger, "", ""},
        DifferenceCase{"OneByteShorter", 3, [](Bytes& b) { b.pop_back(); }, kChanged, "", ""},
        DifferenceCase{"OneByteShorterSecondSystemFile", 4, [](Bytes& b) { b.pop_back(); },
                       kChanged, "", ""},
        DifferenceCase{"LastByteOneToTwoCharacters", 4, [](Bytes& b) { b.back() = '\x4D'; },
                       kLonger, "", ""},
        DifferenceCase{"LastByteChangedAtTheLastObject", 5, [](Bytes& b) { b.back() = '\x0B'; },
                       kChanged, "B", "A"},
        // The record is a stream of characters: 01 02 and 12 read the same "12", 10 and 01 00
        // the same "10". Every code matches; the object's digest in the notice does not. The
        // last byte's codes, both "A", stand in the row.
        DifferenceCase{"TwoNeighboursBecomeOneByte", 3,
                       [](Bytes& b) { b.replace(3, 2, "\x12"); }, kChanged, "A", "A"},
        DifferenceCase{"OneByteBecomesTwoNeighbours", 5,
                       [](Bytes& b) { b.replace(8, 1, std::string("\x01\x00", 2)); }, kChanged,
                       "A", "A"},
        // With another copy's notice the codes alone decide, and such objects read as their
        // records: the reading rules cannot tell them apart.
        DifferenceCase{"TwoNeighboursBecomeOneByteUnderAForeignNotice", 3,
                       [](Bytes& b) { b.replace(3, 2, "\x12"); }, "", "", "", Notice::Foreign},
        DifferenceCase{"OneByteBecomesTwoNeighboursUnderAForeignNotice", 5,
                       [](Bytes& b) { b.replace(8, 1, std::string("\x01\x00", 2)); }, "", "", "",
                       Notice::Foreign},
        // A plain difference is found by the codes under any notice.
        DifferenceCase{"FirstSystemFileMiddleUnderAForeignNotice", 3,
                       [](Bytes& b) { b[5] = '\x91'; }, kChanged, "91", "90", Notice::Foreign}),
    [](const auto& info) { return std::string(info.param.name); });

class DamagedDigest : public Verification, public ::testing::WithParamInterface<int> {};

// A digest character changed in the notice (the file's length kept): every code of that
// object matches, its digest does not, so its row warns and the pass goes on.
TEST_P(DamagedDigest, WarnsInItsObjectsRowAndTheOthersStillVerify) {
  const int stage = GetParam();
  const Bytes installed = WorkFile("KX-DAT.DAT");
  std::string notice = installed.substr(installed.size() - 36);
  char& character = notice[4 + 8 * (stage - 2) + 3];
  character = character == 'a' ? 'b' : 'a';
  ReplaceNotice(notice);
  const Bytes damaged = WorkFile("KX-DAT.DAT");
  ASSERT_EQ(damaged.size(), installed.size());
  ASSERT_EQ(Run(""), 0);

  for (int other = 2; other <= 5; ++other) {
    if (other != stage) ExpectVerified(other);
  }
  ExpectWarning(stage, kChanged);
  ExpectFlagFileEmpty();
  EXPECT_EQ(BeepsSounded(), 3);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), damaged);
}

INSTANTIATE_TEST_SUITE_P(Stages, DamagedDigest, ::testing::Values(2, 3, 4, 5),
                         [](const auto& info) { return "Stage" + std::to_string(info.param); });

struct SeveralCase {
  const char* name;
  std::set<int> stages;
};
void PrintTo(const SeveralCase& c, std::ostream* os) { *os << c.name; }


class SeveralDifferences : public Verification,
                           public ::testing::WithParamInterface<SeveralCase> {};

TEST_P(SeveralDifferences, EachFailedObjectGetsItsOwnWarning) {
  for (int stage : GetParam().stages) ChangeObject(stage, [](Bytes& b) { b[1] ^= 0x01; });
  ASSERT_EQ(Run(""), 0);

  for (int stage = 2; stage <= 5; ++stage) {
    if (GetParam().stages.contains(stage)) ExpectWarning(stage, kChanged);
    else ExpectVerified(stage);
  }
  EXPECT_EQ(BeepsSounded(), 3 * int(GetParam().stages.size()));
  ExpectFlagFileEmpty();
}

INSTANTIATE_TEST_SUITE_P(Runs, SeveralDifferences,
                         ::testing::Values(SeveralCase{"BootSectorAndSecondSystemFile", {2, 4}},
                                           SeveralCase{"TheLastThree", {3, 4, 5}},
                                           SeveralCase{"AllFour", {2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Verification, OtherKeysAreConsumedWithoutEffect) {
  ASSERT_EQ(Run("ab " + std::string("\0H", 2) + "\r" + std::string(600, 'q')), 0);
  for (int stage = 2; stage <= 5; ++stage) ExpectVerified(stage);
  EXPECT_EQ(RowAt(23), "");
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
}

// The flag file is never read or removed: it outlives a clean run as it was, and a run with a
// difference leaves it empty again.
TEST_F(Verification, FlagFromAnEarlierRunIsKeptThroughACleanRun) {
  WriteHostFile(work_ / "KX_FLAG", "earlier");
  ASSERT_EQ(Run(""), 0);
  EXPECT_EQ(WorkFile("KX_FLAG"), "earlier");

  ChangeObject(4, [](Bytes& b) { b[2] = '\x00'; });
  ASSERT_EQ(Run(""), 0);
  ExpectFlagFileEmpty();
}

struct EscapeCase {
  const char* name;
  int changedStage;  // 0: none
  std::string keys;
  int row;                // where the pass stopped
  std::string codeShown;  // at columns 39 and 47
  bool flag;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }


class EscapeDuringPass : public Verification, public ::testing::WithParamInterface<EscapeCase> {};

// One key is taken after each matching byte only, so Escape waits behind earlier keys and
// behind a difference.
TEST_P(EscapeDuringPass, AbortsAtTheNextMatchingByte) {
  const EscapeCase& c = GetParam();
  if (c.changedStage != 0) ChangeObject(c.changedStage, [](Bytes& b) { b[0] ^= 0x01; });
  ASSERT_EQ(Run(c.keys), 0);

  EXPECT_EQ(RowAt(23), "Program aborted by user!");
  EXPECT_EQ(ColourAt(23, 1), 14);
  EXPECT_EQ(TextAt(c.row, kDataColumn, int(c.codeShown.size())), c.codeShown);
  EXPECT_EQ(TextAt(c.row, kRecordedCodeColumn, int(c.codeShown.size())), c.codeShown);
  EXPECT_EQ(TextAt(c.row, kStatusColumn, 22), "Reading & verifying...");
  EXPECT_EQ(RowAt(c.row + 1), RowAt(10));  // the rows after it were never written
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_EQ(InWork("KX_FLAG"), c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeDuringPass,
    ::testing::Values(
        EscapeCase{"AtTheFirstByte", 0, kEscape, 11, "EB", false},
        // The fourth byte of the boot sector is 7A.
        EscapeCase{"BehindOtherKeys", 0, "a " + std::string("\0H", 2) + kEscape, 11, "7A", false},
        EscapeCase{"InTheFirstSystemFile", 0, std::string(512, 'x') + kEscape, 12, "4D", false},
        EscapeCase{"NotAtADifference", 2, kEscape, 12, "4D", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortDataFileCase {
  const char* name;
  int changedStage;  // 0: none
  // The data file's body behind the header positions, from the records as installed.
  std::function<std::string(const std::string& boot, const std::string& first)> body;
  bool flag;
};
void PrintTo(const ShortDataFileCase& c, std::ostream* os) { *os << c.name; }


class ShortDataFile : public Verification,
                      public ::testing::WithParamInterface<ShortDataFileCase> {};

// A data file that ends while the pass or the resynchronisation still reads from it is input
// past its end (62); an alarm due before that has left its flag and warning.
TEST_P(ShortDataFile, EndsTheRunWithCode62) {
  const ShortDataFileCase& c = GetParam();
  const std::string boot = RecordOfStage(2);
  const std::string first = RecordOfStage(3);
  WriteHostFile(work_ / "KX-DAT.DAT", DataFileAround(c.body(boot, first)));
  if (c.changedStage != 0) ChangeObject(c.changedStage, [](Bytes& b) { b[0] ^= 0x01; });
  ASSERT_EQ(Run(""), 0);

  EXPECT_EQ(RowAt(23), kUnexpected62);
  EXPECT_EQ(ColourAt(23, 1), 12);
  ExpectVerified(2);
  EXPECT_EQ(InWork("KX_FLAG"), c.flag);
  if (!c.flag) {
    EXPECT_EQ(TextAt(12, kStatusColumn, 22), "Reading & verifying...");
    return;
  }
  ExpectWarning(3, kChanged);
  EXPECT_EQ(WorkFile("KX_FLAG"), "");
  EXPECT_EQ(TextAt(13, kOperationColumn, 28), "Resynchronizing data file...");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShortDataFile,
    ::testing::Values(
        // "4D5A4" stops inside the code 41 of the third byte.
        ShortDataFileCase{"InsideARecord", 0,
                          [](const std::string& boot, const std::string& first) {
                            return "O" + boot + first.substr(0, 5);
                          },
                          false},
        ShortDataFileCase{"BeforeASeparator", 0,
                          [](const std::string& boot, const std::string& first) {
                            return "O" + boot + first.substr(0, first.size() - 1);
                          },
                          false},
        // The alarm at stage 3 needs two separators from the start; the file holds one.
        ShortDataFileCase{"TooFewSeparatorsForTheResynchronisation", 3,
                          [](const std::string& boot, const std::string& first) {
                            return "O" + boot + first.substr(0, first.size() - 1);
                          },
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An object longer than the pieces the pass reads and compares at a time (64 KB and 16 KB),
// every byte with a two-character code, so that record positions follow from byte positions.
constexpr size_t kLargeObjectSize = 70000;

Bytes LargeObject() {
  Bytes object(kLargeObjectSize, '\0');
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>(0x10 + (i * 7) % 0xE0);
  return object;
}

std::string CodeOfByte(const Bytes& object, size_t index) {
  return std::string(ByteCode(static_cast<unsigned char>(object[index])));
}

class LargeObjectTest : public Verification {
 protected:
  void SetUp() override {
    WholeRunTest::SetUp();
    PutObject("IO.SYS", LargeObject());
    Install();
  }
};

TEST_F(LargeObjectTest, VerifiesEveryByte) {
  ASSERT_EQ(Run(""), 0);
  for (int stage = 2; stage <= 5; ++stage) ExpectVerified(stage);
  const Bytes object = LargeObject();
  EXPECT_EQ(TextAt(12, kDataColumn, 2), CodeOfByte(object, object.size() - 1));
}

// What the two code cells of a row show once every byte of an object has written its code
// there, one after the other: worked out byte by byte, apart from the program. A code of one
// character leaves the second character of an earlier code standing beside it.
std::string CellsAfterEveryByte(const Bytes& object) {
  std::string cells = "  ";  // the blank body of the status table
  for (unsigned char byte : object) {
    char code[3];
    std::snprintf(code, sizeof code, "%X", byte);
    cells[0] = code[0];
    if (code[1] != '\0') cells[1] = code[1];
  }
  return cells;
}

TEST_F(LargeObjectTest, EachRowShowsWhatEveryByteWroteThere) {
  // Keys typed during the pass are taken one per matching byte, so the pass goes byte by byte
  // until they are used up; without keys it may take long runs of matching bytes at once.
  for (const std::string& keys : {std::string(), std::string("xyz"), std::string(300, 'k')}) {
    ASSERT_EQ(Run(keys), 0);
    const Bytes objects[] = {bootSector_, Object("IO.SYS"), Object("MSDOS.SYS"),
                             Object("COMMAND.COM")};
    for (int stage = 2; stage <= 5; ++stage) {
      const std::string cells = CellsAfterEveryByte(objects[stage - 2]);
      EXPECT_EQ(TextAt(StatusRowOf(Stage{stage}), kDataColumn, 2), cells)
          << "stage " << stage << ", keys " << keys.size();
      EXPECT_EQ(TextAt(StatusRowOf(Stage{stage}), kRecordedCodeColumn, 2), cells)
          << "stage " << stage << ", keys " << keys.size();
      ExpectVerified(stage);
    }
  }
}

struct LargeChangeCase {
  const char* name;
  size_t index;  // the byte changed
};

void PrintTo(const LargeChangeCase& c, std::ostream* os) { *os << c.name; }

class LargeObjectChange : public LargeObjectTest,
                          public ::testing::WithParamInterface<LargeChangeCase> {};

TEST_P(LargeObjectChange, IsFoundAtItsByteAndTheNextObjectsVerify) {
  Bytes object = LargeObject();
  object[GetParam().index] = '\xFF';
  PutObject("IO.SYS", object);
  ASSERT_EQ(Run(""), 0);

  ExpectWarning(3, kChanged);
  EXPECT_EQ(TextAt(12, kDataColumn, 2), "FF");
  EXPECT_EQ(TextAt(12, kRecordedCodeColumn, 2), CodeOfByte(LargeObject(), GetParam().index));
  for (int stage : {2, 4, 5}) ExpectVerified(stage);
}

INSTANTIATE_TEST_SUITE_P(Places, LargeObjectChange,
                         ::testing::Values(LargeChangeCase{"NearTheStart", 3},
                                           LargeChangeCase{"At4096", 4096},
                                           LargeChangeCase{"At4095", 4095},
                                           LargeChangeCase{"At8192", 8192},
                                           LargeChangeCase{"At16383", 16383},
                                           LargeChangeCase{"At16384", 16384},
                                           LargeChangeCase{"At65535", 65535},
                                           LargeChangeCase{"At65536", 65536},
                                           LargeChangeCase{"Last", kLargeObjectSize - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every place around the edges of the pieces that are compared at a time: the difference is
// found at its very byte, and the objects after it still verify.
TEST_F(LargeObjectTest, DifferenceAtEveryPlaceNearAPieceEdgeIsFoundAtItsByte) {
  std::vector<size_t> places;
  for (size_t edge : {size_t{0}, size_t{16384}, size_t{32768}, size_t{65536}, kLargeObjectSize}) {
    for (size_t place = edge < 20 ? 0 : edge - 20; place < std::min(edge + 20, kLargeObjectSize);
         ++place) {
      places.push_back(place);
    }
  }
  for (const size_t place : places) {
    SCOPED_TRACE("byte " + std::to_string(place));
    Bytes object = LargeObject();
    object[place] = '\xFF';
    PutObject("IO.SYS", object);
    ASSERT_EQ(Run(""), 0);
    ExpectWarning(3, kChanged);
    EXPECT_EQ(TextAt(12, 39, 2), "FF");
    EXPECT_EQ(TextAt(12, 47, 2), CodeOfByte(LargeObject(), place));
    ExpectVerified(4);
  }
}

TEST_F(LargeObjectTest, OneByteLongerMeetsTheSeparator) {
  PutObject("IO.SYS", LargeObject() + "\x20");
  ASSERT_EQ(Run(""), 0);
  ExpectWarning(3, kLonger);
  for (int stage : {2, 4, 5}) ExpectVerified(stage);
}

// The data file ends inside the code of byte 5000: every byte before it is compared and
// shown, and the read of that byte's code is input past the end.
TEST_F(LargeObjectTest, DataFileEndingFarIntoARecord) {
  const std::string first = RecordOfStage(3);
  WriteHostFile(work_ / "KX-DAT.DAT",
                DataFileAround("O" + RecordOfStage(2) + first.substr(0, 2 * 5000 + 1)));
  ASSERT_EQ(Run(""), 0);
  EXPECT_EQ(RowAt(23), kUnexpected62);
  EXPECT_EQ(TextAt(12, kDataColumn, 2), CodeOfByte(LargeObject(), 4999));
  EXPECT_EQ(TextAt(12, kRecordedCodeColumn, 2), CodeOfByte(LargeObject(), 4999));
  EXPECT_FALSE(InWork("KX_FLAG"));
}

}  // namespace
