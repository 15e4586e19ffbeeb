// A report that cannot be written where KX_REPORT says: into a directory the user may not
// write, onto a planted link, onto a directory, below a directory that is missing, over a
// read-only file or over the program's own files. The run's
// result is unchanged, nothing outside is written or followed, and standard error says so in
// one line. Where it can be written, an earlier report is replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "faults/fault_run.h"
#include "report/report.h"

namespace faults {
namespace {

enum class Place { ReadOnlyDirectory, LinkToFile, DanglingLink, Directory, DirectoryWithSlash,
                   MissingDirectory, ReadOnlyFile, DataFile, WritableDataFile, Program };

struct ReportPlaceCase {
  const char* name;
  Place place;
};
void PrintTo(const ReportPlaceCase& c, std::ostream* out) { *out << c.name; }

// Sets up the place below the scene's `elsewhere` and gives the name KX_REPORT is to hold.
std::string Arrange(Place place, Scene& scene) {
  const fs::path elsewhere = scene.Elsewhere();
  WriteHostBytes(elsewhere / "precious", "precious");
  fs::create_directory(elsewhere / "dir");
  switch (place) {
    case Place::ReadOnlyDirectory:
      return (elsewhere / "dir" / "report.json").string();
    case Place::LinkToFile:
      fs::create_symlink(elsewhere / "precious", elsewhere / "report.json");
      return (elsewhere / "report.json").string();
    case Place::DanglingLink:
      fs::create_symlink(elsewhere / "not-yet", elsewhere / "report.json");
      return (elsewhere / "report.json").string();
    case Place::Directory:
      return (elsewhere / "dir").string();
    case Place::DirectoryWithSlash:
      return (elsewhere / "dir").string() + "/";
    case Place::MissingDirectory:
      return (elsewhere / "missing" / "report.json").string();
    case Place::ReadOnlyFile:
      fs::permissions(elsewhere / "precious", fs::perms::owner_read | fs::perms::others_read);
      return (elsewhere / "precious").string();
    case Place::DataFile:
      return kDataFile;  // read-only, as the installation leaves it
    case Place::WritableDataFile:
      fs::permissions(scene.RunFile(kDataFile), fs::perms::owner_write, fs::perm_options::add);
      return scene.RunFile(kDataFile).string();
    case Place::Program:
      return kProgramFile;
  }
  return "";
}

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ReportPlace : public ::testing::TestWithParam<ReportPlaceCase> {};

TEST_P(ReportPlace, RunEndsAsAlwaysWithOneLineOnStandardError) {
  const Place place = GetParam().place;
  Scene scene;
  scene.Record(scene.MakeImage(DosFiles()));
  const std::string reportName = Arrange(place, scene);
  std::string program;
  if (place == Place::ReadOnlyDirectory) {
    // The ordinary user may read the directory, but not write it.
    scene.HandToOrdinaryUser();
    program = scene.AsOrdinaryUser();
  }
  const TreeSnapshot elsewhere = Snapshot(scene.Elsewhere());
  const TreeSnapshot current = Snapshot(scene.RunDirectory());

  ProgramOptions options = scene.Options(program);
  options.environment.push_back({"KX_REPORT", reportName});
  options.environment.push_back({"KX_RESULT_CODES", "1"});
  PipeResult run = RunWithPipes(options, "");

  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0) << run.errors;
  EXPECT_EQ(TranscriptRow(run.output, 23), "") << run.output;
  EXPECT_NE(TranscriptRow(run.output, 14).find(kVerified), std::string::npos) << run.output;
  EXPECT_EQ(LineCount(run.errors), 1) << run.errors;
  EXPECT_NE(run.errors.find("report"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(reportName), std::string::npos) << run.errors;
  EXPECT_EQ(Snapshot(scene.Elsewhere()), elsewhere) << Names(Snapshot(scene.Elsewhere()));
  EXPECT_EQ(Snapshot(scene.RunDirectory()), current) << Names(Snapshot(scene.RunDirectory()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportPlace,
    ::testing::Values(ReportPlaceCase{"ReadOnlyDirectory", Place::ReadOnlyDirectory},
                      ReportPlaceCase{"PlantedLinkToAFile", Place::LinkToFile},
                      ReportPlaceCase{"PlantedDanglingLink", Place::DanglingLink},
                      ReportPlaceCase{"NamesADirectory", Place::Directory},
                      ReportPlaceCase{"NamesADirectoryWithSlash", Place::DirectoryWithSlash},
                      ReportPlaceCase{"BelowAMissingDirectory", Place::MissingDirectory},
                      ReportPlaceCase{"ReadOnlyFile", Place::ReadOnlyFile},
                      ReportPlaceCase{"TheDataFile", Place::DataFile},
                      ReportPlaceCase{"TheDataFileMadeWritable", Place::WritableDataFile},
                      ReportPlaceCase{"TheProgram", Place::Program}),
    [](const ::testing::TestParamInfo<ReportPlaceCase>& info) {
      return std::string(info.param.name);
    });

// An earlier report is replaced by the new one whole; nothing else is left in its directory,
// and the new file has the permissions the user's umask gives.
TEST(ReportFile, ReplacesAnEarlierReportWhole) {
  Scene scene;
  scene.Record(scene.MakeImage(DosFiles()));
  const fs::path reportPath = scene.Elsewhere() / "report.json";
  WriteHostBytes(reportPath, std::string(100000, 'x'));
  const mode_t mask = umask(022);
  ProgramOptions options = scene.Options();
  options.environment.push_back({"KX_REPORT", reportPath.string()});
  PipeResult run = RunWithPipes(options, "");
  umask(mask);

  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.errors, "");
  const RunReport report = ParseReport(FileBytes(reportPath));
  EXPECT_EQ(report.result, RunResult::Verified);
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_FALSE(report.digests) << "the recorded notice is another copy's";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scene.Elsewhere())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"report.json"});
  struct stat info {};
  ASSERT_EQ(stat(reportPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace faults
