// Opening files by DOS names on real host files: the failure codes of the three openings,
// case-insensitive lookup, the read-only attribute enforced even for root, links, and that a
// bad name never damages a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dos/channels.h"
#include "dos_fixture.h"

namespace {

using OpeningTest = TempDirectoryTest;

// Lets one table of cases drive the three opening functions: each case names its opening by value,
// and Open turns that value into the call.
enum class Opening { Input, BinaryRead, Output };

void Open(Opening opening, const std::string& path, int channel) {
  switch (opening) {
    case Opening::Input: return OpenForInput(path, channel);
    case Opening::BinaryRead: return OpenForBinaryRead(path, channel);
    case Opening::Output: return OpenForOutput(path, channel);
  }
}

// The directory every case starts from: FILE.TXT ("content"), the directory SUB holding
// INNER.TXT, the read-only READONLY.DAT, and LINK.TXT, a link to FILE.TXT.
void MakeTree() {
  // SUB has to exist before INNER.TXT can be written into it, and READONLY.DAT gets its content
  // before it is made read-only. The link's target is relative, so it resolves within the
  // directory that holds the link.
  std::filesystem::create_directory("SUB");
  TempDirectoryTest::WriteHostFile("FILE.TXT", "content");
  TempDirectoryTest::WriteHostFile("SUB/INNER.TXT", "inner");
  TempDirectoryTest::WriteHostFile("READONLY.DAT", "keep");
  TempDirectoryTest::MakeReadOnly("READONLY.DAT");
  std::filesystem::create_symlink("FILE.TXT", "LINK.TXT");
}

// The path is a std::string because one case builds its path at run time, and a plain pointer into
// that temporary would dangle. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct OpeningCase {
  const char* name;
  Opening opening;
  std::string path;
  int code;
};

// TempDirectoryTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class OpeningFailureTest : public TempDirectoryTest,
                           public ::testing::WithParamInterface<OpeningCase> {};

