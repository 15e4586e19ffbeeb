// Opening a virtual disk: the reader chosen by the signature the file carries.
#pragma once

#include <memory>
#include <string>

#include "disk/virtual_disk.h"

// The disk in the file or block device at hostPath. Raises 57 when it cannot be opened: no
// such file, no permission, a container the library refuses (encrypted, damaged header), or a
// parent or backing file that is missing or cannot be read itself.
std::unique_ptr<VirtualDisk> OpenVirtualDisk(const std::string& hostPath);
