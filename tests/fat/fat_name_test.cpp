// The one 11-character form of 8.3 names that directory entries, path walks and wildcard
// patterns all compare.
#include "fat/fat_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how typed names are packed into the 11-character form, first through a table for
// PackDosName and then directly for PackShortName. Each table row gives a text, whether wildcards
// are allowed, and the expected form or nullptr for refusal.
struct FormCase {
  const char* text;
  Wildcards wildcards;
  const char* form;  // nullptr: no form
};

class ShortFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ShortFormTest, PacksIntoElevenCharacters) {
  std::optional<ShortName> packed = PackDosName(GetParam().text, GetParam().wildcards);
  if (GetParam().form == nullptr) {
    EXPECT_FALSE(packed) << GetParam().text;
  } else {
    // Stops here on a refused name, because the next line dereferences the result.
    ASSERT_TRUE(packed) << GetParam().text;
    EXPECT_EQ(std::string(packed->begin(), packed->end()), GetParam().form);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ShortFormTest,
    ::testing::Values(FormCase{"io.sys", Wildcards::Refused, "IO      SYS"},
                      FormCase{"COMMAND.COM", Wildcards::Refused, "COMMAND COM"},
                      FormCase{"A.", Wildcards::Refused, "A          "},
                      FormCase{"KX-???.*", Wildcards::Allowed, "KX-???  ?\?\?"},
                      FormCase{"A*Z.TXT", Wildcards::Allowed, "A???????TXT"},
                      FormCase{"*", Wildcards::Allowed, "????????   "},
                      FormCase{"A*|", Wildcards::Allowed, nullptr},
                      FormCase{"A?", Wildcards::Refused, nullptr},
                      FormCase{"ABCDEFGH*", Wildcards::Allowed, nullptr},
                      FormCase{".", Wildcards::Refused, nullptr},
                      FormCase{"A.B.C", Wildcards::Refused, nullptr}),
    [](const auto& info) { return "Form" + std::to_string(info.index); });

TEST(ShortFormTest, DotEntriesHaveFormsOnlyOnAPathWalk) {
  // PackShortName takes the dot entry but no wildcards.
  std::optional<ShortName> dot = PackShortName(".."), none = PackShortName("A*");
  ASSERT_TRUE(dot);
  EXPECT_EQ(std::string(dot->begin(), dot->end()), "..         ");
  EXPECT_FALSE(none);
}

}  // namespace
