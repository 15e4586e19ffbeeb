// Shards of a collection: a guard belongs to shard K of N by a stable hash of its name
// (64-bit FNV-1a of its bytes, modulo N, plus 1), the same on every host and in every run.
#pragma once

#include <string>

#include "options.h"

bool InShard(const std::string& name, const Shard& shard);
