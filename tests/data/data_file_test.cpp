// The data file written through the file layer in its fixed order and read back by its rules:
// the length header, the reading up to "O", records read against their objects, and the skip
// to a record by counting separators from the start.
#include "data/data_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/channels_used.h"
#include "run/run_fixture.h"

namespace kxrun {
namespace {

using ObjectBytes = std::vector<unsigned char>;

// The shortened objects of the layout example, in list order.
const std::vector<ObjectBytes> kExampleObjects = {
    {0xEB, 0x3C, 0x90}, {0x4D, 0x5A, 0x00, 0x0A}, {0x0F}, {0xFF, 0x10, 0x01}};

class DataFileTest : public RunFixture {
 protected:
  void WriteDataFile(const std::vector<ObjectBytes>& objects) {
    BeginDataFile();
    for (const ObjectBytes& object : objects) {
      for (unsigned char byte : object) WriteRecordCode(byte);
      EndRecord();
    }
    FinishDataFile();
  }

  void OpenDataFile() { OpenForInput(kDataFileName, kDataFileChannel); }

  // Reads a record against its object: per byte as many characters as its code has.
  std::vector<std::string> ReadRecordAgainst(const ObjectBytes& object) {
    std::vector<std::string> pieces;
    for (unsigned char byte : object) {
      pieces.push_back(ReadChars(kDataFileChannel, static_cast<int>(ByteCode(byte).size())));
    }
    pieces.push_back(ReadChars(kDataFileChannel, 1));
    return pieces;
  }
};

TEST_F(DataFileTest, NoticeHasThirtySixCharacters) { EXPECT_EQ(kMakersNotice.size(), 36u); }

TEST_F(DataFileTest, LayoutExampleIsWrittenByteForByte) {
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  const Bytes expected =
      "42     O" + std::string("EB3C90Z4D5A0AZFZFF101Z") + std::string(kMakersNotice);
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), expected);
}

TEST_F(DataFileTest, WritingReplacesAnEarlierFile) {
  PutWorkFile("KX-DAT.DAT", std::string(500, 'x'));
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  EXPECT_EQ(WorkFile("KX-DAT.DAT").size(), 66u);
}

TEST_F(DataFileTest, LayoutExampleReadsBackAgainstItsObjects) {
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  OpenDataFile();
  ASSERT_TRUE(LengthHeaderValid());
  SkipPastHeaderEnd();
  EXPECT_EQ(ReadRecordAgainst(kExampleObjects[0]),
            (std::vector<std::string>{"EB", "3C", "90", "Z"}));
  EXPECT_EQ(ReadRecordAgainst(kExampleObjects[1]),
            (std::vector<std::string>{"4D", "5A", "0", "A", "Z"}));
  EXPECT_EQ(ReadRecordAgainst(kExampleObjects[2]), (std::vector<std::string>{"F", "Z"}));
  EXPECT_EQ(ReadRecordAgainst(kExampleObjects[3]),
            (std::vector<std::string>{"FF", "10", "1", "Z"}));
  CloseAllFiles();
}

// After s - 1 separators counted from the file's start comes the record of stage s + 1,
// wherever the reading stood before.
TEST_F(DataFileTest, SkippingCountsSeparatorsFromTheStart) {
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  OpenDataFile();
  ASSERT_TRUE(LengthHeaderValid());
  SkipPastHeaderEnd();
  const std::vector<std::string> recordAfter = {"EB3C90Z", "4D5A0AZ", "FZ", "FF101Z"};
  for (int count = 3; count >= 0; --count) {
    ReadChars(kDataFileChannel, 2);  // somewhere inside a record
    SkipRecords(count);
    if (count == 0) {
      EXPECT_EQ(ReadChars(kDataFileChannel, 8), "42     O");
      continue;
    }
    EXPECT_EQ(ReadChars(kDataFileChannel, static_cast<int>(recordAfter[count].size())),
              recordAfter[count])
        << count << " separators";
  }
  CloseAllFiles();
}

TEST_F(DataFileTest, LongObjectsGetALongerLengthText) {
  PrepareRun("");
  const ObjectBytes large(600000, 0xAB);  // 1,200,051 bytes: a six-digit length text
  WriteDataFile({large, {1}, {2}, {3}});
  const Bytes written = WorkFile("KX-DAT.DAT");
  ASSERT_EQ(written.size(), 8u + 1200001u + 2u + 2u + 2u + 36u);
  EXPECT_EQ(written.substr(0, 8), HexText(static_cast<uint32_t>(written.size())) + " O");
  OpenDataFile();
  EXPECT_TRUE(LengthHeaderValid());
  CloseAllFiles();
}

// The header rule reads at most ten characters and compares the text before the first
// space with the file's length; a Ctrl-Z or the file's end among them raises 62.
TEST_F(DataFileTest, HeaderRuleStopsAtTenCharacters) {
  PutWorkFile("KX-DAT.DAT", "123456789AB Z");
  PrepareRun("");
  OpenDataFile();
  EXPECT_FALSE(LengthHeaderValid());
  EXPECT_EQ(ReadChars(kDataFileChannel, 1), "B");
  CloseAllFiles();
}

TEST_F(DataFileTest, HeaderRuleMeetsTheEndOfTheFileWithFailure62) {
  PutWorkFile("KX-DAT.DAT", "12\x1A" "4567 O");
  PrepareRun("");
  OpenDataFile();
  try {
    LengthHeaderValid();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, 62);
  }
  CloseAllFiles();
}

}  // namespace
}  // namespace kxrun
