// The notice's layout: 36 characters of which no reading rule can trip on one, the digests
// read back as written under either marker, and each digest taken over what its marker says.
#include "data/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ObjectDigests DigestsFilledWith(unsigned char first, unsigned char step) {
  ObjectDigests digests;
  unsigned char value = first;
  for (ObjectDigest& digest : digests) {
    for (unsigned char& byte : digest) {
      byte = value;
      value = static_cast<unsigned char>(value + step);
    }
  }
  return digests;
}

struct DigestsCase {
  const char* name;
  ObjectDigests digests;
  DigestBinding binding;
};
void PrintTo(const DigestsCase& c, std::ostream* os) { *os << c.name; }

class Notice : public ::testing::TestWithParam<DigestsCase> {};

// Never a "Z" (it would end a record for the skipping), a Ctrl-Z (it ends a text file) or a
// control character.
TEST_P(Notice, HoldsOnlyHarmlessCharactersAndReadsBackAsWritten) {
  const std::string notice = DigestNotice(GetParam().digests, GetParam().binding);
  ASSERT_EQ(notice.size(), kNoticeLength);
  EXPECT_TRUE(notice.starts_with(GetParam().binding == DigestBinding::NameAndBytes
                                     ? kNoticeMarker
                                     : kBytesAloneNoticeMarker));
  for (const char character : notice) {
    EXPECT_NE(character, 'Z') << notice;
    EXPECT_GE(static_cast<unsigned char>(character), 32) << notice;
    EXPECT_LT(static_cast<unsigned char>(character), 127) << notice;
  }
  const std::optional<NoticeDigests> back = DigestsOfNotice(notice);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->digests, GetParam().digests);
  EXPECT_EQ(back->binding, GetParam().binding);
}

INSTANTIATE_TEST_SUITE_P(Digests, Notice,
                         ::testing::Values(
                             DigestsCase{"AllZero", DigestsFilledWith(0, 0),
                                         DigestBinding::NameAndBytes},
                             DigestsCase{"AllOnes", DigestsFilledWith(0xFF, 0),
                                         DigestBinding::NameAndBytes},
                             DigestsCase{"Counting", DigestsFilledWith(1, 37),
                                         DigestBinding::NameAndBytes},
                             DigestsCase{"AlternatingBits", DigestsFilledWith(0xA5, 0xB6),
                                         DigestBinding::NameAndBytes},
                             DigestsCase{"BytesAloneCounting", DigestsFilledWith(1, 37),
                                         DigestBinding::BytesAlone},
                             DigestsCase{"BytesAloneAllOnes", DigestsFilledWith(0xFF, 0),
                                         DigestBinding::BytesAlone}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each object's 40 bits stand in their own eight characters, most significant bit first.
TEST(NoticeLayout, EachObjectHasItsOwnEightCharacters) {
  ObjectDigests digests{};
  digests[2] = {0x80, 0, 0, 0, 0x01};
  EXPECT_EQ(DigestNotice(digests), "kx2:aaaaaaaaaaaaaaaaqaaaaaabaaaaaaaa");
  EXPECT_EQ(DigestNotice(digests, DigestBinding::BytesAlone),
            "kx1:aaaaaaaaaaaaaaaaqaaaaaabaaaaaaaa");
}

TEST(NoticeLayout, TheSha256OfAnObjectGivesItsFirstFiveBytes) {
  // SHA-256 of "abc" begins ba 78 16 bf 8f.
  EXPECT_EQ(ObjectDigestOf(Sha256Of("abc")), (ObjectDigest{0xBA, 0x78, 0x16, 0xBF, 0x8F}));
  EXPECT_EQ(BoundObjectDigest(DigestBinding::BytesAlone, "C:\\IO.SYS", Sha256Of("abc")),
            (ObjectDigest{0xBA, 0x78, 0x16, 0xBF, 0x8F}));
}

// The name's bytes and then the 32 bytes of the object's SHA-256, digested once more.
TEST(NoticeLayout, ABoundDigestIsTakenOverTheNameAndTheObjectsSha256) {
  const Sha256Digest bytes = Sha256Of("abc");
  const std::string input =
      "C:\\IO.SYS" + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(BoundObjectDigest(DigestBinding::NameAndBytes, "C:\\IO.SYS", bytes),
            ObjectDigestOf(Sha256Of(input)));
  EXPECT_NE(BoundObjectDigest(DigestBinding::NameAndBytes, "C:\\IO.SYS", bytes),
            BoundObjectDigest(DigestBinding::NameAndBytes, "C:\\IBMBIO.COM", bytes));
}

}  // namespace
