// The run's result for machines, from the real program: for every outcome of an object and
// every way a run can end, the exit code under KX_RESULT_CODES=1 and the report of KX_REPORT,
// read back and held against the screen of the same run. Without the two variables the exit
// code stays 0 after an alarm and no report appears.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/site.h"
#include "report/report.h"
#include "report/version.h"

namespace e2e {
namespace {

constexpr const char* kBoot = "BOOT SECTOR";
constexpr const char* kIoSys = "C:\\IO.SYS";
constexpr const char* kMsdosSys = "C:\\MSDOS.SYS";
constexpr const char* kIbmBio = "C:\\IBMBIO.COM";
constexpr const char* kIbmDos = "C:\\IBMDOS.COM";
constexpr const char* kCommand = "C:\\COMMAND.COM";

// The offsets where the cases change their objects: inside each object, each a byte whose
// code and whose inverse's code are two characters long (so that the change is met there).
constexpr size_t kBootChange = 0x60;
constexpr size_t kFileChange = 1000;
// Where the digest case puts two bytes whose codes read the same either way: 01 23 and 12 03
// are both "123".
constexpr size_t kSwapAt = 700;

// What the report must say of one object.
struct Expected {
  ObjectOutcome outcome;
  const char* name;                          // null: never read
  std::optional<uint64_t> firstDifference;   // as an offset in the object
  std::optional<uint64_t> bytesCompared;     // when the case knows it exactly
};

Expected Verified(const char* name) { return {ObjectOutcome::Verified, name, {}, {}}; }
Expected NotRead() { return {ObjectOutcome::NotReached, nullptr, {}, 0}; }

// How the run is driven: keys typed ahead through a pipe, or in a terminal, a signal at the
// installation's prompt, or a signal while COMMAND.COM is being verified.
enum class Drive { Pipe, SignalAtPrompt, SignalInPass };

struct Scenario;
using Prepare = std::function<void(Site&, Scenario&)>;

struct Scenario {
  // What a case may change besides drive C: and the run directory.
  ProgramOptions options;
  std::vector<std::string> objects;  // the objects as drive C: holds them for the run
};

struct ReportCase {
  const char* name;
  SiteSetup setup;
  Prepare prepare;
  std::string keys;  // through the pipe
  Drive drive;
  int exitCode;  // under KX_RESULT_CODES=1; for a signal, 128 + its number
  RunResult result;
  std::optional<std::string> message;
  std::vector<Expected> objects;  // rows 11 to 14
  bool digests;
};
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// The objects as drive C: holds them, a missing one empty.
std::vector<std::string> ObjectsOf(Site& site, const SiteSetup& setup) {
  const bool ibm = setup.names == SystemFileNames::IbmBio;
  std::vector<std::string> objects{site.Drive().BootSector()};
  for (const char* name : {ibm ? "IBMBIO.COM" : "IO.SYS", ibm ? "IBMDOS.COM" : "MSDOS.SYS",
                           "COMMAND.COM"}) {
    try {
      objects.push_back(site.Drive().Read(name));
    } catch (const std::exception&) {  // mtools finds no such file
      objects.push_back("");
    }
  }
  return objects;
}

void InstallFirst(Site& site, Scenario&) { site.Install(); }

void ChangeBootSector(Site& site, Scenario&) {
  site.Install();
  site.Drive().ChangeBootSectorByte(PlainByteAt(site.Drive().BootSector(), kBootChange));
}

Prepare ChangeFile(const std::string& name) {
  return [name](Site& site, Scenario&) {
    site.Install();
    site.Drive().ChangeFileByte(name, PlainByteAt(site.Drive().Read(name), kFileChange));
  };
}

Prepare ReplaceFile(const std::string& name, std::function<std::string(std::string)> change) {
  return [name, change](Site& site, Scenario&) {
    site.Install();
    site.Drive().Replace(name, change(site.Drive().Read(name)));
  };
}

// 01 23 recorded, 12 03 on the drive: the same codes, other bytes.
void SwapSameCodes(Site& site, Scenario&) {
  std::string bytes = site.Drive().Read("IO.SYS");
  bytes.replace(kSwapAt, 2, "\x01\x23");
  site.Drive().Replace("IO.SYS", bytes);
  site.Install();
  bytes.replace(kSwapAt, 2, "\x12\x03");
  site.Drive().Replace("IO.SYS", bytes);
}

void DamageProgram(Site& site, Scenario&) {
  WriteHostBytes(site.File("KX-SHW.EXE"), ChangeCompilerNote(site.Read("KX-SHW.EXE")));
}

// Started by its path from a directory that does not hold it.
void StartElsewhere(Site& site, Scenario& scenario) {
  scenario.options.workingDirectory = site.Root().string();
}

void PutDataFile(Site& site, const std::string& bytes) {
  WriteHostBytes(site.File("KX-DAT.DAT"), bytes);
}

// A boot sector image that cannot be removed: the capture cannot write the one to be read.
void BlockBootSectorImage(Site& site, Scenario&) {
  site.Install();
  fs::create_directory(site.File("BOOTSECT.DAT"));
  WriteHostBytes(site.File("BOOTSECT.DAT") / "KEEP", "kept");
}

Prepare RemoveFile(const std::string& name) {
  return [name](Site& site, Scenario&) {
    site.Install();
    site.Drive().Remove(name);
  };
}

// The image cut short inside COMMAND.COM: its reading fails as a damaged disk's does.
void CutImageInCommand(Site& site, Scenario&) {
  site.Install();
  fs::resize_file(site.Drive().Path(), site.Drive().OffsetOf("COMMAND.COM", 0) + 512);
}

std::string Appended(std::string bytes) { return bytes + "GROWN"; }
std::string Shortened(std::string bytes) { return bytes.substr(0, bytes.size() - 100); }

constexpr SiteSetup kUsual{};
constexpr SiteSetup kIbmNames{SystemFileNames::IbmBio, 47845, {}};
// A COMMAND.COM whose codes make the data file longer than its header can say.
constexpr SiteSetup kTooLarge{SystemFileNames::IoSys, 9 * 1024 * 1024, {}};

const std::vector<Expected> kAllVerified = {Verified(kBoot), Verified(kIoSys),
                                            Verified(kMsdosSys), Verified(kCommand)};
const std::vector<Expected> kNoneRead = {NotRead(), NotRead(), NotRead(), NotRead()};

std::string MessageOf(const char* text) { return text; }
const std::string kUnexpected57 = "Unexpected error ( 57 )! Program aborted! See Users Manual!";

const ReportCase kCases[] = {
    {"Installed", kUsual, nullptr, " ", Drive::Pipe, 0, RunResult::Installed, {}, kAllVerified,
     true},
    {"Verified", kUsual, InstallFirst, "", Drive::Pipe, 0, RunResult::Verified, {}, kAllVerified,
     true},
    {"OtherNamesVerified", kIbmNames, InstallFirst, "", Drive::Pipe, 0, RunResult::Verified, {},
     {Verified(kBoot), Verified(kIbmBio), Verified(kIbmDos), Verified(kCommand)}, true},
    {"BootSectorChanged", kUsual, ChangeBootSector, "", Drive::Pipe, 1, RunResult::Changed, {},
     {{ObjectOutcome::Changed, kBoot, {}, {}}, Verified(kIoSys), Verified(kMsdosSys),
      Verified(kCommand)},
     true},
    {"FirstSystemFileChanged", kUsual, ChangeFile("IO.SYS"), "", Drive::Pipe, 1,
     RunResult::Changed, {},
     {Verified(kBoot), {ObjectOutcome::Changed, kIoSys, {}, {}}, Verified(kMsdosSys),
      Verified(kCommand)},
     true},
    {"SecondSystemFileChanged", kUsual, ChangeFile("MSDOS.SYS"), "", Drive::Pipe, 1,
     RunResult::Changed, {},
     {Verified(kBoot), Verified(kIoSys), {ObjectOutcome::Changed, kMsdosSys, {}, {}},
      Verified(kCommand)},
     true},
    {"CommandInterpreterChanged", kUsual, ChangeFile("COMMAND.COM"), "", Drive::Pipe, 1,
     RunResult::Changed, {},
     {Verified(kBoot), Verified(kIoSys), Verified(kMsdosSys),
      {ObjectOutcome::Changed, kCommand, {}, {}}},
     true},
    {"LongerThanRecorded", kUsual, ReplaceFile("IO.SYS", Appended), "", Drive::Pipe, 1,
     RunResult::Changed, {},
     {Verified(kBoot), {ObjectOutcome::LongerThanRecorded, kIoSys, {}, {}}, Verified(kMsdosSys),
      Verified(kCommand)},
     true},
    {"ShorterThanRecorded", kUsual, ReplaceFile("MSDOS.SYS", Shortened), "", Drive::Pipe, 1,
     RunResult::Changed, {},
     {Verified(kBoot), Verified(kIoSys), {ObjectOutcome::Changed, kMsdosSys, {}, {}},
      Verified(kCommand)},
     true},
    {"DigestDiffers", kUsual, SwapSameCodes, "", Drive::Pipe, 1, RunResult::Changed, {},
     {Verified(kBoot), {ObjectOutcome::DigestDiffers, kIoSys, {}, {}}, Verified(kMsdosSys),
      Verified(kCommand)},
     true},
    {"SelfVerifyFailure", kUsual, DamageProgram, "", Drive::Pipe, 2, RunResult::NotChecked,
     MessageOf("KESTAVORNILEX self-verify failure! Program aborted! See Users Manual!"),
     kNoneRead, false},
    {"NotInCurrentDirectory", kUsual, StartElsewhere, "", Drive::Pipe, 2, RunResult::NotChecked,
     MessageOf("KESTAVORNILEX is not in the current directory! Program aborted!"), kNoneRead,
     false},
    {"DataFileInvalid", kUsual, [](Site& site, Scenario&) { PutDataFile(site, "SHORT"); }, "",
     Drive::Pipe, 2, RunResult::NotChecked,
     MessageOf("Data file invalid! Program aborted! See Users Manual!"), kNoneRead, false},
    {"DataFileHeaderInvalid", kUsual,
     [](Site& site, Scenario&) { PutDataFile(site, std::string(60, 'X')); }, "", Drive::Pipe, 2,
     RunResult::NotChecked,
     MessageOf("Data file invalid or from version 1.0! Program aborted! See Users Manual!"),
     kNoneRead, false},
    {"RequiredDosFileNotFound", kUsual, BlockBootSectorImage, "", Drive::Pipe, 2,
     RunResult::NotChecked,
     MessageOf("Required DOS file not found! Program aborted! See Users Manual!"), kNoneRead,
     true},
    {"SystemFilesNotFound", kUsual, RemoveFile("IO.SYS"), "", Drive::Pipe, 2,
     RunResult::NotChecked,
     MessageOf("System file(s) not found! Program aborted! See Users Manual!"),
     {Verified(kBoot), NotRead(), NotRead(), NotRead()}, true},
    {"CommandComNotFound", kUsual, RemoveFile("COMMAND.COM"), "", Drive::Pipe, 2,
     RunResult::NotChecked, MessageOf("COMMAND.COM not found in root directory! Program aborted!"),
     {Verified(kBoot), Verified(kIoSys), Verified(kMsdosSys), NotRead()}, true},
    {"UnexpectedError", kUsual, CutImageInCommand, "", Drive::Pipe, 2, RunResult::NotChecked,
     kUnexpected57,
     {Verified(kBoot), Verified(kIoSys), Verified(kMsdosSys),
      {ObjectOutcome::NotReached, kCommand, {}, {}}},
     true},
    // A difference decides the result even when a message ends the run later.
    {"ChangedThenCommandComNotFound", kUsual,
     [](Site& site, Scenario& scenario) {
       ChangeFile("IO.SYS")(site, scenario);
       site.Drive().Remove("COMMAND.COM");
     },
     "", Drive::Pipe, 1, RunResult::Changed,
     MessageOf("COMMAND.COM not found in root directory! Program aborted!"),
     {Verified(kBoot), {ObjectOutcome::Changed, kIoSys, {}, {}}, Verified(kMsdosSys), NotRead()},
     true},
    // Escape typed ahead is taken at the pass's first poll, the boot sector's first byte.
    {"AbortedByUser", kUsual, InstallFirst, "\x1b", Drive::Pipe, 2, RunResult::NotChecked,
     MessageOf("Program aborted by user!"),
     {{ObjectOutcome::NotReached, kBoot, {}, 1}, NotRead(), NotRead(), NotRead()}, true},
    {"InstallationAbortedAtPrompt", kUsual, nullptr, "\x1b", Drive::Pipe, 2,
     RunResult::NotChecked, MessageOf("Automatic installation aborted by user!"), kNoneRead,
     false},
    {"InstallationAbortedWhileRecording", kUsual, nullptr, " \x1b", Drive::Pipe, 2,
     RunResult::NotChecked, MessageOf("Automatic installation aborted by user!"),
     {{ObjectOutcome::NotReached, kBoot, {}, 0}, NotRead(), NotRead(), NotRead()}, false},
    {"ObjectsTooLarge", kTooLarge, nullptr, " ", Drive::Pipe, 2, RunResult::NotChecked,
     MessageOf("Objects too large for the data file! Program aborted! See Users Manual!"),
     kNoneRead, false},
    {"SignalAtPrompt", kUsual, nullptr, "", Drive::SignalAtPrompt, 128 + SIGTERM,
     RunResult::NotChecked, {}, kNoneRead, false},
    {"SignalDuringPass", kUsual, InstallFirst, "", Drive::SignalInPass, 128 + SIGTERM,
     RunResult::NotChecked, {},
     {Verified(kBoot), Verified(kIoSys), Verified(kMsdosSys),
      {ObjectOutcome::NotReached, kCommand, {}, {}}},
     true},
    // A run that a signal ends is not checked, whatever it found before.
    {"SignalDuringPassAfterAChange", kUsual, ChangeFile("IO.SYS"), "", Drive::SignalInPass,
     128 + SIGTERM, RunResult::NotChecked, {},
     {Verified(kBoot), {ObjectOutcome::Changed, kIoSys, {}, {}}, Verified(kMsdosSys),
      {ObjectOutcome::NotReached, kCommand, {}, {}}},
     true},
};

// The first change each case makes, as the offset that the report must give.
std::optional<uint64_t> ChangedAt(const ReportCase& c, size_t row, const Scenario& scenario,
                                  const std::string& recorded) {
  const ObjectOutcome outcome = c.objects[row].outcome;
  if (outcome != ObjectOutcome::Changed && outcome != ObjectOutcome::LongerThanRecorded) {
    return std::nullopt;
  }
  const std::string& now = scenario.objects[row];
  if (now.size() != recorded.size()) return std::min(now.size(), recorded.size());
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] != recorded[i]) return i;
  }
  return std::nullopt;
}

