// The object being digested: one SHA-256 state, fed in line with the bytes just read.
#include "data/object_digest.h"

namespace {

Sha256State g_objectDigest = Sha256Begin();

}  // namespace

void BeginObjectDigest() { g_objectDigest = Sha256Begin(); }

void AddToObjectDigest(std::string_view piece) { Sha256Add(g_objectDigest, piece); }

Sha256Digest EndObjectDigest() { return Sha256End(g_objectDigest); }
