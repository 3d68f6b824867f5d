/*
 * Lists the names of the regular files directly in a folder that end in ".json", sorted bytewise.
 * On POSIX systems it reads the folder with opendir, readdir and stat so each name keeps its raw
 * bytes; elsewhere it uses the framework's listing. A folder that cannot be opened yields an empty
 * list.
 */
#include "platform/JsonFileNames.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace marlquent
{
namespace
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
std::vector<std::string> namesOfFilesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    const std::string folderPath = folder.getFullPathName().toRawUTF8();
    DIR* directory = ::opendir(folderPath.c_str());
    if (directory == nullptr)
        return names;
    while (const auto* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        struct stat status
        {
        };
        // stat follows symbolic links, so a link to a regular file counts, while a dangling link
        // or any folder (including "." and "..") is left out.
        if (::stat((folderPath + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}
#else
std::vector<std::string> namesOfFilesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.push_back(file.getFileName().toStdString());
    return names;
}
#endif
} // namespace

bool hasJsonExtension(const std::string& fileName)
{
    const std::string extension = jsonExtension;
    // The size test keeps the start offset from wrapping: for "a.json" (6 bytes) the compare
    // starts at 1 and covers 5 bytes, and ".json" alone matches at 0.
    return fileName.size() >= extension.size() &&
           fileName.compare(fileName.size() - extension.size(), extension.size(), extension) == 0;
}

std::vector<std::string> jsonFileNamesIn(const juce::File& folder)
{
    auto names = namesOfFilesIn(folder);
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const auto& name) { return !hasJsonExtension(name); }),
        names.end());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace marlquent