// The screen rows of a run, from 1, as text.
using Rows = std::vector<std::string>;

// The transcript holds rows 1 to 24, one a line, without the empty rows at its end.
Rows RowsOfTranscript(const std::string& transcript) {
  Rows rows{""};
  std::istringstream lines(transcript);
  for (std::string line; rows.size() <= 24 && std::getline(lines, line);) rows.push_back(line);
  rows.resize(25);
  return rows;
}

Rows RowsOfTerminal(const VtermScreen& screen) {
  Rows rows{""};
  for (int row = 1; row <= 24; ++row) rows.push_back(screen.RowText(row));
  return rows;
}

// The three fields of a status row: OPERATION, DATA, STATUS, split at the two bars.
std::vector<std::string> FieldsOf(const std::string& row) {
  const std::string bar = "\u2502";
  std::vector<std::string> fields;
  size_t start = row.find("\u258C");
  if (start == std::string::npos) return fields;
  start += std::string("\u258C").size();
  for (size_t at; (at = row.find(bar, start)) != std::string::npos; start = at + bar.size()) {
    fields.push_back(row.substr(start, at - start));
  }
  fields.push_back(row.substr(start, row.find("\u2590", start) - start));
  return fields;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The STATUS text that the outcome leaves in its row.
std::string StatusTextOf(ObjectOutcome outcome) {
  switch (outcome) {
    case ObjectOutcome::Verified: return "Verified successfully!";
    case ObjectOutcome::Changed:
    case ObjectOutcome::DigestDiffers: return kCorruptedHere;
    case ObjectOutcome::LongerThanRecorded: return kCorruptedBeyond;
    case ObjectOutcome::Recorded: return "Encoded data written!";
    case ObjectOutcome::NotReached: return "";
  }
  return "";
}

// The object's row on the screen says what its report says: the name in the OPERATION field,
// the outcome in the STATUS field, and at a byte that differs, that byte's code in DATA. A row
// without its frame belongs to a run that ended before the status screen.
void ExpectRowAgrees(const Rows& rows, const ObjectReport& object, const std::string& bytes) {
  SCOPED_TRACE("row " + std::to_string(object.row) + ": " + rows[object.row]);
  const std::vector<std::string> fields = FieldsOf(rows[object.row]);
  if (fields.empty()) {  // no status screen: the run ended before it
    EXPECT_EQ(object.name, std::nullopt);
    EXPECT_EQ(object.outcome, ObjectOutcome::NotReached);
    return;
  }
  ASSERT_EQ(fields.size(), 3u);
  const std::string operation = Trimmed(fields[0]);
  const std::string status = Trimmed(fields[2]);
  if (object.name) {
    EXPECT_TRUE(operation == "Read & verify " + *object.name ||
                operation == "Read & encode " + *object.name)
        << operation;
  } else {
    EXPECT_EQ(operation, "");
  }
  if (object.outcome == ObjectOutcome::NotReached) {
    EXPECT_TRUE(status.empty() || status == "Reading & verifying..." ||
                status == "Writing to data file..")
        << status;
  } else {
    EXPECT_EQ(status, StatusTextOf(object.outcome));
  }
  // The record's end is met before the byte's codes are shown: only a byte that differs shows.
  if (object.outcome == ObjectOutcome::Changed && object.firstDifference &&
      *object.firstDifference < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[*object.firstDifference]);
    EXPECT_EQ(Trimmed(fields[1]).substr(0, kxcodes::PrintfHex(byte).size()),
              kxcodes::PrintfHex(byte));
  }
}

