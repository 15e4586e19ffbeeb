// The SHA-256 of one object's bytes, given piece by piece in their order, for the recording and
// the verification alike (one object at a time). The first bytes of an object are digested in
// line; from there on a second thread takes the pieces while the caller reads on, so that the
// digest of a large object costs the pass little more than a copy of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/sha256.h"

// The objects to be digested next, this many of them, hold at least leastBytes in all. Where
// one of them must then be too large to be digested in line, the digest thread is started now,
// so that it is ready for that object by the time the caller comes to it.
void ExpectObjects(uint64_t leastBytes, int objects);

// A new object; whatever was added for an object left unfinished is dropped. An object known
// to be large (objectBytes) goes to the thread from its first byte; any other from the
// bytes it has beyond those taken in line.
void BeginObjectDigest(uint64_t objectBytes = 0);
void AddToObjectDigest(std::string_view piece);
// Room for the next piece of the object, pieceBytes long, where the caller may put the piece
// itself as it reads it for its own use (MatchByteCodesCopying does), to be handed over by
// AddPieceInRoom: one of the thread's slots, free. Null where the piece is to go to
// AddToObjectDigest instead: while pieces are digested in line, for a piece larger than a slot,
// and for the first and the last piece of the object announced.
char* RoomForNextPiece(size_t pieceBytes);
// Adds the piece that RoomForNextPiece gave room for, with nothing added in between. Where the
// caller did not put every byte of it there (wholeInRoom false), the piece is copied there now.
void AddPieceInRoom(std::string_view piece, bool wholeInRoom);
// The digest of every byte added since BeginObjectDigest.
Sha256Digest EndObjectDigest();

// The run is about to end: the digest thread stops looking for work and sleeps, and is moved
// to the main thread's processor, so that the end of the process need not wait for another
// processor to wake and end the thread there (on a virtual machine that took milliseconds at
// times), nor share its own processor with a thread still looking. A later use moves it off
// again and lets it look.
void ParkObjectDigestThread();

// True once the digest thread runs: it is started at the first object large enough for it (or
// by ExpectObjects) and kept to the end of the program. Where it cannot be started, every byte
// goes in line.
bool ObjectDigestThreadRuns();
