// The file layer's exact DOS semantics on real files in a temporary directory: the end of a
// binary file, the end of a text file, the hand-over points of output, and the failure codes
// of the channel operations.
#include "dos/channels.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dos/drive_for_test.h"
#include "dos_fixture.h"

namespace {

using ChannelsTest = TempDirectoryTest;

// --- Binary reading: the end is known only from a read that comes up short ----------------

struct BinaryFileCase {
  const char* name;
  std::string content;
};

class BinaryByteLoopTest : public TempDirectoryTest,
                           public ::testing::WithParamInterface<BinaryFileCase> {};

TEST_P(BinaryByteLoopTest, EveryByteIsDeliveredBeforeTheEmptyReadSetsAtEnd) {
  const std::string& content = GetParam().content;
  WriteHostFile("OBJECT.BIN", content);
  OpenForBinaryRead("OBJECT.BIN", 10);
  EXPECT_FALSE(AtEnd(10)) << "opening sets the completeness flag";
  std::string seen;
  for (size_t i = 0; i < content.size(); ++i) {
    std::string byte = ReadChars(10, 1);
    ASSERT_EQ(byte.size(), 1u) << "at byte " << i;
    ASSERT_FALSE(AtEnd(10)) << "the byte just read is a byte of the file, even the last one";
    seen += byte;
  }
  EXPECT_EQ(seen, content);
  EXPECT_EQ(ReadChars(10, 1), "");
  EXPECT_TRUE(AtEnd(10));
  EXPECT_EQ(ReadChars(10, 1), "") << "reading past the end is never a failure";
  EXPECT_TRUE(AtEnd(10));
  CloseFile(10);
}

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BinaryByteLoopTest,
    ::testing::Values(BinaryFileCase{"Empty", ""}, BinaryFileCase{"ThreeBytes", "abc"},
                      BinaryFileCase{"CtrlZAndZeroAreOrdinaryBytes", std::string("\x1A\0\x1A", 3)},
                      BinaryFileCase{"OneBlockExactly", Pattern(64 * 1024)},
                      BinaryFileCase{"AcrossSeveralBlocks", Pattern(200 * 1024 + 7)}),
    [](const auto& info) { return std::string(info.param.name); });

// The reading without a copy delivers, read for read, what ReadChars delivers, with the same
// end and the same failures; its view lasts while other channels read.
TEST_F(ChannelsTest, ReadingInPlaceDeliversWhatReadCharsDelivers) {
  const std::string content = Pattern(200 * 1024 + 7);
  WriteHostFile("OBJECT.BIN", content);
  OpenForBinaryRead("OBJECT.BIN", 10);
  OpenForBinaryRead("OBJECT.BIN", 11);
  const std::vector<int> counts = {1, 4096, 32767, 7, 0, 32767, 32767, 32767, 32767, 32767,
                                   32767, 32767};
  for (size_t i = 0; i < counts.size(); ++i) {
    const std::string copied = ReadChars(10, counts[i]);
    const std::string_view inPlace = ReadCharsInPlace(11, counts[i]);
    ASSERT_EQ(inPlace, copied) << "read " << i;
    ASSERT_EQ(AtEnd(11), AtEnd(10)) << "read " << i;
  }
  EXPECT_TRUE(AtEnd(11));

  SetFilePosition(10, 1);
  SetFilePosition(11, 65530);
  const std::string_view held = ReadCharsInPlace(11, 20);  // across the first block's end
  for (int i = 0; i < 5; ++i) ReadChars(10, 32767);
  EXPECT_EQ(held, std::string_view(content).substr(65529, 20));

  WriteHostFile("DATA.TXT", "ABC\x1A" "D");
  OpenForInput("DATA.TXT", 12);
  EXPECT_EQ(ReadCharsInPlace(12, 2), "AB");
  EXPECT_EQ(FailureOf([] { ReadCharsInPlace(12, 2); }), 62);
  EXPECT_EQ(ReadCharsInPlace(12, 1), "C") << "the failed read took nothing";
}

