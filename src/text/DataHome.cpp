/*
 * Finds the program's data folder from the environment and creates it with owner-only access.
 * Before the folder is used, the code checks that it is a folder and belongs to the effective
 * user.
 */
#include "text/DataHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

std::string DataHome()
{
    // A relative or empty XDG_DATA_HOME falls through to HOME.
    if (const char* p = std::getenv("XDG_DATA_HOME"); p && *p == '/')
        return std::string(p) + "/albumora";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/albumora";
    return {};
}

bool MakeDataHome(const std::string& strDir)
{
    if (strDir.empty())
        return false;
    const std::filesystem::path dir = std::filesystem::path(strDir).lexically_normal();
    std::error_code ec;
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), ec);
    // EEXIST is accepted here; the stat below then checks that the path is a folder owned by the
    // effective user.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat sb;
    if (::stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid())
        return false;
    // Group and other bits are cleared, so 0755 becomes 0700.
    return (sb.st_mode & 077) == 0 || ::chmod(dir.c_str(), sb.st_mode & 0700) == 0;
}
