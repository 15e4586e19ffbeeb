// The seal of the program file: any changed, added or removed byte breaks it, and sealing
// again replaces the old trailer instead of adding a second one. The check fed piece by
// piece gives what the check of the whole file gives, whatever the pieces.
#include "run/seal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string SampleProgram() {
  std::string program;
  for (int i = 0; i < 300; ++i) program += static_cast<char>((i * 29 + 3) & 0xFF);
  return program;
}

TEST(Seal, SealedFileIsIntactAndEndsInMagicAndDigest) {
  const std::string program = SampleProgram();
  const std::string sealed = Sealed(program);
  ASSERT_EQ(sealed.size(), program.size() + kSealTrailerLength);
  EXPECT_EQ(sealed.substr(0, program.size()), program);
  EXPECT_EQ(sealed.substr(program.size(), kSealMagic.size()), kSealMagic);
  EXPECT_TRUE(SealIntact(sealed));
}

TEST(Seal, EveryChangedByteBreaksIt) {
  const std::string sealed = Sealed(SampleProgram());
  for (size_t at = 0; at < sealed.size(); ++at) {
    std::string changed = sealed;
    changed[at] ^= 0x20;
    EXPECT_FALSE(SealIntact(changed)) << "byte " << at;
  }
}

TEST(Seal, AddedOrRemovedBytesBreakIt) {
  const std::string sealed = Sealed(SampleProgram());
  EXPECT_FALSE(SealIntact(sealed + '\0'));
  EXPECT_FALSE(SealIntact('\0' + sealed));
  EXPECT_FALSE(SealIntact(sealed.substr(0, sealed.size() - 1)));
  EXPECT_FALSE(SealIntact(sealed.substr(1)));
  EXPECT_FALSE(SealIntact(SampleProgram()));
  EXPECT_FALSE(SealIntact(""));
  EXPECT_FALSE(SealIntact(std::string(kSealMagic)));
}

TEST(Seal, SealingAgainReplacesTheTrailer) {
  const std::string sealed = Sealed(SampleProgram());
  EXPECT_EQ(Sealed(sealed), sealed);
  std::string relinked = sealed;
  relinked[10] ^= 0x01;  // a changed body under an old trailer gets a fresh one
  const std::string resealed = Sealed(relinked);
  EXPECT_EQ(resealed.size(), sealed.size());
  EXPECT_TRUE(SealIntact(resealed));
}

// Sealed files and files that only look sealed: changed in the body, the magic or the digest,
// a byte added or removed at either end, shorter than a trailer, just a trailer.
std::vector<std::string> FilesToCheck() {
  const std::string sealed = Sealed(SampleProgram());
  std::vector<std::string> files = {sealed, Sealed(""), Sealed("x"), "", "short",
                                    std::string(kSealMagic), sealed + '\0', '\0' + sealed,
                                    sealed.substr(1), sealed.substr(0, sealed.size() - 1)};
  for (size_t at : {size_t{0}, size_t{150}, size_t{299}, size_t{300}, size_t{307}, size_t{308},
                    sealed.size() - 1}) {
    std::string changed = sealed;
    changed[at] ^= 0x01;
    files.push_back(changed);
  }
  return files;
}

class SealCheckInPieces : public ::testing::TestWithParam<size_t> {};

TEST_P(SealCheckInPieces, AgreesWithTheCheckOfTheWholeFile) {
  const size_t piece = GetParam();
  int intact = 0;
  for (const std::string& file : FilesToCheck()) {
    SealCheck check;
    for (size_t at = 0; at < file.size(); at += piece) {
      check.Add(std::string_view(file).substr(at, piece));
    }
    check.Add("");  // an empty read at the end changes nothing
    EXPECT_EQ(check.Intact(), SealIntact(file)) << "a file of " << file.size() << " bytes";
    intact += check.Intact();
  }
  EXPECT_EQ(intact, 3);  // the three sealed files
}

INSTANTIATE_TEST_SUITE_P(Pieces, SealCheckInPieces,
                         ::testing::Values(1, 7, 39, 40, 41, 64, 100, 1000),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return "Of" + std::to_string(info.param);
                         });

}  // namespace
