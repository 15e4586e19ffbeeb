// The host's tools that tests run to make drives (mkfs.fat, the mtools, sfdisk, qemu-img). A
// test whose tool is missing stops there and counts as skipped, its message naming the tool,
// instead of failing in whatever fixture first ran it.
#pragma once

#include <string>

// True when an executable of this name is on PATH (or the name is a path to one).
bool HostToolFound(const std::string& name);

// Skips the running test when the tool is missing: marks the test skipped and leaves it at
// once, from however deep in its fixtures this is called.
void RequireHostTool(const std::string& name);
