// SHA-256 (FIPS 180-4), fed in pieces of any size, and the pair digest built on it that seals
// the program file. Plain state and procedures; a digest is 32 bytes, most significant first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using Sha256Digest = std::array<unsigned char, 32>;

struct Sha256State {
  std::array<uint32_t, 8> hash;
  std::array<unsigned char, 64> block;
  size_t blockUsed;
  uint64_t totalBytes;
};

Sha256State Sha256Begin();
void Sha256Add(Sha256State& state, std::string_view bytes);
Sha256Digest Sha256End(Sha256State& state);
Sha256Digest Sha256Of(std::string_view bytes);

// The code that compresses the blocks: Best takes the processor's SHA extensions where it has
// them and the portable code elsewhere; the other two name one path, so that each can be run
// on its own. ShaExtensions is usable only where Sha256PathAvailable says so.
enum class Sha256Path { Best, Portable, ShaExtensions };
bool Sha256PathAvailable(Sha256Path path);
void Sha256Add(Sha256State& state, std::string_view bytes, Sha256Path path);
Sha256Digest Sha256End(Sha256State& state, Sha256Path path);
Sha256Digest Sha256Of(std::string_view bytes, Sha256Path path);

// The pair digest: two SHA-256 digests of one message taken side by side, which the SHA
// extensions compute in about the time of one. The message's 64-byte blocks go by turns to
// two lanes (block n to lane n % 2; the last, partial block to the lane whose turn it is);
// the result is the SHA-256 of the first lane's digest followed by the second's.
struct Sha256PairState {
  std::array<Sha256State, 2> lanes;
  std::array<unsigned char, 128> pair;  // the next pair of blocks, while it is not whole
  size_t pairUsed;
};

Sha256PairState Sha256PairBegin();
void Sha256PairAdd(Sha256PairState& state, std::string_view bytes);
Sha256Digest Sha256PairEnd(Sha256PairState& state);
Sha256Digest Sha256PairOf(std::string_view bytes);
void Sha256PairAdd(Sha256PairState& state, std::string_view bytes, Sha256Path path);
Sha256Digest Sha256PairEnd(Sha256PairState& state, Sha256Path path);
Sha256Digest Sha256PairOf(std::string_view bytes, Sha256Path path);
