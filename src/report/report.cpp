// The texts of the results and outcomes, as the format writes them.
#include "report/report.h"

#include <array>
#include <utility>

namespace {

// Translates results and outcomes to their texts and back through two constant tables. Each table
// serves both directions: NameOf searches it by value and ValueNamed by text, so what one writes
// the other can read. A new enumerator needs a row here and a higher array count.
constexpr std::array<std::pair<RunResult, std::string_view>, 4> kResultNames = {{
    {RunResult::Verified, "verified"},
    {RunResult::Installed, "installed"},
    {RunResult::Changed, "changed"},
    {RunResult::NotChecked, "not checked"},
}};

constexpr std::array<std::pair<ObjectOutcome, std::string_view>, 6> kOutcomeNames = {{
    {ObjectOutcome::Verified, "verified"},
    {ObjectOutcome::Changed, "changed"},
    {ObjectOutcome::LongerThanRecorded, "longer than recorded"},
    {ObjectOutcome::DigestDiffers, "digest differs"},
    {ObjectOutcome::Recorded, "recorded"},
    {ObjectOutcome::NotReached, "not reached"},
}};

template <typename Value, size_t Count>
std::string_view NameOf(const std::array<std::pair<Value, std::string_view>, Count>& names,
                        Value value) {
  // A linear search that stops at the first hit, so a value listed twice would be written with its
  // earlier text.
  for (const auto& [known, name] : names) {
    if (known == value) return name;
  }
  return "";
}

template <typename Value, size_t Count>
std::optional<Value> ValueNamed(const std::array<std::pair<Value, std::string_view>, Count>& names,
                                std::string_view text) {
  for (const auto& [value, name] : names) {
    // The comparison is exact, case and blanks included: "not checked" gives NotChecked, while
    // "Not checked" gives no value.
    if (name == text) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view ResultName(RunResult result) { return NameOf(kResultNames, result); }
std::string_view OutcomeName(ObjectOutcome outcome) { return NameOf(kOutcomeNames, outcome); }
std::optional<RunResult> ResultNamed(std::string_view text) { return ValueNamed(kResultNames, text); }
std::optional<ObjectOutcome> OutcomeNamed(std::string_view text) {
  return ValueNamed(kOutcomeNames, text);
}