// A closed channel hands its read buffer on to the next channel that reads: what that one
// reads, where it ends and a Ctrl-Z in it are its own file's, however much more the first held.
TEST_F(ChannelsTest, AReadBufferHandedOnHoldsOnlyTheNextFilesCharacters) {
  const std::string first = Pattern(100 * 1024);
  WriteHostFile("FIRST.BIN", first);
  WriteHostFile("SECOND.TXT", "AB\x1A" "CD");
  WriteHostFile("THIRD.BIN", "xyz");
  OpenForBinaryRead("FIRST.BIN", 5);
  ASSERT_EQ(ReadCharsInPlace(5, 65536), std::string_view(first).substr(0, 65536));
  CloseFile(5);
  OpenForInput("SECOND.TXT", 1);
  EXPECT_EQ(ReadChars(1, 2), "AB");
  EXPECT_TRUE(AtEnd(1)) << "the Ctrl-Z ends it";
  EXPECT_EQ(FailureOf([] { ReadChars(1, 1); }), 62);
  CloseFile(1);
  OpenForBinaryRead("THIRD.BIN", 10);
  EXPECT_EQ(ReadCharsInPlace(10, 100), "xyz");
  EXPECT_TRUE(AtEnd(10));
}

// A view is no text of the program's: it may hold a whole buffer of 64 K characters, from a
// binary file and from a text file alike, and never more.
TEST_F(ChannelsTest, ReadingInPlaceTakesUpToABufferAtATime) {
  const std::string content = Pattern(200 * 1024 + 7);
  WriteHostFile("OBJECT.BIN", content);
  OpenForBinaryRead("OBJECT.BIN", 10);
  EXPECT_EQ(ReadCharsInPlace(10, 7), std::string_view(content).substr(0, 7));
  EXPECT_EQ(ReadCharsInPlace(10, 65536), std::string_view(content).substr(7, 65536));
  EXPECT_EQ(FailureOf([] { ReadCharsInPlace(10, 65537); }), 5);
  const std::string text(70000, 'F');
  WriteHostFile("CODES.TXT", text);
  OpenForInput("CODES.TXT", 11);
  EXPECT_EQ(ReadCharsInPlace(11, 3), "FFF");
  EXPECT_EQ(ReadCharsInPlace(11, 65536), std::string(65536, 'F'));
  EXPECT_EQ(FailureOf([] { ReadCharsInPlace(11, 65536); }), 62) << "only 4461 are left";
  EXPECT_EQ(ReadCharsInPlace(11, 4461).size(), 4461u);
}

// Peeking reads nothing: the view holds the next characters as far as the buffer holds them,
// at least as many as asked for where the file has them (across a refill too), and a Ctrl-Z
// among them. Reading peeked characters leaves the channel where ReadChars would, and never
// reads more than the view held. Only a text channel can be peeked at.
TEST_F(ChannelsTest, PeekingShowsTheNextCharactersAndReadingThemMovesOnAsReadCharsWould) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "0123456789ABCDEF"[i % 16];
  text += "12\x1A" "34";
  WriteHostFile("CODES.TXT", text);
  OpenForInput("CODES.TXT", 11);
  const std::string_view all(text);
  std::string_view view = PeekChars(11, 5);
  ASSERT_GE(view.size(), 5u);
  EXPECT_EQ(view.substr(0, 5), all.substr(0, 5));
  EXPECT_EQ(ReadChars(11, 3), "012") << "a peek reads nothing";
  PeekChars(11, 2);
  ReadPeekedChars(11, 2);
  EXPECT_EQ(ReadChars(11, 3), "567");
  view = PeekChars(11, 65530);
  ASSERT_GE(view.size(), 65530u) << "refilled across the buffer's end";
  EXPECT_EQ(view.substr(0, 65530), all.substr(8, 65530));
  ReadPeekedChars(11, 65530);
  EXPECT_EQ(ReadChars(11, 4), all.substr(65538, 4));
  view = PeekChars(11, 65536);
  EXPECT_EQ(view, all.substr(65542)) << "the rest of the file, its Ctrl-Z too";
  ReadPeekedChars(11, 70000 - 65542 + 2);
  EXPECT_TRUE(AtEnd(11)) << "at the Ctrl-Z";
  EXPECT_EQ(FailureOf([] { ReadPeekedChars(11, 4); }), 5) << "the view held three";
  EXPECT_EQ(FailureOf([] { ReadChars(11, 1); }), 62) << "nothing was read past the Ctrl-Z";
  WriteHostFile("OBJECT.BIN", "abc");
  OpenForBinaryRead("OBJECT.BIN", 10);
  EXPECT_EQ(FailureOf([] { PeekChars(10, 1); }), 5);
}

