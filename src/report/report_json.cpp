// The report's JSON form through nlohmann-json: each field by its name in the format, an
// absent value as null, the results and outcomes by their texts.
#include "report/report_json.h"

#include <type_traits>

#include <nlohmann/json.hpp>

namespace {

// A result or outcome given by its text; lookUp is ResultNamed or OutcomeNamed.
template <typename LookUp>
auto ValueNamed(LookUp lookUp, const nlohmann::json& json, const char* field) {
  if (json.is_string()) {
    // A text the lookup does not know falls through to the same error as a value that is no
    // string; the message quotes the offending JSON.
    if (const auto value = lookUp(json.get_ref<const std::string&>())) return *value;
  }
  throw ReportFormatError(std::string("report: unknown ") + field + " " + json.dump());
}

// The returned reference points into json, which must outlive it. A missing field is an error,
// whereas one that is present but null is returned for the caller to judge.
const nlohmann::json& Field(const nlohmann::json& json, const char* name) {
  if (!json.is_object() || !json.contains(name)) {
    throw ReportFormatError(std::string("report: no field ") + name);
  }
  return json.at(name);
}

template <typename Value>
Value Number(const nlohmann::json& json, const char* name) {
  const nlohmann::json& field = Field(json, name);
  // The parser stores a non-negative whole number as unsigned, which also counts as an integer. So
  // -1 is accepted for an int but refused for a uint64_t, and 1.0 is refused for both.
  const bool fits = std::is_signed_v<Value> ? field.is_number_integer() : field.is_number_unsigned();
  if (!fits) throw ReportFormatError(std::string("report: ") + name + " is not a whole number");
  return field.get<Value>();
}

std::optional<std::string> TextOrNull(const nlohmann::json& json, const char* name) {
  const nlohmann::json& field = Field(json, name);
  if (field.is_null()) return std::nullopt;
  if (!field.is_string()) throw ReportFormatError(std::string("report: ") + name + " is no text");
  return field.get<std::string>();
}

std::string Text(const nlohmann::json& json, const char* name) {
  std::optional<std::string> text = TextOrNull(json, name);
  if (!text) throw ReportFormatError(std::string("report: ") + name + " is null");
  return *text;
}

template <typename Value>
nlohmann::json OrNull(const std::optional<Value>& value) {
  // The field is written even without a value, as null, because Field refuses a document that
  // lacks it.
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// The JSON library finds to_json and from_json by argument-dependent lookup, so they must stay in
// the namespace of the report types, outside the unnamed one.
void to_json(nlohmann::json& json, const ObjectReport& object) {
  json = nlohmann::json{
      {"row", object.row},
      {"name", OrNull(object.name)},
      {"outcome", OutcomeName(object.outcome)},
      {"bytes_compared", object.bytesCompared},
      {"first_difference", OrNull(object.firstDifference)},
  };
}

void from_json(const nlohmann::json& json, ObjectReport& object) {
  object.row = Number<int>(json, "row");
  object.name = TextOrNull(json, "name");
  object.outcome = ValueNamed(OutcomeNamed, Field(json, "outcome"), "outcome");
  object.bytesCompared = Number<uint64_t>(json, "bytes_compared");
  // Clears any value the object already held, so that null really leaves none.
  object.firstDifference.reset();
  if (!Field(json, "first_difference").is_null()) {
    object.firstDifference = Number<uint64_t>(json, "first_difference");
  }
}

void to_json(nlohmann::json& json, const RunReport& report) {
  json = nlohmann::json{
      {"format", kReportFormat},
      {"format_version", kReportFormatVersion},
      {"program_version", report.programVersion},
      {"drive", report.drive},
      {"result", ResultName(report.result)},
      {"exit_code", report.exitCode},
      {"digests", report.digests},
      {"message", OrNull(report.message)},
      {"objects", report.objects},
  };
}

void from_json(const nlohmann::json& json, RunReport& report) {
  // Checked before the other fields, so a document of another kind is reported as such and not as
  // one with a missing field.
  if (Text(json, "format") != kReportFormat) {
    throw ReportFormatError("report: format is not " + std::string(kReportFormat));
  }
  // Higher versions are accepted: later formats only add fields, and fields not asked for here are
  // ignored. Version 2 passes, 0 throws.
  if (Number<int>(json, "format_version") < kReportFormatVersion) {
    throw ReportFormatError("report: format_version below 1");
  }
  report.programVersion = Text(json, "program_version");
  report.drive = Text(json, "drive");
  report.result = ValueNamed(ResultNamed, Field(json, "result"), "result");
  report.exitCode = Number<int>(json, "exit_code");
  const nlohmann::json& digests = Field(json, "digests");
  if (!digests.is_boolean()) throw ReportFormatError("report: digests is not true or false");
  report.digests = digests.get<bool>();
  report.message = TextOrNull(json, "message");
  const nlohmann::json& objects = Field(json, "objects");
  if (!objects.is_array()) throw ReportFormatError("report: objects is not a list");
  // Runs from_json for each element, so one bad object rejects the whole report.
  report.objects = objects.get<std::vector<ObjectReport>>();
}

std::string ReportText(const RunReport& report) {
  const nlohmann::json json = report;
  // Indents by two blanks and leaves non-ASCII characters unescaped. The library's default error
  // handler would throw on invalid UTF-8 instead of replacing it.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RunReport ParseReport(std::string_view text) {
  nlohmann::json json;
  try {
    // Empty input and text after the document's end are parse errors too, and are turned into
    // ReportFormatError below.
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw ReportFormatError(std::string("report: ") + error.what());
  }
  // Calls from_json for RunReport, whose own checks throw ReportFormatError directly, so this
  // stands outside the try block.
  return json.get<RunReport>();
}
