// KX-DAT.DAT as something other than an ordinary file: a directory, or a symbolic link to a
// data file elsewhere, to a short or refused one, or to nothing. Reading follows the link;
// writing, deleting and the attribute change never reach through it. Whatever the answer, it
// is one clear line, the run ends normally, and nothing outside the current directory changes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "faults/fault_run.h"

namespace faults {
namespace {

struct KindCase {
  const char* name;
  std::function<void(Scene&, const std::vector<std::string>& objects)> arrange;
  std::string keys;    // a space starts the installation a missing data file leads to
  std::string answer;  // on row 23; empty: all four objects verified
};

void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.name; }
std::string PrintCase(const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; }

void LinkTo(Scene& scene, const std::string& target, const std::string& bytes) {
  if (!bytes.empty()) {
    WriteHostBytes(scene.Elsewhere() / target, bytes);
    fs::permissions(scene.Elsewhere() / target, fs::perms::owner_read | fs::perms::group_read);
  }
  fs::create_symlink(fs::path("..") / "elsewhere" / target, scene.RunFile(kDataFile));
}

// The boot sector image and its script are the program's own temporary files.
TreeSnapshot WithoutBootSectorFiles(TreeSnapshot tree) {
  tree.erase("BOOTSECT.DAT");
  tree.erase("BOOTSECT.SCR");
  return tree;
}

class DataFileKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(DataFileKind, AnswersWithOneLineAndChangesNothingOutside) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  GetParam().arrange(scene, objects);
  TreeSnapshot elsewhere = Snapshot(scene.Elsewhere());
  TreeSnapshot drive = Snapshot(scene.Drive());
  TreeSnapshot current = WithoutBootSectorFiles(Snapshot(scene.RunDirectory()));

  PipeResult run = RunWithPipes(scene.Options(), GetParam().keys);
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  EXPECT_TRUE(run.errors.empty()) << run.errors;
  if (GetParam().answer.empty()) {
    for (int row = 11; row <= 14; ++row) {
      EXPECT_NE(TranscriptRow(run.output, row).find(kVerified), std::string::npos) << run.output;
    }
  } else {
    // The attribute tool may report its refusal on row 23 first, pushing the line below it.
    std::string rows = TranscriptRow(run.output, 23) + "\n" + TranscriptRow(run.output, 24);
    EXPECT_NE(rows.find(GetParam().answer), std::string::npos) << run.output;
  }
  EXPECT_EQ(Snapshot(scene.Elsewhere()), elsewhere) << Names(Snapshot(scene.Elsewhere()));
  EXPECT_EQ(Snapshot(scene.Drive()), drive);
  EXPECT_EQ(WithoutBootSectorFiles(Snapshot(scene.RunDirectory())), current)
      << "the link or directory is neither replaced nor removed: "
      << Names(Snapshot(scene.RunDirectory()));
  EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataFileKind,
    ::testing::Values(
        KindCase{"Directory",
                 [](Scene& scene, const std::vector<std::string>&) {
                   fs::create_directory(scene.RunFile(kDataFile));
                   WriteHostBytes(scene.RunFile(kDataFile) / "NOTES.TXT", "kept");
                 },
                 " ", kAccessDenied},
        KindCase{"LinkToARecordedDataFile",
                 [](Scene& scene, const std::vector<std::string>& objects) {
                   LinkTo(scene, "GOOD.DAT", RecordedDataFile(objects));
                 },
                 "", ""},
        KindCase{"LinkToNothing",
                 [](Scene& scene, const std::vector<std::string>&) {
                   LinkTo(scene, "NONE.DAT", "");
                 },
                 " ", kAccessDenied},
        KindCase{"LinkToAShortFile",
                 [](Scene& scene, const std::vector<std::string>&) {
                   LinkTo(scene, "SHORT.DAT", "12345");
                 },
                 "", kAccessDenied},
        KindCase{"LinkToARefusedFile",
                 [](Scene& scene, const std::vector<std::string>& objects) {
                   std::string changed = RecordedDataFile(objects) + "0";
                   LinkTo(scene, "LONGER.DAT", changed);
                 },
                 "", kHeaderRefused}),
    PrintCase);

}  // namespace
}  // namespace faults