// Refills keep the characters not yet delivered, and the buffer places them anew each time
// (as far into it as the file's first one lies into a line): reads and peeks of many lengths,
// which leave every number of characters behind at a refill, still deliver the file exactly,
// on a text channel and a binary one, and again after a move of the position.
TEST_F(ChannelsTest, ReadsOfEveryLengthAcrossRefillsDeliverTheFileExactly) {
  std::string content = Pattern(400 * 1024 + 11);
  std::replace(content.begin(), content.end(), '\x1A', 'z');  // no Ctrl-Z to end the text
  WriteHostFile("CODES.TXT", content);
  for (const bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    text ? OpenForInput("CODES.TXT", 3) : OpenForBinaryRead("CODES.TXT", 3);
    std::string delivered;
    for (int length = 1; delivered.size() < content.size(); length = length % 997 + 13) {
      const size_t left = content.size() - delivered.size();
      const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), left));
      if (text && length % 3 == 0) {
        const std::string_view view = PeekChars(3, static_cast<size_t>(count) + 40000);
        ASSERT_GE(view.size(), static_cast<size_t>(count));
        delivered.append(view.substr(0, static_cast<size_t>(count)));
        ReadPeekedChars(3, static_cast<size_t>(count));
      } else {
        delivered.append(ReadCharsInPlace(3, count));
      }
    }
    const auto difference = std::mismatch(delivered.begin(), delivered.end(), content.begin());
    EXPECT_TRUE(delivered == content) << "first difference at "
                                      << difference.first - delivered.begin();
    SetFilePosition(3, 65536 + 37);
    EXPECT_EQ(ReadCharsInPlace(3, 40000), std::string_view(content).substr(65536 + 36, 40000));
    CloseFile(3);
  }
}

TEST_F(ChannelsTest, ABinaryReadOfSeveralBytesIsShortOnlyAtTheEnd) {
  WriteHostFile("THREE.BIN", "abc");
  OpenForBinaryRead("THREE.BIN", 10);
  EXPECT_EQ(ReadChars(10, 2), "ab");
  EXPECT_FALSE(AtEnd(10));
  EXPECT_EQ(ReadChars(10, 2), "c");
  EXPECT_TRUE(AtEnd(10));
  EXPECT_EQ(ReadChars(10, 0), "");
  EXPECT_FALSE(AtEnd(10)) << "a read of nothing delivers all it asked for";
}

TEST_F(ChannelsTest, SetFilePositionMovesABinaryChannelAndClearsTheEnd) {
  std::string content = Pattern(150 * 1024);
  WriteHostFile("BIG.BIN", content);
  OpenForBinaryRead("BIG.BIN", 10);
  while (!AtEnd(10)) ReadChars(10, 1000);
  SetFilePosition(10, 100001);
  EXPECT_FALSE(AtEnd(10));
  EXPECT_EQ(ReadChars(10, 3), content.substr(100000, 3));
  SetFilePosition(10, 2);
  EXPECT_EQ(ReadChars(10, 1), content.substr(1, 1));
  SetFilePosition(10, static_cast<int32_t>(content.size()));
  EXPECT_EQ(ReadChars(10, 1), content.substr(content.size() - 1));
  EXPECT_FALSE(AtEnd(10));
  EXPECT_EQ(ReadChars(10, 1), "");
  EXPECT_TRUE(AtEnd(10));
}

