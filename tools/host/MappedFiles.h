#pragma once

#include <string>
#include <vector>

namespace marlquent::host
{

// The files this process has mapped into memory (its binaries and libraries among them), each once, in the
// order /proc/self/maps lists them, by their canonical paths.
std::vector<std::string> mappedFiles();

// Whether `path` names a file inside `folder` (both canonical).
bool isInside(const std::string& path, const std::string& folder);

} // namespace marlquent::host
