// The kinds of virtual disk, each in its own file; OpenVirtualDisk chooses among them by
// signature. Every opening raises 57 when the disk cannot be read.
#pragma once

#include <memory>
#include <string>

#include "disk/virtual_disk.h"

std::unique_ptr<VirtualDisk> OpenRawDisk(const std::string& hostPath);

// parentDepth counts the differencing images above this one, so that a chain of parents
// that loops back on itself ends in failure instead of recursing without end.
bool IsVhdFile(const std::string& hostPath);
std::unique_ptr<VirtualDisk> OpenVhdDisk(const std::string& hostPath, int parentDepth = 0);
bool IsVmdkFile(const std::string& hostPath);
std::unique_ptr<VirtualDisk> OpenVmdkDisk(const std::string& hostPath, int parentDepth = 0);
bool IsQcowFile(const std::string& hostPath);
std::unique_ptr<VirtualDisk> OpenQcowDisk(const std::string& hostPath, int parentDepth = 0);

// The deepest chain of parent or backing images followed.
constexpr int kMaxParentDepth = 16;

// The host path of a parent or backing image as its child names it: an absolute path as it
// stands, else relative to the child's folder; a Windows path (a VHD's parent locator) by
// its last component in the child's folder. Empty when no such file exists.
std::string ParentPath(const std::string& childPath, const std::string& storedName);

// The folder part of a host path: "" for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& hostPath);
