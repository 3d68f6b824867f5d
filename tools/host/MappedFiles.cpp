/*
 * Lists the file paths mapped into this process, as read from /proc/self/maps, and tests whether a
 * path lies under a given folder.
 */
#include "MappedFiles.h"

#include <algorithm>
#include <fstream>

namespace marlquent::host
{

std::vector<std::string> mappedFiles()
{
    std::vector<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
    {
        // The path field is taken from the first slash to the end of the line. Anonymous mappings
        // have no slash and are skipped.
        const auto start = line.find('/');
        if (start == std::string::npos)
            continue;
        const auto path = line.substr(start);
        // The linear search keeps only the first occurrence of each path, because one file is
        // often mapped in several segments.
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    }
    return files;
}

bool isInside(const std::string& path, const std::string& folder)
{
    // For the folder "/a/b": "/a/b/c" passes. "/a/bc" fails because the next character is not '/'.
    // "/a/b/" fails because a path must be longer than the folder plus its slash.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace marlquent::host