struct Outcome {
  ExitStatus status;
  Rows rows;
  std::string errors;
};

void AddResultVariables(ProgramOptions& options, const fs::path& report) {
  options.environment.push_back({"KX_RESULT_CODES", "1"});
  options.environment.push_back({"KX_REPORT", report.string()});
}

Outcome RunPiped(const ProgramOptions& options, const std::string& keys) {
  PipeResult run = RunWithPipes(options, keys, std::chrono::minutes(4));
  return {run.status, RowsOfTranscript(run.output), run.errors};
}

Outcome RunSignalledAtPrompt(const ProgramOptions& options) {
  PtyRun run(options);
  EXPECT_TRUE(run.WaitForText("Press SPACE BAR")) << run.Screen().Dump();
  run.Signal(SIGTERM);
  ExitStatus status = run.WaitForExit();
  return {status, RowsOfTerminal(run.Screen()), ""};
}

Outcome RunSignalledInPass(const Site& site, ProgramOptions options) {
  std::unique_ptr<ReadGate> gate = site.GateAt("COMMAND.COM", kHeldCommandByte);
  gate->AddTo(options);
  PtyRun run(options);
  EXPECT_TRUE(gate->WaitUntilHeld(run)) << gate->LastWord() << "\n" << run.Screen().Dump();
  run.Signal(SIGTERM);
  EXPECT_TRUE(gate->WaitUntilSignalTaken(run)) << gate->LastWord();
  gate->GoOn();
  ExitStatus status = run.WaitForExit();
  return {status, RowsOfTerminal(run.Screen()), ""};
}

