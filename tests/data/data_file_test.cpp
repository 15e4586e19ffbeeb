// The data file written through the file layer in its fixed order and read back by its rules:
// the length header, the reading up to "O", records read against their objects, and the skip
// to a record by counting separators from the start.
#include "base/hex_text.h"
#include "data/data_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/channels_used.h"
#include "data/object_digest.h"
#include "data/notice.h"
#include "data/sha256.h"
#include "run/run_fixture.h"

namespace kxrun {
namespace {

using ObjectBytes = std::vector<unsigned char>;

// The shortened objects of the layout example, in list order.
const std::vector<ObjectBytes> kExampleObjects = {
    {0xEB, 0x3C, 0x90}, {0x4D, 0x5A, 0x00, 0x0A}, {0x0F}, {0xFF, 0x10, 0x01}};
// The names the objects are read under, in list order.
const std::vector<std::string> kObjectNames = {"BOOTSECT.DAT", "C:\\IO.SYS", "C:\\MSDOS.SYS",
                                               "C:\\COMMAND.COM"};

class DataFileTest : public RunFixture {
 protected:
  void WriteDataFile(const std::vector<ObjectBytes>& objects) {
    BeginDataFile();
    for (size_t i = 0; i < objects.size(); ++i) {
      BeginRecord();
      for (unsigned char byte : objects[i]) WriteRecordCode(byte);
      EndRecord(kObjectNames[i]);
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

// The notice: the marker, then for each object the first 40 bits of the SHA-256 of its name
// followed by its bytes' SHA-256, in lower-case base-32, worked out apart from the program.
const std::string kExampleNotice = "kx2:2qvfsf5o3iqamxloewuaibp4evdm4qng";
// The notice an earlier installation wrote for the same objects: the bytes' SHA-256 alone.
const std::string kBytesAloneNotice = "kx1:nrisvg4jsxra6qjz3qhjynsyto3niia6";

TEST_F(DataFileTest, LayoutExampleIsWrittenByteForByte) {
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  const Bytes expected = "42     O" + std::string("EB3C90Z4D5A0AZFZFF101Z") + kExampleNotice;
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), expected);
}

// The notice is read from the file's end; the reading rules then begin at its first
// character, as on a file just opened.
TEST_F(DataFileTest, NoticeDigestsAreReadAndTheReadingStartsAgainAtTheFirstCharacter) {
  PrepareRun("");
  WriteDataFile(kExampleObjects);
  OpenDataFile();
  const std::optional<NoticeDigests> digests = ReadNoticeDigests();
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(digests->binding, DigestBinding::NameAndBytes);
  for (size_t i = 0; i < kExampleObjects.size(); ++i) {
    const ObjectBytes& object = kExampleObjects[i];
    const std::string bytes(object.begin(), object.end());
    EXPECT_EQ(digests->digests[i],
              BoundObjectDigest(DigestBinding::NameAndBytes, kObjectNames[i], Sha256Of(bytes)))
        << "object " << i;
  }
  ASSERT_TRUE(LengthHeaderValid());
  SkipPastHeaderEnd();
  EXPECT_EQ(ReadRecordAgainst(kExampleObjects[0]),
            (std::vector<std::string>{"EB", "3C", "90", "Z"}));
  CloseAllFiles();
}

// A data file written before the digests bound the names: its notice is read as it always
// was, each digest that of the object's bytes alone.
TEST_F(DataFileTest, AnEarlierNoticeIsReadAsDigestsOfTheBytesAlone) {
  const std::string body = "OEB3C90Z4D5A0AZFZFF101Z" + kBytesAloneNotice;
  std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
  header.resize(7, ' ');
  PutWorkFile("KX-DAT.DAT", header + body);
  PrepareRun("");
  OpenDataFile();
  const std::optional<NoticeDigests> digests = ReadNoticeDigests();
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(digests->binding, DigestBinding::BytesAlone);
  for (size_t i = 0; i < kExampleObjects.size(); ++i) {
    const std::string bytes(kExampleObjects[i].begin(), kExampleObjects[i].end());
    EXPECT_EQ(digests->digests[i], ObjectDigestOf(Sha256Of(bytes))) << "object " << i;
  }
  CloseAllFiles();
}

struct OtherNoticeCase {
  const char* name;
  std::string tail;  // what stands behind the records, counted in the length
};
void PrintTo(const OtherNoticeCase& c, std::ostream* os) { *os << c.name; }

class OtherNotice : public DataFileTest, public ::testing::WithParamInterface<OtherNoticeCase> {};

// Whatever else ends the file carries no digests, and the header rule still reads from the
// first character.
TEST_P(OtherNotice, CarriesNoDigests) {
  const std::string body = "OEB3C90Z4D5A0AZFZFF101Z" + GetParam().tail;
  std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
  header.resize(7, ' ');
  PutWorkFile("KX-DAT.DAT", header + body);
  PrepareRun("");
  OpenDataFile();
  EXPECT_FALSE(ReadNoticeDigests().has_value());
  EXPECT_TRUE(LengthHeaderValid());
  SkipPastHeaderEnd();
  EXPECT_EQ(ReadChars(kDataFileChannel, 7), "EB3C90Z");
  CloseAllFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Tails, OtherNotice,
    ::testing::Values(
        OtherNoticeCase{"ForeignText", kForeignNotice},
        OtherNoticeCase{"MarkerOfAnotherCase", "KX1:" + kExampleNotice.substr(4)},
        OtherNoticeCase{"MarkerOfNoVersion", "kx3:" + kExampleNotice.substr(4)},
        OtherNoticeCase{"UpperCaseDigest", "kx2:2Qvfsf5o3iqamxloewuaibp4evdm4qng"},
        OtherNoticeCase{"UpperCaseDigestOfBytesAlone", "kx1:Nrisvg4jsxra6qjz3qhjynsyto3niia6"},
        OtherNoticeCase{"DigitOutsideTheAlphabet", "kx2:2qvfsf5o3iqamxloewuaibp4evdm4qn1"},
        OtherNoticeCase{"OneCharacterMoreBehindIt", kExampleNotice + "a"},
        OtherNoticeCase{"CtrlZInIt", "kx2:2qvfsf5o3iqamxloewuaibp4evdm4qn\x1A" "g"},
        OtherNoticeCase{"TooShortForANotice", "kx2:"}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Data files of long records, with separators and Ctrl-Z placed around the 64 KB that the
// file layer holds at a time. The outcome is what reading a character at a time from the
// first one gives: the characters behind the count-th "Z", or failure 62 where a Ctrl-Z or
// the file's end comes first.
struct SkipCase {
  const char* name;
  std::string text;
  int count;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

// Where a character-at-a-time reading of count separators leaves text: the index behind the
// count-th "Z", or none where it meets a Ctrl-Z or the end first.
std::optional<size_t> BehindSeparators(const std::string& text, int count) {
  int separators = 0;
  for (size_t at = 0; at < text.size() && separators < count; ++at) {
    if (text[at] == '\x1A') return std::nullopt;
    if (text[at] == 'Z' && ++separators == count) return at + 1;
  }
  if (separators < count) return std::nullopt;
  return 0;
}

std::string Record(size_t characters, char filler = '7') {
  return std::string(characters, filler) + "Z";
}

class SkipRecordsIn : public DataFileTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipRecordsIn, EndsWhereACharacterAtATimeEnds) {
  const SkipCase& c = GetParam();
  PutWorkFile("KX-DAT.DAT", c.text);
  PrepareRun("");
  OpenDataFile();
  ReadChars(kDataFileChannel, 3);  // the skip starts from the first character all the same
  const std::optional<size_t> behind = BehindSeparators(c.text, c.count);
  try {
    SkipRecords(c.count);
    ASSERT_TRUE(behind.has_value()) << "no failure";
    std::string expected = c.text.substr(*behind, 6);
    expected = expected.substr(0, expected.find('\x1A'));  // a text read ends before a Ctrl-Z
    EXPECT_EQ(ReadChars(kDataFileChannel, static_cast<int>(expected.size())), expected);
  } catch (const Failure& failure) {
    EXPECT_FALSE(behind.has_value()) << "failure " << failure.code;
    EXPECT_EQ(failure.code, 62);
  }
  CloseAllFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SkipRecordsIn,
    ::testing::Values(
        SkipCase{"RecordsLongerThanTheBuffer", Record(100000) + Record(70000, 'A') + "B12Z", 2},
        SkipCase{"ThirdSeparatorOfLongRecords",
                 Record(100000) + Record(70000, 'A') + Record(200000, 'C') + "EB3C", 3},
        SkipCase{"SeparatorAtTheBuffersLastCharacter", Record(65535) + "Z" + "4D5A0", 2},
        SkipCase{"SeparatorAtTheNextBuffersFirstCharacter", Record(65536) + "FF10Z", 1},
        SkipCase{"CtrlZBehindTheLastSeparatorNeeded", Record(70000) + "AB\x1A" "CDEF", 1},
        SkipCase{"CtrlZBeforeTheLastSeparatorNeeded", Record(70000) + "12\x1A" "3Z4567", 2},
        SkipCase{"CtrlZPastTheFirstBuffer", std::string(80000, '5') + "\x1A" "Z1234", 1},
        SkipCase{"TooFewSeparators", Record(100000) + std::string(30000, 'E'), 2},
        SkipCase{"EndRightBehindTheLastSeparator", Record(65535) + Record(10), 3},
        SkipCase{"NoSeparatorToSkip", "42     OEB3C90Z", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFileTest, LongObjectsGetALongerLengthText) {
  PrepareRun("");
  const ObjectBytes large(600000, 0xAB);  // 1,200,051 bytes: a six-digit length text
  WriteDataFile({large, {1}, {2}, {3}});
  const Bytes written = WorkFile("KX-DAT.DAT");
  ASSERT_EQ(written.size(), 8u + 1200001u + 2u + 2u + 2u + 36u);
  EXPECT_EQ(written.substr(0, 8), HexText(static_cast<uint32_t>(written.size())) + " O");
  // The digest takes every byte recorded, across the pieces it is fed in.
  const std::optional<NoticeDigests> digests =
      DigestsOfNotice(written.substr(written.size() - 36));
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(digests->digests[0],
            BoundObjectDigest(DigestBinding::NameAndBytes, kObjectNames[0],
                              Sha256Of(std::string(large.begin(), large.end()))));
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
