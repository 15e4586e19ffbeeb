// SHA-256 (FIPS 180-4), fed in pieces of any size: the digest that seals the program file.
// Plain state and procedures; the digest is 32 bytes, most significant byte first.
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