TEST_F(ChannelsTest, BinaryOpeningOfAMissingFileCreatesItEmptyButInputOpeningDoesNot) {
  EXPECT_EQ(FailureOf([] { OpenForInput("MISSING.SYS", 10); }), 53);
  EXPECT_FALSE(Exists("MISSING.SYS"));
  OpenForBinaryRead("missing.sys", 10);
  EXPECT_EQ(ReadChars(10, 1), "");
  EXPECT_TRUE(AtEnd(10));
  CloseFile(10);
  EXPECT_TRUE(Exists("MISSING.SYS")) << "created under the upper-case name";
  EXPECT_EQ(ReadHostFile("MISSING.SYS"), "");
}

TEST_F(ChannelsTest, TheBinaryPositionSeenByFileLengthIsUndisturbed) {
  WriteHostFile("FIVE.BIN", "12345");
  OpenForBinaryRead("FIVE.BIN", 10);
  EXPECT_EQ(ReadChars(10, 2), "12");
  EXPECT_EQ(FileLength(10), 5);
  EXPECT_EQ(ReadChars(10, 1), "3");
}

TEST_F(ChannelsTest, AHostReadErrorIsADeviceError) {
  // The kernel answers a read of a process's memory at address 0 with EIO.
  SetDriveCForTest(MakeDirectoryDrive("/proc/self"));
  OpenForBinaryRead("C:\\MEM", 10);
  EXPECT_EQ(FailureOf([] { ReadChars(10, 1); }), 57);
}

// --- Text reading: the end of the file or a Ctrl-Z ends the text ---------------------------

struct TextReadCase {
  const char* name;
  std::string content;
  std::vector<int> goodCounts;     // reads that deliver their characters
  std::string delivered;           // what those reads deliver, together
  int lastCount;                   // the read that then fails
  int lastFailure;
};

class TextReadTest : public TempDirectoryTest,
                     public ::testing::WithParamInterface<TextReadCase> {};

