// The SHA-256 of one object's bytes, given piece by piece in their order, for the recording and
// the verification alike (one object at a time).
#pragma once

#include <string_view>

#include "data/sha256.h"

// A new object; whatever was added for an object left unfinished is dropped.
void BeginObjectDigest();
void AddToObjectDigest(std::string_view piece);
// The digest of every byte added since BeginObjectDigest.
Sha256Digest EndObjectDigest();