// The whole tree is compared after the failure, not just the file named, because a refused output
// opening could still have emptied a file or replaced the link. The same channel is then opened
// again: had the failure kept it occupied, that opening would fail with 55.
TEST_P(OpeningFailureTest, RaisesItsCodeAndLeavesEveryFileAsItWas) {
  MakeTree();
  const OpeningCase& c = GetParam();
  EXPECT_EQ(FailureOf([&] { Open(c.opening, c.path, 4); }), c.code);
  EXPECT_EQ(ReadHostFile("FILE.TXT"), "content");
  EXPECT_EQ(ReadHostFile("SUB/INNER.TXT"), "inner");
  EXPECT_EQ(ReadHostFile("READONLY.DAT"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.TXT"));
  // A failed opening leaves the channel free.
  OpenForInput("FILE.TXT", 4);
  CloseFile(4);
}

// Nine valid directory names and a file name: 89 characters, more than DOS takes.
std::string TooLongPath() {
  // Each part is a valid 8.3 name, so length alone is left to refuse. The directories do not exist
  // either, so the expected 64 rather than 76 shows that the name is judged before the disk is
  // searched.
  std::string path;
  for (int i = 0; i < 9; ++i) path += "ABCDEFGH\\";
  return path + "FILE.TXT";
}

// The cases fall into groups by code: 53 for an absent file in a directory that exists, 64 for a
// name that breaks the naming rules, 75 for something found that this opening may not use, and 76
// for a directory or drive that is not there. A bad name wins over an absent file: FILE.T.X does
// not exist, yet gives 64 and not 53.
INSTANTIATE_TEST_SUITE_P(
    Names, OpeningFailureTest,
    ::testing::Values(
        OpeningCase{"InputMissing", Opening::Input, "NOFILE.TXT", 53},
        OpeningCase{"InputStarWildcard", Opening::Input, "*.TXT", 64},
        OpeningCase{"BinaryQuestionWildcard", Opening::BinaryRead, "FILE.TX?", 64},
        OpeningCase{"OutputWildcard", Opening::Output, "F*.TXT", 64},
        OpeningCase{"OutputWildcardInDirectory", Opening::Output, "S?B\\INNER.TXT", 64},
        OpeningCase{"NameOverEightCharacters", Opening::Output, "ABCDEFGHI.TXT", 64},
        OpeningCase{"ExtensionOverThree", Opening::BinaryRead, "FILE.TEXT", 64},
        OpeningCase{"TwoDots", Opening::Input, "FILE.T.X", 64},
        OpeningCase{"RefusedCharacter", Opening::Output, "A+B.TXT", 64},
        OpeningCase{"EmptyName", Opening::Output, "", 64},
        OpeningCase{"TrailingSeparator", Opening::Output, "SUB\\", 64},
        OpeningCase{"ParentDirectory", Opening::Input, "SUB\\..\\FILE.TXT", 64},
        OpeningCase{"OverlongPath", Opening::Input, TooLongPath(), 64},
        OpeningCase{"ControlCharacter", Opening::Output, "A\nB.TXT", 64},
        OpeningCase{"InputDirectory", Opening::Input, "SUB", 75},
        OpeningCase{"BinaryDirectory", Opening::BinaryRead, "sub", 75},
        OpeningCase{"OutputDirectory", Opening::Output, "SUB", 75},
        OpeningCase{"OutputReadOnlyFile", Opening::Output, "READONLY.DAT", 75},
        OpeningCase{"OutputThroughLink", Opening::Output, "LINK.TXT", 75},
        OpeningCase{"InputMissingDirectory", Opening::Input, "NODIR\\FILE.TXT", 76},
        OpeningCase{"BinaryMissingDirectory", Opening::BinaryRead, "NODIR\\NEW.TXT", 76},
        OpeningCase{"OutputMissingDirectory", Opening::Output, "NODIR\\NEW.TXT", 76},
        OpeningCase{"FileUsedAsDirectory", Opening::Output, "FILE.TXT\\NEW.TXT", 76},
        OpeningCase{"OtherDrive", Opening::Input, "D:\\FILE.TXT", 76}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpeningTest, AChannelInUseCannotBeOpenedAgain) {
  MakeTree();
  OpenForInput("FILE.TXT", 1);
  // The name is valid and free, so the occupied channel is the sole reason to fail. The check must
  // come before the file is created, or NEW.TXT would be left behind.
  EXPECT_EQ(FailureOf([] { OpenForOutput("NEW.TXT", 1); }), 55);
  EXPECT_FALSE(Exists("NEW.TXT"));
  EXPECT_EQ(ReadChars(1, 7), "content") << "the open file is undisturbed";
}

TEST_F(OpeningTest, AFileOpenOnAnotherChannelCannotBeOpenedForOutputUnderAnyOfItsNames) {
  MakeTree();
  OpenForInput("FILE.TXT", 1);
  EXPECT_EQ(FailureOf([] { OpenForOutput("file.txt", 2); }), 55);
  // A hard link is a second name for the same file with nothing in its spelling to show it, so
  // comparing paths would miss it; the open file has to be recognised by its identity.
  std::filesystem::create_hard_link("FILE.TXT", "HARD.TXT");
  EXPECT_EQ(FailureOf([] { OpenForOutput("HARD.TXT", 2); }), 55);
  OpenForInput("LINK.TXT", 3);  // reading may share the file
  CloseAllFiles();
  EXPECT_EQ(ReadHostFile("FILE.TXT"), "content");
}

TEST_F(OpeningTest, ReadingFollowsALink) {
  MakeTree();
  OpenForInput("LINK.TXT", 1);
  EXPECT_EQ(ReadChars(1, 7), "content");
}

TEST_F(OpeningTest, AReadOnlyFileOpensForReading) {
  MakeTree();
  OpenForInput("READONLY.DAT", 1);
  EXPECT_EQ(ReadChars(1, 4), "keep");
  OpenForBinaryRead("READONLY.DAT", 2);
  // Channel 2 starts at the first byte although channel 1 has already read four, so the two
  // channels keep separate positions in the shared file.
  EXPECT_EQ(ReadChars(2, 1), "k");
}

TEST_F(OpeningTest, NamesAreFoundWithoutRegardToCaseAndAnExactMatchWins) {
  std::filesystem::create_directory("dos");
  WriteHostFile("dos/command.com", "lower");
  WriteHostFile("Mixed.Txt", "mixed");
  // Both spellings must exist side by side, which needs a host file system that distinguishes
  // case. Their contents differ, so the text read tells which file was chosen.
  WriteHostFile("mixed.txt", "exact");
  OpenForInput("DOS\\COMMAND.COM", 1);
  EXPECT_EQ(ReadChars(1, 5), "lower");
  // The output opening further down names this same file in another case, and would fail with 55
  // while channel 1 still held it.
  CloseFile(1);
  OpenForInput("mixed.txt", 2);
  EXPECT_EQ(ReadChars(2, 5), "exact");
  OpenForOutput("dos\\Command.Com", 3);
  WriteFileText(3, "new");
  CloseFile(3);
  EXPECT_EQ(ReadHostFile("dos/command.com"), "new") << "an existing file keeps its host name";
  EXPECT_FALSE(Exists("dos/COMMAND.COM"));
}

TEST_F(OpeningTest, ASymlinkAsOutputNameLeavesItsTargetUnchanged) {
  WriteHostFile("TARGET.DAT", "precious");
  std::filesystem::create_symlink("TARGET.DAT", "KX-DAT.DAT");
  EXPECT_EQ(FailureOf([] { OpenForOutput("KX-DAT.DAT", 1); }), 75);
  // The target does not exist, so following the link for output would create it. Reading through
  // such a link gives 75 too, not the 53 of a name that is absent.
  std::filesystem::create_symlink("MISSING.DAT", "DANGLING.DAT");
  EXPECT_EQ(FailureOf([] { OpenForOutput("DANGLING.DAT", 1); }), 75);
  EXPECT_EQ(FailureOf([] { OpenForBinaryRead("DANGLING.DAT", 1); }), 75);
  EXPECT_EQ(ReadHostFile("TARGET.DAT"), "precious");
  EXPECT_FALSE(Exists("MISSING.DAT")) << "no file is created through a link";
}

TEST_F(OpeningTest, AReadOnlyFileIsNeverEmptiedWhoeverRunsTheProgram) {
  WriteHostFile("KX-DAT.DAT", "recorded data");
  // Root may write to a file whatever its mode, so the refusal has to come from the mode bits and
  // not from the host's own permission check.
  chmod("KX-DAT.DAT", 0555);  // execute bits alone do not make it writable
  EXPECT_EQ(FailureOf([] { OpenForOutput("KX-DAT.DAT", 1); }), 75);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), "recorded data");
  // Mode 0464 gives write permission to the group alone; the owner has read only. Opening for
  // output and closing without writing then leaves the file empty.
  chmod("KX-DAT.DAT", 0464);  // any write bit makes it writable
  OpenForOutput("KX-DAT.DAT", 1);
  CloseFile(1);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), "");
}

// A plain blocking open of a FIFO for reading waits until a writer appears, and this one has none.
// The opening must therefore recognise the pipe without waiting, or the test would hang.
TEST_F(OpeningTest, ADeviceOrPipeIsNoFile) {
  ASSERT_EQ(mkfifo("PIPE.DAT", 0666), 0);
  EXPECT_EQ(FailureOf([] { OpenForInput("PIPE.DAT", 1); }), 75);
  EXPECT_EQ(FailureOf([] { OpenForOutput("PIPE.DAT", 1); }), 75);
}

}  // namespace