TEST_P(TextReadTest, DeliversWholeCountsOrFailsWithNothing) {
  const TextReadCase& c = GetParam();
  WriteHostFile("DATA.TXT", c.content);
  OpenForInput("DATA.TXT", 1);
  std::string delivered;
  for (int count : c.goodCounts) {
    std::string text = ReadChars(1, count);
    EXPECT_EQ(text.size(), static_cast<size_t>(count));
    delivered += text;
  }
  EXPECT_EQ(delivered, c.delivered);
  EXPECT_EQ(FailureOf([&] { ReadChars(1, c.lastCount); }), c.lastFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextReadTest,
    ::testing::Values(
        TextReadCase{"EmptyFile", "", {0}, "", 1, 62},
        TextReadCase{"TwoWhenOneIsLeft", "ABC", {1, 1}, "AB", 2, 62},
        TextReadCase{"ExactlyToTheEnd", "ABC", {2, 1}, "ABC", 1, 62},
        TextReadCase{"CtrlZEndsTheFile", "AB\x1A" "CD", {1, 1}, "AB", 1, 62},
        TextReadCase{"CtrlZInsideTheCount", "AB\x1A" "CD", {}, "", 4, 62},
        TextReadCase{"NegativeCount", "ABC", {}, "", -1, 5},
        TextReadCase{"LongerThanTheReadBuffer", std::string(70000, 'F') + "Z",
                     {32767, 32767, 4466}, std::string(70000, 'F'), 2, 62}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelsTest, RewindingATextFileDeliversItsFirstCharacterAgain) {
  WriteHostFile("DATA.TXT", "12O3F");
  OpenForInput("DATA.TXT", 1);
  EXPECT_EQ(ReadChars(1, 3), "12O");
  SetFilePosition(1, 1);
  EXPECT_EQ(ReadChars(1, 1), "1");
  SetFilePosition(1, 4);
  EXPECT_EQ(ReadChars(1, 2), "3F");
}

TEST_F(ChannelsTest, TextEndTestSeesCtrlZAndTheEnd) {
  WriteHostFile("DATA.TXT", "A\x1A");
  OpenForInput("DATA.TXT", 1);
  EXPECT_FALSE(AtEnd(1));
  ReadChars(1, 1);
  EXPECT_TRUE(AtEnd(1));
}

// --- Text output: exactly the characters written, handed over at the stated points ---------

TEST_F(ChannelsTest, ConsecutiveWritesPutExactlyTheirCharacters) {
  OpenForOutput("OUT.TXT", 2);
  WriteFileText(2, "A");
  WriteFileText(2, "B");
  WriteFileLine(2, "C");
  WriteFileLine(2, "");
  CloseFile(2);
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "ABC\r\n\r\n") << "nothing else, no Ctrl-Z at the close";
}

TEST_F(ChannelsTest, ALongLineIsNeverBrokenAndReachesTheFileAcrossBufferFills) {
  std::string line = Pattern(300000);
  OpenForOutput("LONG.TXT", 2);
  WriteFileText(2, line);
  WriteFileText(2, "END");
  CloseFile(2);
  EXPECT_EQ(ReadHostFile("LONG.TXT"), line + "END");
}

TEST_F(ChannelsTest, FileLengthCountsPendingCharacters) {
  OpenForOutput("LEN.TXT", 1);
  WriteFileText(1, std::string(36, 'x'));
  EXPECT_EQ(FileLength(1), 36);
  WriteFileText(1, "y");
  EXPECT_EQ(FileLength(1), 37);
}

TEST_F(ChannelsTest, RewritingTheStartKeepsTheFileLength) {
  std::string hundred = Pattern(100);
  OpenForOutput("KX-DAT.DAT", 1);
  WriteFileText(1, hundred);
  SetFilePosition(1, 1);
  EXPECT_EQ(FileLength(1), 100);
  WriteFileText(1, "AB");
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), "AB" + hundred.substr(2));
}

TEST_F(ChannelsTest, AnOutputFileOpenedAndClosedEndsEmpty) {
  WriteHostFile("OLD.TXT", "previous content");
  OpenForOutput("OLD.TXT", 1);
  OpenForOutput("NEW.TXT", 2);
  CloseAllFiles();
  EXPECT_EQ(ReadHostFile("OLD.TXT"), "");
  EXPECT_TRUE(Exists("NEW.TXT"));
  EXPECT_EQ(ReadHostFile("NEW.TXT"), "");
}

// Texts of a buffer or more go to the file as they stand, between short ones that wait in the
// buffer: the file holds every character in the order written, and an existing file is still
// emptied first; the position counts them all.
TEST_F(ChannelsTest, LongTextsAmongShortOnesReachTheFileInTheirOrder) {
  WriteHostFile("CODES.TXT", std::string(400000, 'o'));
  OpenForOutput("CODES.TXT", 1);
  const std::string first = Pattern(64 * 1024);
  const std::string second = Pattern(200000);
  WriteFileText(1, first);
  WriteFileText(1, "Z");
  WriteFileText(1, second);
  WriteFileLine(1, std::string(70000, 'L'));
  EXPECT_EQ(FileLength(1), static_cast<int32_t>(first.size() + 1 + second.size() + 70002));
  WriteFileText(1, "ZZ");
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("CODES.TXT"), first + "Z" + second + std::string(70000, 'L') + "\r\nZZ");
}

