// SHA-256 against the published test vectors, and against the system's sha256sum for
// message lengths around the 56- and 64-byte padding boundaries, fed whole and in pieces; the
// pair digest against its definition; on each compression path (the SHA extensions only
// where the processor has them) and through the path chosen at run time.
#include "data/sha256.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace {

// The high half of each byte comes first, in lower case as sha256sum prints it: 0xE3 gives "e3".
std::string HexOf(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

struct NamedPath {
  const char* name;
  Sha256Path path;
};

const auto kPaths = ::testing::Values(NamedPath{"Best", Sha256Path::Best},
                                      NamedPath{"Portable", Sha256Path::Portable},
                                      NamedPath{"ShaExtensions", Sha256Path::ShaExtensions});

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself.
#define SKIP_WHERE_UNAVAILABLE(path)                                                 \
  if (!Sha256PathAvailable(path)) GTEST_SKIP() << "the processor has no SHA extensions"

class Sha256Vector : public ::testing::TestWithParam<std::tuple<Vector, NamedPath>> {};

TEST_P(Sha256Vector, GivesThePublishedDigest) {
  const auto& [vector, path] = GetParam();
  SKIP_WHERE_UNAVAILABLE(path.path);
  EXPECT_EQ(HexOf(Sha256Of(vector.message, path.path)), vector.digest);
}

// Each message runs on each path. The 56 bytes of TwoBlocks leave no room for the padding in their
// first block, and the million bytes fill exactly 15625 blocks, so their padding gets a block of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vector,
    ::testing::Combine(::testing::Values(
        Vector{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"LongTwoBlocks",
               "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
               "klmnopqrlmnopqrsmnopqrstnopqrstu",
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        Vector{"MillionA", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
                       kPaths),
    [](const ::testing::TestParamInfo<std::tuple<Vector, NamedPath>>& info) {
      // Joins both names, as in "Abc_Portable". GoogleTest needs names that are unique within the
      // suite and made of letters, digits and underscores.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

std::string MessageOfLength(size_t length) {
  std::string message(length, '\0');
  // The bytes start 7, 138, 13. As 131 is odd, 256 neighbouring bytes all differ, and then the
  // pattern repeats.
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return message;
}

// The digest of the same bytes by the system's own tool.
std::string SystemDigest(const std::string& message) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kx-sha-XXXXXX").string();
  // mkstemp writes the real name over the X's in place, so from here on pattern is the path of the
  // file.
  const int descriptor = mkstemp(pattern.data());
  // This text can never equal a digest, so the caller's comparison fails and shows the reason.
  if (descriptor < 0) return "no temporary file";
  close(descriptor);
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // sha256sum reads it.
  std::ofstream(pattern, std::ios::binary) << message;
  std::string output;
  if (FILE* pipe = popen(("sha256sum " + pattern).c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  std::filesystem::remove(pattern);
  // The tool prints the 64 hex digits first and the file name after them. If it could not be
  // started, the result is empty and matches no digest.
  return output.substr(0, 64);
}

class Sha256OnPath : public ::testing::TestWithParam<NamedPath> {};

TEST_P(Sha256OnPath, AgreesWithTheSystemToolAroundThePaddingBoundaries) {
  SKIP_WHERE_UNAVAILABLE(GetParam().path);
  // Padding needs at least nine bytes, a marker and an eight-byte length. So 55 bytes still fit in
  // one block (55 + 9 = 64) and 56 need a second, just as 119 fit in two and 120 need a third.
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u}) {
    const std::string message = MessageOfLength(length);
    EXPECT_EQ(HexOf(Sha256Of(message, GetParam().path)), SystemDigest(message))
        << "length " << length;
  }
}

TEST_P(Sha256OnPath, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  SKIP_WHERE_UNAVAILABLE(GetParam().path);
  const std::string message = MessageOfLength(3000);
  const Sha256Digest whole = Sha256Of(message, GetParam().path);
  // Pieces of 64 end on block boundaries, those of 63 and 65 drift across them, and 129 spans two
  // blocks and one byte more. For most sizes the last piece is shorter: 23 pieces of 129 leave 33
  // bytes.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 129u, 1000u}) {
    // Each piece size needs a fresh state, because the state carries everything added so far.
    Sha256State state = Sha256Begin();
    for (size_t at = 0; at < message.size(); at += piece) {
      Sha256Add(state, std::string_view(message).substr(at, piece), GetParam().path);
    }
    EXPECT_EQ(Sha256End(state, GetParam().path), whole) << "pieces of " << piece;
  }
}

// Every length up to a few blocks, each byte of the message different, so that a word taken
// from the wrong place or a round dropped shows as a different digest.
TEST_P(Sha256OnPath, GivesThePortableDigestForEveryLengthUpToFiveBlocks) {
  SKIP_WHERE_UNAVAILABLE(GetParam().path);
  for (size_t length = 0; length <= 5 * 64; ++length) {
    const std::string message = MessageOfLength(length);
    // An assertion that stops the test, so the first wrong length is reported and not hundreds
    // after it.
    ASSERT_EQ(HexOf(Sha256Of(message, GetParam().path)),
              HexOf(Sha256Of(message, Sha256Path::Portable)))
        << "length " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha256OnPath, kPaths,
                         [](const ::testing::TestParamInfo<NamedPath>& info) {
                           return info.param.name;
                         });

// The pair digest by its definition, from plain SHA-256 on the portable path: the message's
// 64-byte blocks dealt to two lanes by turns, and the digest of the two lanes' digests.
Sha256Digest PairDigestByDefinition(const std::string& message) {
  std::string lanes[2];
  for (size_t at = 0, block = 0; at < message.size(); at += 64, ++block) {
    lanes[block % 2] += message.substr(at, 64);
  }
  std::string digests;
  for (const std::string& lane : lanes) {
    const Sha256Digest digest = Sha256Of(lane, Sha256Path::Portable);
    digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  return Sha256Of(digests, Sha256Path::Portable);
}

// Every length up to a few pairs of blocks: a lane fed the other's block, a block dealt twice
// or a partial block given to the wrong lane shows as a different digest.
TEST_P(Sha256OnPath, PairDigestFollowsItsDefinitionForEveryLengthUpToFivePairs) {
  SKIP_WHERE_UNAVAILABLE(GetParam().path);
  for (size_t length = 0; length <= 5 * 128; ++length) {
    const std::string message = MessageOfLength(length);
    ASSERT_EQ(HexOf(Sha256PairOf(message, GetParam().path)),
              HexOf(PairDigestByDefinition(message)))
        << "length " << length;
  }
}

TEST_P(Sha256OnPath, PairDigestOfPiecesOfAnySizeIsThatOfTheWhole) {
  SKIP_WHERE_UNAVAILABLE(GetParam().path);
  const std::string message = MessageOfLength(5000);
  const Sha256Digest whole = PairDigestByDefinition(message);
  for (size_t piece : {1u, 3u, 64u, 127u, 128u, 129u, 1000u, 4096u}) {
    Sha256PairState state = Sha256PairBegin();
    for (size_t at = 0; at < message.size(); at += piece) {
      Sha256PairAdd(state, std::string_view(message).substr(at, piece), GetParam().path);
    }
    EXPECT_EQ(Sha256PairEnd(state, GetParam().path), whole) << "pieces of " << piece;
  }
}

// The calls without a path take the path chosen at run time.
TEST(Sha256, CallsWithoutAPathGiveTheDigestOfTheChosenPath) {
  const std::string message = MessageOfLength(777);
  EXPECT_EQ(Sha256Of(message), Sha256Of(message, Sha256Path::Best));
  Sha256State state = Sha256Begin();
  Sha256Add(state, std::string_view(message).substr(0, 100));
  Sha256Add(state, std::string_view(message).substr(100));
  EXPECT_EQ(Sha256End(state), Sha256Of(message, Sha256Path::Portable));
  EXPECT_EQ(Sha256PairOf(message), PairDigestByDefinition(message));
  Sha256PairState pair = Sha256PairBegin();
  Sha256PairAdd(pair, std::string_view(message).substr(0, 100));
  Sha256PairAdd(pair, std::string_view(message).substr(100));
  EXPECT_EQ(Sha256PairEnd(pair), PairDigestByDefinition(message));
}

}  // namespace
