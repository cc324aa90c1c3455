#include "text/DataHome.h"

#include <cstdlib>

std::string DataHome()
{
    if (const char* p = std::getenv("XDG_DATA_HOME"); p && *p == '/')
        return std::string(p) + "/albumora";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/albumora";
    return {};
}
