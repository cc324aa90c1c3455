#include "download/DownFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

std::string FsPath(const std::u16string& strPath)
{
    return ToUtf8(strPath);
}

std::u16string FileNameOf(const std::string& strPath)
{
    return FromUtf8(strPath.substr(strPath.rfind('/') + 1));
}

bool WriteWholeFile(const std::u16string& strPath, std::string_view bytes)
{
    return WriteFileAtomic(FsPath(strPath), bytes, false);
}

std::string Utf16LeBytes(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xff));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}