class WholeRunReport : public testing::TestWithParam<ReportCase> {};

TEST_P(WholeRunReport, ExitCodeAndReportSayWhatTheScreenShows) {
  const ReportCase& c = GetParam();
  Site site(c.setup);
  const std::vector<std::string> recorded = ObjectsOf(site, c.setup);
  Scenario scenario{site.Options(), {}};
  if (c.prepare) c.prepare(site, scenario);
  scenario.objects = ObjectsOf(site, c.setup);
  const fs::path reportPath = site.Root() / "report.json";
  AddResultVariables(scenario.options, reportPath);

  Outcome run;
  switch (c.drive) {
    case Drive::Pipe: run = RunPiped(scenario.options, c.keys); break;
    case Drive::SignalAtPrompt: run = RunSignalledAtPrompt(scenario.options); break;
    case Drive::SignalInPass: run = RunSignalledInPass(site, scenario.options); break;
  }
  if (c.exitCode >= 128) {
    EXPECT_FALSE(run.status.exited) << Describe(run.status);
    EXPECT_EQ(run.status.signal, c.exitCode - 128) << Describe(run.status);
  } else {
    ASSERT_TRUE(run.status.exited) << Describe(run.status) << run.errors;
    EXPECT_EQ(run.status.code, c.exitCode) << run.errors;
  }
  EXPECT_EQ(run.errors, "");

  ASSERT_TRUE(fs::exists(reportPath));
  const RunReport report = ParseReport(ReadHostBytes(reportPath));
  EXPECT_EQ(report.programVersion, kProgramVersion);
  EXPECT_EQ(report.drive, site.Drive().Path());
  EXPECT_EQ(report.result, c.result) << ResultName(report.result);
  EXPECT_EQ(report.exitCode, c.exitCode);
  EXPECT_EQ(report.digests, c.digests);
  EXPECT_EQ(report.message, c.message);
  const std::string row23 = run.rows[23];
  EXPECT_EQ(report.message.value_or(""), row23) << "row 23 of the screen";

  ASSERT_EQ(report.objects.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const ObjectReport& object = report.objects[i];
    const Expected& expected = c.objects[i];
    SCOPED_TRACE("object " + std::to_string(i));
    EXPECT_EQ(object.row, 11 + static_cast<int>(i));
    EXPECT_EQ(object.outcome, expected.outcome) << OutcomeName(object.outcome);
    EXPECT_EQ(object.name, expected.name ? std::optional<std::string>(expected.name) : std::nullopt);
    const std::optional<uint64_t> changedAt = ChangedAt(c, i, scenario, recorded[i]);
    EXPECT_EQ(object.firstDifference, changedAt);
    if (expected.bytesCompared) {
      EXPECT_EQ(object.bytesCompared, *expected.bytesCompared);
    }
    if (object.outcome == ObjectOutcome::Verified || object.outcome == ObjectOutcome::DigestDiffers) {
      EXPECT_EQ(object.bytesCompared, scenario.objects[i].size());
    }
    if (changedAt && *changedAt < scenario.objects[i].size()) {
      EXPECT_EQ(object.bytesCompared, *changedAt + 1) << "the differing byte counts as compared";
    }
    if (changedAt && *changedAt == scenario.objects[i].size()) {
      EXPECT_EQ(object.bytesCompared, *changedAt) << "every byte of a shorter object compared";
    }
    ExpectRowAgrees(run.rows, object, scenario.objects[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WholeRunReport, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Without the variables, or with KX_RESULT_CODES other than 1, a run ends as it always has: exit
// code 0 after an alarm, and no report anywhere.
struct PlainCase {
  const char* name;
  const char* resultCodes;  // null: unset
};
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

std::set<std::string> EntriesBelow(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.insert(entry.path().lexically_relative(root).string());
  }
  return names;
}

class WithoutAsking : public testing::TestWithParam<PlainCase> {};

TEST_P(WithoutAsking, AnAlarmStillEndsWithZeroAndNoReport) {
  Site site;
  site.Install();
  site.Drive().ChangeFileByte("IO.SYS", PlainByteAt(site.Drive().Read("IO.SYS"), kFileChange));
  ProgramOptions options = site.Options();
  if (GetParam().resultCodes != nullptr) {
    options.environment.push_back({"KX_RESULT_CODES", GetParam().resultCodes});
  }
  const std::set<std::string> before = EntriesBelow(site.Root());
  PipeResult run = RunWithPipes(options, "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_NE(RowsOfTranscript(run.output)[12].find(kCorruptedHere), std::string::npos)
      << run.output;
  std::set<std::string> after = EntriesBelow(site.Root());
  after.erase("GUARD/KX_FLAG");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Runs, WithoutAsking,
                         testing::Values(PlainCase{"Unset", nullptr}, PlainCase{"Empty", ""},
                                         PlainCase{"Zero", "0"}, PlainCase{"Yes", "yes"}),
                         [](const testing::TestParamInfo<PlainCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
