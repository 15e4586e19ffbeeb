// SelfVerification reads the program file as binary: a text reading would take the first
// Ctrl-Z of the executable for the end of the file. The binary opening follows StartUp's
// existence test on the same channel, so it never creates a missing file.
#include "run/self_verification.h"

#include <string>

#include "data/channels_used.h"
#include "dos/channels.h"
#include "run/seal.h"

// The file goes through the seal check piece by piece, straight from the file layer's buffer.
bool SelfVerification() {
  CloseFile(kProgramChannel);
  OpenForBinaryRead(kProgramFileName, kProgramChannel);
  SealCheck check;
  do {
    check.Add(ReadCharsInPlace(kProgramChannel, kLongestRead));
  } while (!AtEnd(kProgramChannel));
  return check.Intact();
}
