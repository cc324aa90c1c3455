#include "download/DownFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The rename would replace a link rather than write through it; still, a link there was
    // planted by someone, and the file is not put in its place.
    struct stat sb;
    if (::lstat(FsPath(strPath).c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return WriteFileAtomic(FsPath(strPath), bytes, false);
}

namespace {

// The folder's descriptor, or -1 (errno set). The folder itself may be the user's own link (a
// save folder kept on another disk); a link of anyone else's is not followed.
int OpenFolder(const std::u16string& strFolder)
{
    // Without its trailing slash: a slash would make even O_NOFOLLOW follow a link.
    std::string strDir = FsPath(strFolder);
    while (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    int dfd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        const int err = errno;
        struct stat lsb;
        if (::lstat(strDir.c_str(), &lsb) != 0 || !S_ISLNK(lsb.st_mode)) {
            errno = err;
            return -1;
        }
        if (lsb.st_uid != ::geteuid()) {
            errno = EPERM;
            return -1;
        }
        dfd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dfd < 0)
        return -1;
    struct stat sb;
    if (::fstat(dfd, &sb) != 0 || sb.st_uid != ::geteuid()) {
        ::close(dfd);
        errno = EPERM;
        return -1;
    }
    return dfd;
}

} // namespace

int OpenAlbumFile(const std::u16string& strFolder, std::u16string_view strName, int nFlags, unsigned nMode)
{
    const int dfd = OpenFolder(strFolder);
    if (dfd < 0)
        return -1;
    const std::string strFile = ToUtf8(std::u16string(strName));
    // Non-blocking while opening, so that a pipe planted under the name cannot hold the program.
    const int fd = ::openat(dfd, strFile.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            static_cast<mode_t>(nMode));
    const int err = errno;
    ::close(dfd);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!(nFlags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string ReadAlbumFile(const std::u16string& strFolder, std::u16string_view strName, size_t nMax)
{
    const int fd = OpenAlbumFile(strFolder, strName, O_RDONLY);
    if (fd < 0)
        return {};
    std::string out;
    char buf[65536];
    while (out.size() < nMax) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, nMax - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool IsLinkInFolder(const std::u16string& strFolder, std::u16string_view strName)
{
    struct stat sb;
    return ::lstat(FsPath(strFolder + std::u16string(strName)).c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
}

bool FolderIsOurs(const std::u16string& strFolder)
{
    const int dfd = OpenFolder(strFolder);
    if (dfd < 0)
        return errno != EPERM; // a missing folder is said where it is made
    ::close(dfd);
    return true;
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
