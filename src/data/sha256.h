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
