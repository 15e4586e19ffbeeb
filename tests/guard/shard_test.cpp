// Shards: every name falls to exactly one shard, and to the same one on every host and in
// every version (the hash's values pinned here).
#include "shard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InShard, EveryNameFallsToExactlyOneShard) {
  for (unsigned count : {1u, 2u, 3u, 7u, 64u}) {
    for (int i = 0; i < 500; ++i) {
      std::string name = "drive" + std::to_string(i);
      int shards = 0;
      for (unsigned k = 1; k <= count; ++k) shards += InShard(name, Shard{k, count});
      EXPECT_EQ(shards, 1) << name << " of " << count;
    }
  }
}

// FNV-1a of "a" is af63dc4c8601ec8c, of "lab-pc-03" a46409a60cb04150.
TEST(InShard, IsTheHashOfTheName) {
  EXPECT_TRUE(InShard("a", Shard{1, 2}));
  EXPECT_TRUE(InShard("a", Shard{2, 3}));
  EXPECT_TRUE(InShard("a", Shard{6, 7}));
  EXPECT_TRUE(InShard("lab-pc-03", Shard{2, 3}));
  EXPECT_TRUE(InShard("lab-pc-03", Shard{1, 7}));
  EXPECT_FALSE(InShard("lab-pc-03", Shard{2, 7}));
}

}  // namespace
