// What a run checks before it touches drive C:: that it was started from its own directory,
// that its program file is intact, and that the data file is sound.
#include <gtest/gtest.h>

#include <functional>

#include "site.h"

namespace e2e {
namespace {

// The caller owns the run through `run`, so the screen can still be read after the program has
// ended. An earlier run held there is destroyed once the new one has been built.
ExitStatus RunOnce(const ProgramOptions& options, std::unique_ptr<PtyRun>& run) {
  run = std::make_unique<PtyRun>(options);
  return run->WaitForExit();
}

// --- Started from the wrong place -----------------------------------------------------------

struct PlaceCase {
  const char* name;
  // Called inside the test with that test's own site, since the paths it needs do not exist yet
  // when the parameter table is built.
  std::function<ProgramOptions(const Site&)> arrange;
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class WrongPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WrongPlace, RefusesToRunAndCreatesNothing) {
  Site site;
  ProgramOptions options = GetParam().arrange(site);
  std::unique_ptr<PtyRun> run;
  ExitStatus status = RunOnce(options, run);
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  ExpectedScreen cleared(1, 25);
  cleared.Put(23, 1, "KESTAVORNILEX is not in the current directory! Program aborted!", kYellow);
  EXPECT_TRUE(ScreenMatches(cleared, run->Screen(), TerminalColours::Ansi16));
  // In both cases the working directory differs from the site's own, so a file wrongly created in
  // either place is caught.
  for (const fs::path& dir : {site.Dir(), fs::path(options.workingDirectory)})
    for (const char* absent : {"KX-DAT.DAT", "BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"})
      EXPECT_FALSE(fs::exists(dir / absent)) << dir / absent;
}

INSTANTIATE_TEST_SUITE_P(
    Places, WrongPlace,
    ::testing::Values(
        PlaceCase{"AnotherDirectory",
                  [](const Site& site) {
                    ProgramOptions options = site.Options();
                    options.workingDirectory = site.Root().string();  // no KX-SHW.EXE there
                    return options;
                  }},
        PlaceCase{"ProgramUnderAnotherName",
                  [](const Site& site) {
                    fs::path other = site.Root() / "OTHER";
                    fs::create_directory(other);
                    // The copy is started from its own directory, which leaves its name as the
                    // reason for the refusal: that directory holds KX.EXE but no KX-SHW.EXE.
                    fs::copy_file(site.File("KX-SHW.EXE"), other / "KX.EXE");
                    ProgramOptions options = site.Options();
                    options.program = (other / "KX.EXE").string();
                    options.workingDirectory = other.string();
                    return options;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A changed program file -------------------------------------------------------------------

struct ProgramChangeCase {
  const char* name;
  std::function<std::string(std::string)> change;
};
void PrintTo(const ProgramChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedProgram : public ::testing::TestWithParam<ProgramChangeCase> {};

TEST_P(ChangedProgram, FailsItsSelfVerification) {
  Site site;
  fs::path program = site.File("KX-SHW.EXE");
  std::string changed = GetParam().change(ReadHostBytes(program));
  WriteHostBytes(program, changed);
  std::unique_ptr<PtyRun> run;
  ExitStatus status = RunOnce(site.Options(), run);
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  ExpectedScreen cleared(1, 25);
  cleared.Put(23, 1, "KESTAVORNILEX self-verify failure! Program aborted! See Users Manual!", kLightRed);
  EXPECT_TRUE(ScreenMatches(cleared, run->Screen(), TerminalColours::Ansi16));
  EXPECT_FALSE(site.Has("KX-DAT.DAT"));
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));
  EXPECT_EQ(changed, ReadHostBytes(program)) << "the program file is left as it is";
}

// The cases cover an altered byte with the length kept, one byte more and one byte less.
// Complementing the last byte guarantees a difference whatever it was, 00 becoming FF; p + '\0'
// appends a real zero byte, because the operand is a char and not a string.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedProgram,
    ::testing::Values(
        ProgramChangeCase{"ByteInsideChanged", ChangeCompilerNote},
        ProgramChangeCase{"LastByteChanged",
                          [](std::string p) { p.back() = static_cast<char>(~p.back()); return p; }},
        ProgramChangeCase{"ByteAppended", [](std::string p) { return p + '\0'; }},
        ProgramChangeCase{"LastByteRemoved", [](std::string p) { p.pop_back(); return p; }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Unsound data files ------------------------------------------------------------------------

// The data file with its length text made right for its (changed) length.
std::string WithRightLengthText(std::string data) {
  // The length text is upper-case hexadecimal, padded with spaces to seven characters; the rest of
  // the file, from the O at index 7, is untouched. For data cut to 708 bytes the text is 2C4 and
  // four spaces.
  std::string header = kxcodes::PrintfHex(static_cast<uint32_t>(data.size()));
  header.resize(7, ' ');
  return data.replace(0, 7, header);
}

std::string LengthText(const std::string& data) { return data.substr(0, data.find(' ')); }

// Keeps the file's length whatever `text` is, so the text is the one thing wrong: it is padded or
// cut to seven characters, and an empty one gives seven spaces. `data` must have at least seven
// bytes, or substr throws.
std::string ReplaceLengthText(const std::string& data, const std::string& text) {
  std::string header = text;
  header.resize(7, ' ');
  return header + data.substr(7);
}

// What a refusal does to the data file: removes it, keeps its bytes but lifts the read-only mark,
// or leaves both bytes and mark alone.
enum class Afterwards { Deleted, KeptWritable, KeptAsItWas };

struct DataFileCase {
  const char* name;
  std::function<std::string(const std::string&)> make;  // from the installed data file
  const char* message;
  Afterwards afterwards;
};
void PrintTo(const DataFileCase& c, std::ostream* out) { *out << c.name; }

class UnsoundDataFile : public ::testing::TestWithParam<DataFileCase> {};

TEST_P(UnsoundDataFile, IsRefusedWithItsMessage) {
  const DataFileCase& c = GetParam();
  Site site;
  site.Install();
  std::string installed = site.Read("KX-DAT.DAT");
  std::string unsound = c.make(installed);
  // Guards against a case that changes nothing: a length text of digits alone would be the same in
  // lower case, and the run would then verify normally.
  ASSERT_NE(installed, unsound);
  MakeHostFileWritable(site.File("KX-DAT.DAT"));
  WriteHostBytes(site.File("KX-DAT.DAT"), unsound);
  // Takes 0222 and 0111 away from 0777, leaving 0444. The mark has to be back before the run, or
  // the last check could not tell whether the program lifted it.
  fs::permissions(site.File("KX-DAT.DAT"), fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write &
                                               ~fs::perms::others_write & ~fs::perms::owner_exec &
                                               ~fs::perms::group_exec & ~fs::perms::others_exec);

  std::unique_ptr<PtyRun> run;
  ExitStatus status = RunOnce(site.Options(), run);
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(EndsWithMessage(run->Screen(), c.message, kLightRed));
  EXPECT_FALSE(site.Has("KX_FLAG"));
  // With the file gone there are no bytes and no mark to compare; a second start has to reach the
  // installation prompt instead.
  if (c.afterwards == Afterwards::Deleted) {
    EXPECT_FALSE(site.Has("KX-DAT.DAT"));
    auto next = site.Start();
    EXPECT_TRUE(next->WaitForText("Press SPACE BAR")) << "the next run installs afresh\n" << next->Screen().Dump();
    return;
  }
  ASSERT_TRUE(site.Has("KX-DAT.DAT"));
  EXPECT_TRUE(unsound == site.Read("KX-DAT.DAT")) << "the data file is kept unchanged";
  // A refused header clears the read-only mark; a failure while reading leaves it.
  EXPECT_EQ(c.afterwards == Afterwards::KeptAsItWas, site.IsReadOnly("KX-DAT.DAT"));
}

// The first is for a file with too few bytes, the second for a length text that does not match the
// file, the third for records that run out while they are read.
const char* const kTooShort = "Data file invalid! Program aborted! See Users Manual!";
const char* const kBadHeader = "Data file invalid or from version 1.0! Program aborted! See Users Manual!";
const char* const kEndOfFile = "Unexpected error ( 62 )! Program aborted! See Users Manual!";

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// NineBytes carries a correct length text, 9, and is still refused for its size. In the two cut
// cases the length text is made right again, so the header passes and the end is met during
// reading; 37 is the 36-character notice plus the separator before it.
INSTANTIATE_TEST_SUITE_P(
    DataFiles, UnsoundDataFile,
    ::testing::Values(
        DataFileCase{"NineBytes", [](const std::string&) { return std::string("9      O1"); }, kTooShort,
                     Afterwards::Deleted},
        DataFileCase{"ByteAppended", [](const std::string& d) { return d + "0"; }, kBadHeader,
                     Afterwards::KeptWritable},
        DataFileCase{"LastByteRemoved", [](const std::string& d) { return d.substr(0, d.size() - 1); },
                     kBadHeader, Afterwards::KeptWritable},
        DataFileCase{"LengthTextInLowerCase",
                     [](const std::string& d) { return ReplaceLengthText(d, Lower(LengthText(d))); },
                     kBadHeader, Afterwards::KeptWritable},
        DataFileCase{"LengthTextWithLeadingZero",
                     [](const std::string& d) { return ReplaceLengthText(d, "0" + LengthText(d)); },
                     kBadHeader, Afterwards::KeptWritable},
        DataFileCase{"LengthTextNeverWritten",  // an installation that stopped early leaves this
                     [](const std::string& d) { return ReplaceLengthText(d, ""); }, kBadHeader,
                     Afterwards::KeptWritable},
        DataFileCase{"CutInsideARecord",
                     [](const std::string& d) { return WithRightLengthText(d.substr(0, 8 + 700)); },
                     kEndOfFile, Afterwards::KeptAsItWas},
        DataFileCase{"CutBeforeTheLastSeparator",
                     [](const std::string& d) { return WithRightLengthText(d.substr(0, d.size() - 37)); },
                     kEndOfFile, Afterwards::KeptAsItWas}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