TEST_F(ChannelsTest, AnExistingFileHoldsOnlyWhatWasWrittenAfterTheOpening) {
  WriteHostFile("OLD.TXT", std::string(500, 'o'));
  OpenForOutput("OLD.TXT", 1);
  EXPECT_EQ(FileLength(1), 0) << "the first hand-over empties the file";
  WriteFileText(1, "new");
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("OLD.TXT"), "new");
}

TEST_F(ChannelsTest, AFileNameGivenInLowerCaseIsCreatedInUpperCase) {
  OpenForOutput("kx_flag", 1);
  CloseFile(1);
  EXPECT_TRUE(Exists("KX_FLAG"));
  EXPECT_FALSE(Exists("kx_flag"));
}

// --- Room asked ahead: the host finds room once, nothing else changes ------------------------

// The disk room a host file takes, in bytes.
uintmax_t RoomOf(const char* path) {
  struct stat info{};
  if (stat(path, &info) != 0) return 0;
  return static_cast<uintmax_t>(info.st_blocks) * 512;
}

// Whether the file system of the current directory gives room ahead of the writing at all.
bool HostGivesRoomAhead() {
  const char* probe = "PROBE.TMP";
  const int descriptor = open(probe, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool given = descriptor >= 0 && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  if (descriptor >= 0) close(descriptor);
  unlink(probe);
  return given;
}

constexpr int64_t kRoomAsked = 1 << 20;

TEST_F(ChannelsTest, RoomAskedAheadIsTakenOnTheDiskWhileTheFileHoldsWhatWasWritten) {
  if (!HostGivesRoomAhead()) GTEST_SKIP() << "this file system gives no room ahead";
  OpenForOutput("KX-DAT.DAT", 1);
  ReserveFileRoom(1, kRoomAsked);
  WriteFileText(1, "       O");
  EXPECT_EQ(FileLength(1), 8);
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), "       O");
  EXPECT_GE(RoomOf("KX-DAT.DAT"), static_cast<uintmax_t>(kRoomAsked));
}

// An existing file is emptied first and its room asked for after that: a cut to length 0
// behind the asking would give the room back at once.
TEST_F(ChannelsTest, AnExistingFileIsEmptiedBeforeItsRoomIsAsked) {
  if (!HostGivesRoomAhead()) GTEST_SKIP() << "this file system gives no room ahead";
  WriteHostFile("KX-DAT.DAT", std::string(300000, 'o'));
  OpenForOutput("KX-DAT.DAT", 1);
  ReserveFileRoom(1, kRoomAsked);
  WriteFileText(1, Pattern(70000));
  WriteFileText(1, "Z");
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), Pattern(70000) + "Z");
  EXPECT_GE(RoomOf("KX-DAT.DAT"), static_cast<uintmax_t>(kRoomAsked));
}

// Limits the size of files this process writes, as a full disk would; put back at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedAction_);
    rlimit limit{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &savedAction_, nullptr);
  }

 private:
  rlimit saved_{};
  struct sigaction savedAction_{};
};

TEST_F(ChannelsTest, AFullDiskFailsWith61OnceAndTheChannelIsFreeAfterwards) {
  {
    FileSizeLimit limit(1000);
    OpenForOutput("KX-DAT.DAT", 1);
    WriteFileText(1, std::string(5000, 'x'));
    EXPECT_EQ(FailureOf([] { CloseFile(1); }), 61);
    EXPECT_EQ(FailureOf([] { CloseAllFiles(); }), 0) << "the end of the run closes cleanly";
  }
  EXPECT_EQ(FailureOf([] { ReadChars(1, 1); }), 52);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), std::string(1000, 'x'));
}

