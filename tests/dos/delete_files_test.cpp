// DeleteFiles on real host files: 8.3 wildcard matching of ordinary files only, in directory
// order, and the failures that stop it (53 no match, 55 an open file, 75 a read-only file or
// a link) with every file deleted before the failing match staying deleted.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/channels.h"
#include "dos_fixture.h"

namespace {

using DeleteFilesTest = TempDirectoryTest;

// Returns the names as readdir gives them, unsorted and in an order the host file system picks, so
// a test has to ask for it and cannot assume it. Only the two dot entries are dropped; a
// subdirectory would be listed too.
std::vector<std::string> DirectoryOrder() {
  std::vector<std::string> names;
  DIR* directory = opendir(".");
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

struct DeleteCase {
  const char* name;
  std::string pattern;
  std::vector<std::string> deleted;
  // The kept list is a sample. A fixture file that appears in neither list is not checked for that
  // pattern.
  std::vector<std::string> kept;
};

class DeletePatternTest : public TempDirectoryTest,
                          public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletePatternTest, DeletesExactlyTheMatchingOrdinaryFiles) {
  for (const char* name : {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX-DAT.DAT", "KX-SHW.EXE",
                           "KX-ABCD.EXE", "NOEXT", "kx-a.b"}) {
    WriteHostFile(name, "x");
  }
  std::filesystem::create_directory("KX-DIR.DAT");
  const DeleteCase& c = GetParam();
  DeleteFiles(c.pattern);
  for (const std::string& name : c.deleted) EXPECT_FALSE(Exists(name)) << name;
  for (const std::string& name : c.kept) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory("KX-DIR.DAT")) << "directories are never matched";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DeletePatternTest,
    ::testing::Values(
        DeleteCase{"PlainName", "BOOTSECT.DAT", {"BOOTSECT.DAT"}, {"BOOTSECT.SCR", "KX-DAT.DAT"}},
        DeleteCase{"LowerCasePattern", "bootsect.scr", {"BOOTSECT.SCR"}, {"BOOTSECT.DAT"}},
        DeleteCase{"LowerCaseHostName", "KX-A.B", {"kx-a.b"}, {"KX-DAT.DAT"}},
        DeleteCase{"QuestionMarksMatchPadding", "KX-???.*", {"KX-DAT.DAT", "KX-SHW.EXE", "kx-a.b"},
                   {"KX-ABCD.EXE", "BOOTSECT.DAT"}},
        DeleteCase{"StarExtension", "BOOTSECT.*", {"BOOTSECT.DAT", "BOOTSECT.SCR"}, {"KX-DAT.DAT"}},
        DeleteCase{"StarFillsOnlyItsPart", "*", {"NOEXT"}, {"KX-DAT.DAT", "BOOTSECT.DAT"}},
        DeleteCase{"Everything", "*.*",
                   {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX-DAT.DAT", "KX-SHW.EXE", "KX-ABCD.EXE",
                    "NOEXT", "kx-a.b"},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteFilesTest, NoMatchFailsWith53) {
  WriteHostFile("OTHER.DAT", "x");
  // The pattern names this directory exactly, yet the result is still 53, just as if nothing were
  // there.
  std::filesystem::create_directory("BOOTSECT.DAT");
  EXPECT_EQ(FailureOf([] { DeleteFiles("BOOTSECT.DAT"); }), 53);
  EXPECT_EQ(FailureOf([] { DeleteFiles("*.TMP"); }), 53);
  // A missing directory gives 76 and a wildcard in the directory part gives 64; both differ from
  // the 53 of a directory that was searched without a match.
  EXPECT_EQ(FailureOf([] { DeleteFiles("NODIR\\*.*"); }), 76);
  EXPECT_EQ(FailureOf([] { DeleteFiles("S*B\\X.DAT"); }), 64);
  EXPECT_TRUE(Exists("OTHER.DAT"));
}

TEST_F(DeleteFilesTest, AReadOnlyFileFailsWith75AndStaysEvenForRoot) {
  WriteHostFile("KX-DAT.DAT", "data");
  // On a POSIX host, unlinking is governed by the directory's permissions and not the file's, so
  // mode 0444 would not stop the deletion by itself. The refusal has to come from the file layer.
  MakeReadOnly("KX-DAT.DAT");
  EXPECT_EQ(FailureOf([] { DeleteFiles("KX-DAT.DAT"); }), 75);
  EXPECT_EQ(ReadHostFile("KX-DAT.DAT"), "data");
}

TEST_F(DeleteFilesTest, AnOpenFileFailsWith55AndStays) {
  WriteHostFile("BOOTSECT.DAT", "sector");
  // Opened in lower case and deleted in upper case, so the open-file check has to recognise the
  // file despite the spelling.
  OpenForBinaryRead("bootsect.dat", 10);
  EXPECT_EQ(FailureOf([] { DeleteFiles("BOOTSECT.DAT"); }), 55);
  EXPECT_TRUE(Exists("BOOTSECT.DAT"));
  // Once the channel is closed the same call succeeds, which shows that the open channel alone
  // caused the 55.
  CloseFile(10);
  DeleteFiles("BOOTSECT.DAT");
  EXPECT_FALSE(Exists("BOOTSECT.DAT"));
}

TEST_F(DeleteFilesTest, ALinkIsNeverDeletedNorItsTarget) {
  WriteHostFile("TARGET.DAT", "precious");
  // The target is a writable ordinary file, so the 75 comes from the link itself and not from a
  // read-only mode.
  std::filesystem::create_symlink("TARGET.DAT", "BOOTSECT.DAT");
  EXPECT_EQ(FailureOf([] { DeleteFiles("BOOTSECT.DAT"); }), 75);
  EXPECT_TRUE(std::filesystem::is_symlink("BOOTSECT.DAT"));
  EXPECT_EQ(ReadHostFile("TARGET.DAT"), "precious");
}

TEST_F(DeleteFilesTest, FilesBeforeAFailingMatchStayDeletedAndLaterOnesStay) {
  for (const char* name : {"A.TMP", "B.TMP", "C.TMP", "D.TMP", "E.TMP"}) WriteHostFile(name, "x");
  std::vector<std::string> order = DirectoryOrder();
  // Guards the fixed indexes below and confirms that the directory holds nothing but the five
  // files.
  ASSERT_EQ(order.size(), 5u);
  // The third of five leaves two files before the failure and two after it, so both halves of the
  // rule are checked whatever order the host gives.
  const std::string& failing = order[2];
  MakeReadOnly(failing);
  EXPECT_EQ(FailureOf([] { DeleteFiles("*.TMP"); }), 75);
  EXPECT_FALSE(Exists(order[0]));
  EXPECT_FALSE(Exists(order[1]));
  EXPECT_TRUE(Exists(failing));
  EXPECT_TRUE(Exists(order[3]));
  EXPECT_TRUE(Exists(order[4]));
}

}  // namespace
