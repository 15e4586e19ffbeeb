// 8.3 wildcard matching on blank-padded templates, as FindFirst does it.
#include "dos/wildcards.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One pattern, one host file name and the expected answer; CaseName builds the test's name from
// the same three fields.
struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class DosPatternTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DosPatternTest, MatchesAsFindFirstDoes) {
  EXPECT_EQ(MatchesDosPattern(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " against " << GetParam().name;
}

// Gtest accepts only letters, digits and underscores here, and each name must be unique. The first
// case becomes KX_______KX_DAT_DAT_yes0; the index keeps apart cases whose punctuation turns into
// the same underscores.
std::string CaseName(const ::testing::TestParamInfo<MatchCase>& info) {
  std::string text = std::string(info.param.pattern) + "_" + info.param.name;
  for (char& c : text) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text + (info.param.matches ? "_yes" : "_no") + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, DosPatternTest,
    ::testing::Values(MatchCase{"KX-???.*", "KX-DAT.DAT", true},
                      MatchCase{"KX-???.*", "KX-SHW.EXE", true},
                      MatchCase{"KX-???.*", "KX-A.B", true},  // ? matches a padding blank
                      MatchCase{"KX-???.*", "KX-", true},
                      MatchCase{"KX-???.*", "KX-ABCD.EXE", false},
                      MatchCase{"KX-???.*", "KX_FLAG", false},
                      MatchCase{"kx-???.*", "Kx-Dat.dat", true},  // case does not count
                      MatchCase{"*.*", "NOEXT", true}, MatchCase{"*", "NOEXT", true},
                      MatchCase{"*", "NAME.EXT", false},  // * fills only the name part
                      MatchCase{"A*Z.TXT", "ABC.TXT", true},  // after * the part is ignored
                      MatchCase{"*.T?T", "A.TXT", true}, MatchCase{"*.T?T", "A.TX", false},
                      MatchCase{"???", "AB", true}, MatchCase{"???", "ABCD", false},
                      MatchCase{"BOOTSECT.DAT", "BOOTSECT.DAT", true},
                      MatchCase{"BOOTSECT.DAT", "BOOTSECT.DA", false},
                      MatchCase{"*.*", "longfilename.txt", false},  // no 8.3 name: invisible
                      MatchCase{"*.*", ".hidden", false},
                      MatchCase{"*.*", "A.B.C", false}),
    CaseName);

struct NameCase {
  const char* name;
  bool valid;
};

class DosNameTest : public ::testing::TestWithParam<NameCase> {};

// Wildcards are refused throughout this table, so A* and A? count as bad names here.
TEST_P(DosNameTest, KnowsValidNames) {
  EXPECT_EQ(IsValidDosName(GetParam().name, Wildcards::Refused), GetParam().valid)
      << GetParam().name;
}

// The two punctuation cases differ in length: $~!#%&'() has nine characters before the dot and
// fails, while the same run without the closing bracket has eight and passes. An empty extension
// is accepted, as in A., but an empty name part is not, as in .EXT. Tests are named by index
// because several of these names hold no letter or digit.
INSTANTIATE_TEST_SUITE_P(
    Names, DosNameTest,
    ::testing::Values(NameCase{"KX-DAT.DAT", true}, NameCase{"KX_FLAG", true},
                      NameCase{"ABCDEFGH.ABC", true}, NameCase{"A.", true},
                      NameCase{"$~!#%&'().@^_", false}, NameCase{"$~!#%&'(", true},
                      NameCase{"\x80\xFF.\xE5", true}, NameCase{"ABCDEFGHI", false},
                      NameCase{"A.ABCD", false}, NameCase{"", false}, NameCase{".", false},
                      NameCase{"..", false}, NameCase{".EXT", false}, NameCase{"A B", false},
                      NameCase{"A*", false}, NameCase{"A?", false}, NameCase{"A\\B", false},
                      NameCase{"A:B", false}, NameCase{"A|B", false}),
    [](const auto& info) { return "Name" + std::to_string(info.index); });

// The same pattern is tried both ways, so the argument alone decides the answer.
TEST(DosNameTest, WildcardsAreValidOnlyWhereAllowed) {
  EXPECT_TRUE(IsValidDosName("KX-???.*", Wildcards::Allowed));
  EXPECT_FALSE(IsValidDosName("KX-???.*", Wildcards::Refused));
  EXPECT_TRUE(HasWildcards("A?"));
  EXPECT_FALSE(HasWildcards("A.B"));
}

}  // namespace
