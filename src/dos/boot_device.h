// Logical sector 0 of a host directory drive: the first 512 bytes of the block device that
// holds the directory's file system, found from its device number through /sys/dev/block.
#pragma once

#include <string>

#include "dos/drive.h"

// Raises 57 when there is no such device or it cannot be read (no permission, too short).
SectorImage ReadBootDeviceSector0(const std::string& hostPath);
