// The seal of the program file: any changed, added or removed byte breaks it, and sealing
// again replaces the old trailer instead of adding a second one.
#include "run/seal.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
