// The report's JSON form: the field names and texts of format version 1 exactly, a report read
// back as written, and documents that are no report of this format refused.
#include "report/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "report/report_json.h"
#include "report/version.h"

namespace {

// Checks the report's writer and reader against each other and against fixed texts. ChangedDrive
// builds the one sample report that most tests start from. ReportText turns it into JSON text and
// ParseReport turns such text back into a report. The refusal tests edit the JSON between those
// two steps, so each damaged document differs from a readable one in a single field.
RunReport ChangedDrive() {
  RunReport report;
  report.programVersion = "1.0.0";
  report.drive = "/srv/dos/c.img";
  report.result = RunResult::Changed;
  report.exitCode = 1;
  report.digests = true;
  // The entries cover each optional field both filled and empty: the last has no name, and just
  // the second has a first difference. Its 1001 bytes compared with a difference at 1000 fit an
  // offset counted from zero, the differing byte included.
  report.objects = {
      {11, "BOOT SECTOR", ObjectOutcome::Verified, 512, std::nullopt},
      {12, "C:\\IBMBIO.COM", ObjectOutcome::Changed, 1001, 1000},
      {13, "C:\\MSDOS.SYS", ObjectOutcome::DigestDiffers, 4000, std::nullopt},
      {14, std::nullopt, ObjectOutcome::NotReached, 0, std::nullopt},
  };
  return report;
}

TEST(Report, WritesTheFieldsOfFormatVersionOne) {
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "format": "kestavornilex-report", "format_version": 1, "program_version": "1.0.0",
    "drive": "/srv/dos/c.img", "result": "changed", "exit_code": 1, "digests": true,
    "message": null,
    "objects": [
      {"row": 11, "name": "BOOT SECTOR", "outcome": "verified", "bytes_compared": 512,
       "first_difference": null},
      {"row": 12, "name": "C:\\IBMBIO.COM", "outcome": "changed", "bytes_compared": 1001,
       "first_difference": 1000},
      {"row": 13, "name": "C:\\MSDOS.SYS", "outcome": "digest differs", "bytes_compared": 4000,
       "first_difference": null},
      {"row": 14, "name": null, "outcome": "not reached", "bytes_compared": 0,
       "first_difference": null}
    ]})");
  // Comparing parsed values ignores key order and spacing, but an absent field is not equal to one
  // that is null.
  EXPECT_EQ(nlohmann::json::parse(ReportText(ChangedDrive())), expected);
}

TEST(Report, TextEndsWithOneNewline) {
  const std::string text = ReportText(ChangedDrive());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
}

TEST(Report, ReadsBackWhatItWrote) {
  RunReport report = ChangedDrive();
  report.message = "Program aborted by user!";
  const RunReport read = ParseReport(ReportText(report));
  // Both reports are compared through their JSON, so a field that the conversion leaves out would
  // go unnoticed here.
  EXPECT_EQ(nlohmann::json(read), nlohmann::json(report));
}

TEST(Report, DrivePathThatIsNoUtf8IsStillWritten) {
  RunReport report = ChangedDrive();
  // FF and FE can't occur in UTF-8. Each becomes its own replacement character U+FFFD, the bytes
  // EF BF BD, so the original path can't be recovered from the report.
  report.drive = "/srv/\xFF\xFE.img";
  const RunReport read = ParseReport(ReportText(report));
  EXPECT_EQ(read.drive, "/srv/\xEF\xBF\xBD\xEF\xBF\xBD.img");
}

TEST(Report, NamesEveryResultAndOutcome) {
  EXPECT_EQ(ResultName(RunResult::Verified), "verified");
  EXPECT_EQ(ResultName(RunResult::Installed), "installed");
  EXPECT_EQ(ResultName(RunResult::Changed), "changed");
  EXPECT_EQ(ResultName(RunResult::NotChecked), "not checked");
  EXPECT_EQ(OutcomeName(ObjectOutcome::LongerThanRecorded), "longer than recorded");
  EXPECT_EQ(OutcomeName(ObjectOutcome::Recorded), "recorded");
}

// Verified and Installed share code 0, so a caller must read the result field to tell them apart.
TEST(Report, ResultExitCodes) {
  EXPECT_EQ(ResultExitCode(RunResult::Verified), 0);
  EXPECT_EQ(ResultExitCode(RunResult::Installed), 0);
  EXPECT_EQ(ResultExitCode(RunResult::Changed), 1);
  EXPECT_EQ(ResultExitCode(RunResult::NotChecked), 2);
}

TEST(Report, ProgramVersionIsTheProjectsVersion) {
  EXPECT_EQ(kProgramVersion, "1.0.0");
}

TEST(Report, LaterFormatVersionWithAddedFieldsIsRead) {
  nlohmann::json json = ChangedDrive();
  json["format_version"] = 2;
  json["added"] = "anything";
  // Unknown fields must be ignored inside an object's entry as well as at the top level.
  json["objects"][0]["added"] = 7;
  const RunReport read = ParseReport(json.dump());
  EXPECT_EQ(nlohmann::json(read), nlohmann::json(ChangedDrive()));
}

struct Damage {
  const char* name;
  const char* pointer;  // the field changed, as a JSON pointer
  const char* value;    // its new value as JSON; "" removes the field
};

class DamagedReport : public testing::TestWithParam<Damage> {};

TEST_P(DamagedReport, IsRefused) {
  nlohmann::json json = ChangedDrive();
  const nlohmann::json::json_pointer field(GetParam().pointer);
  if (std::string(GetParam().value).empty()) {
    // Erasing goes through the parent by key: for "/objects/0/row" the key "row" is removed from
    // entry 0. This works for fields of JSON objects, not for list elements.
    json[field.parent_pointer()].erase(field.back());
  } else {
    json[field] = nlohmann::json::parse(GetParam().value);
  }
  // The JSON library's own exceptions don't count, so the reader has to turn them into
  // ReportFormatError.
  EXPECT_THROW(ParseReport(json.dump()), ReportFormatError);
}

// NegativeBytes needs a check of its own in the reader, because the library converts -1 to an
// unsigned type without an error.
INSTANTIATE_TEST_SUITE_P(
    Report, DamagedReport,
    testing::Values(Damage{"OtherFormat", "/format", R"("another-report")"},
                    Damage{"NoFormat", "/format", ""},
                    Damage{"VersionZero", "/format_version", "0"},
                    Damage{"UnknownResult", "/result", R"("fine")"},
                    Damage{"ResultNotText", "/result", "0"},
                    Damage{"UnknownOutcome", "/objects/1/outcome", R"("corrupted")"},
                    Damage{"NegativeBytes", "/objects/1/bytes_compared", "-1"},
                    Damage{"DifferenceAsText", "/objects/1/first_difference", R"("1000")"},
                    Damage{"NoRow", "/objects/0/row", ""},
                    Damage{"DigestsAsNumber", "/digests", "1"},
                    Damage{"ObjectsNotAList", "/objects", "{}"},
                    Damage{"MessageAsNumber", "/message", "23"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(Report, TextThatIsNoJsonIsRefused) {
  EXPECT_THROW(ParseReport("{\"format\": "), ReportFormatError);
  EXPECT_THROW(ParseReport(""), ReportFormatError);
  // An empty list is valid JSON, so this is refused for its shape and not by the parser.
  EXPECT_THROW(ParseReport("[]"), ReportFormatError);
}

}  // namespace