// Room asked beyond what the disk can take changes nothing: the write fails at the very
// character where the disk is full.
TEST_F(ChannelsTest, RoomAskedBeyondAFullDiskStillFailsAtTheVeryCharacter) {
  {
    FileSizeLimit limit(1000);
    OpenForOutput("KX-DAT.DAT", 1);
    ReserveFileRoom(1, kRoomAsked);
    WriteFileText(1, std::string(5000, 'x'));
    EXPECT_EQ(FailureOf([] { CloseFile(1); }), 61);
  }
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), std::string(1000, 'x'));
}

TEST_F(ChannelsTest, AFullDiskFailsWith61WhenTheBufferIsHandedOver) {
  FileSizeLimit limit(1000);
  OpenForOutput("KX-DAT.DAT", 1);
  WriteFileText(1, std::string(900, 'x'));
  EXPECT_EQ(FileLength(1), 900);
  WriteFileText(1, std::string(200, 'y'));
  EXPECT_EQ(FailureOf([] { FileLength(1); }), 61);
}

// --- Failure codes of the channel operations -----------------------------------------------

struct ChannelFailureCase {
  const char* name;
  std::function<void()> setUp;  // opens channel 3 (or not)
  std::function<void()> call;
  int code;
};

class ChannelFailureTest : public TempDirectoryTest,
                           public ::testing::WithParamInterface<ChannelFailureCase> {};

TEST_P(ChannelFailureTest, RaisesItsCode) {
  WriteHostFile("IN.TXT", "abc");
  GetParam().setUp();
  EXPECT_EQ(FailureOf(GetParam().call), GetParam().code);
}

void Nothing() {}
void InputOn3() { OpenForInput("IN.TXT", 3); }
void BinaryOn3() { OpenForBinaryRead("IN.TXT", 3); }
void OutputOn3() { OpenForOutput("OUT.TXT", 3); }

INSTANTIATE_TEST_SUITE_P(
    Operations, ChannelFailureTest,
    ::testing::Values(
        ChannelFailureCase{"ReadFreeChannel", Nothing, [] { ReadChars(3, 1); }, 52},
        ChannelFailureCase{"AtEndFreeChannel", Nothing, [] { AtEnd(3); }, 52},
        ChannelFailureCase{"LengthFreeChannel", Nothing, [] { FileLength(3); }, 52},
        ChannelFailureCase{"PositionFreeChannel", Nothing, [] { SetFilePosition(3, 1); }, 52},
        ChannelFailureCase{"WriteFreeChannel", Nothing, [] { WriteFileText(3, "x"); }, 52},
        ChannelFailureCase{"ChannelZero", Nothing, [] { OpenForInput("IN.TXT", 0); }, 52},
        ChannelFailureCase{"Channel256", Nothing, [] { OpenForInput("IN.TXT", 256); }, 52},
        ChannelFailureCase{"CloseFreeChannel", Nothing, [] { CloseFile(3); }, 0},
        ChannelFailureCase{"ReadOutputChannel", OutputOn3, [] { ReadChars(3, 1); }, 62},
        ChannelFailureCase{"AtEndOutputChannel", OutputOn3, [] { AtEnd(3); }, 54},
        ChannelFailureCase{"WriteInputChannel", InputOn3, [] { WriteFileText(3, "x"); }, 54},
        ChannelFailureCase{"WriteLineBinaryChannel", BinaryOn3, [] { WriteFileLine(3, "x"); }, 54},
        ChannelFailureCase{"BinaryNegativeCount", BinaryOn3, [] { ReadChars(3, -1); }, 5},
        ChannelFailureCase{"CountBeyondATextsLength", InputOn3, [] { ReadChars(3, 32768); }, 5},
        ChannelFailureCase{"PositionZero", InputOn3, [] { SetFilePosition(3, 0); }, 63},
        ChannelFailureCase{"PositionNegative", OutputOn3, [] { SetFilePosition(3, -7); }, 63},
        ChannelFailureCase{"ChannelInUse", InputOn3, [] { OpenForBinaryRead("IN.TXT", 3); }, 55}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
