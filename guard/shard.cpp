// InShard: FNV-1a, whose published constants make the hash the same everywhere.
#include "shard.h"

#include <cstdint>

bool InShard(const std::string& name, const Shard& shard) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash % shard.count + 1 == shard.index;
}
