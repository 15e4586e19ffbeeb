// What tests use to put a drive C: of their own in place of the one KX_DRIVE_C chooses.
#pragma once

#include <memory>

#include "dos/drive.h"

// A drive C: for tests, kept until replaced or cleared with nullptr; it wins over KX_DRIVE_C.
void SetDriveCForTest(std::unique_ptr<Drive> drive);
