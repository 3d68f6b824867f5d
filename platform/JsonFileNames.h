#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace marlquent
{

// The names of the files directly inside `folder` (links followed, no folders) that end in ".json" exactly,
// as the file system holds them: bytes, not necessarily UTF-8, sorted bytewise. Empty when the folder is
// missing. The framework's own listing decodes every name as UTF-8, so a name in another encoding would come
// back changed and lead to no file.
std::vector<std::string> jsonFileNamesIn(const juce::File& folder);

// Whether a file name ends in ".json" exactly (".JSON" does not).
bool hasJsonExtension(const std::string& fileName);

constexpr const char* jsonExtension = ".json";

} // namespace marlquent
