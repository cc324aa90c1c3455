/*
 * Writes files so that a reader never sees them half written. Create opens a randomly named,
 * locked temporary file beside the target, and Write and Truncate fill it. Then either Commit
 * renames it over the target, or CommitKeepExisting places it under the first free name without
 * replacing anything. On any failure, Discard (also run by the destructor and by move assignment)
 * closes and unlinks the temporary file. RemoveStaleParts uses the lock to remove only left-overs
 * whose writer is gone.
 */
#include "text/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "text/StringCtrl.h"

namespace {

// Create and IsTempName both use this prefix, so the cleaner only matches names built the same
// way.
constexpr char kTempPrefix[] = ".albumora-";

// A bare name with no slash gives ".". For "/a", it gives "", so Create builds "/.albumora-….part"
// at the root.
std::string FolderOf(const std::string& strPath)
{
    size_t slash = strPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : strPath.substr(0, slash);
}

// 64 unpredictable bits: one system call, where a std::random_device would open and set up a
// source for every file (a download creates one file per picture).
unsigned long long RandomBits()
{
    unsigned long long bits = 0;
    // This runs when getrandom fails or returns fewer bytes. The counter makes two fallback
    // results differ even when the device yields the same words.
    if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
        static std::atomic<unsigned long long> s_nCounter{0};
        std::random_device rd;
        bits = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ s_nCounter.fetch_add(1);
    }
    return bits;
}

} // namespace

bool WriteAllFd(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    size_t n = bytes.size();
    // An interrupted write is retried. A write of zero bytes is reported as EIO, so the loop
    // cannot spin forever.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three errors mean the flag is unsupported. Any other error, including EEXIST for a
    // taken name, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

namespace {

bool IsTempName(const char* name)
{
    size_t len = std::strlen(name);
    // The suffix tests index from the end, so the name must hold at least five bytes.
    if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0 || len < 5)
        return false;
    return std::strcmp(name + len - 5, ".part") == 0 || std::strcmp(name + len - 4, ".tmp") == 0;
}

} // namespace

CAtomicFile::CAtomicFile(CAtomicFile&& other) noexcept
{
    *this = std::move(other);
}

// The object's own temporary file is removed first. The source is left with fd -1 and empty paths,
// so its destructor unlinks nothing.
CAtomicFile& CAtomicFile::operator=(CAtomicFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_nErrno = std::exchange(other.m_nErrno, 0);
        m_nFixedMode = std::exchange(other.m_nFixedMode, -1);
        m_strTemp = std::move(other.m_strTemp);
        m_strTarget = std::move(other.m_strTarget);
        other.m_strTemp.clear();
        other.m_strTarget.clear();
    }
    return *this;
}

// Up to eight random names are tried, and only a name collision (EEXIST) leads to another try.
// When all fail, m_strTemp is left empty so that Discard removes nothing.
bool CAtomicFile::Create(const std::string& strTarget, unsigned nMode)
{
    Discard();
    m_strTarget = strTarget;
    m_nErrno = 0;
    const std::string dir = FolderOf(strTarget);
    for (int i = 0; i < 8; ++i) {
        char name[64];
        // The name takes 1 + 10 + 16 + 5 = 32 characters plus the terminator, well within 64.
        std::snprintf(name, sizeof name, "/%s%016llx.part", kTempPrefix, RandomBits());
        m_strTemp = dir + name;
        m_fd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(nMode));
        if (m_fd >= 0) {
            // Held until the file is closed: a run that finds the file unlocked knows its writer died.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_nErrno = errno;
    m_strTemp.clear();
    return false;
}

bool CAtomicFile::Write(const char* p, size_t n)
{
    // After a failed write the file stays open with whatever part was written, until Truncate,
    // Discard or the destructor.
    if (m_fd < 0)
        return false;
    if (!WriteAllFd(m_fd, std::string_view(p, n))) {
        m_nErrno = errno;
        return false;
    }
    return true;
}

bool CAtomicFile::Truncate()
{
    // The offset is reset after ftruncate so that the next Write starts at byte 0 rather than
    // leaving a hole. With no open file, the error is EBADF.
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_nErrno = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

// The descriptor is always closed and set to -1, even when the sync fails. m_nErrno keeps the
// first error.
bool CAtomicFile::Finish(bool bSync)
{
    if (m_fd < 0)
        return false;
    bool ok = !bSync || ::fdatasync(m_fd) == 0;
    if (!ok)
        m_nErrno = errno;
    // Closing reports delayed write errors (a full disk on some file systems).
    if (::close(m_fd) != 0 && ok) {
        m_nErrno = errno;
        ok = false;
    }
    m_fd = -1;
    return ok;
}

bool CAtomicFile::Commit(bool bSync)
{
    // The settings or cookie file a user made private stays private.
    struct stat sb;
    // A fixed mode that cannot be applied aborts the commit. Otherwise an existing target's
    // permission bits, including setuid and sticky, are copied. A new target keeps the mode Create
    // opened it with.
    if (m_fd >= 0 && m_nFixedMode >= 0) {
        if (::fchmod(m_fd, static_cast<mode_t>(m_nFixedMode)) != 0) {
            m_nErrno = errno;
            Discard();
            return false;
        }
    } else if (m_fd >= 0 && ::stat(m_strTarget.c_str(), &sb) == 0) {
        ::fchmod(m_fd, sb.st_mode & 07777);
    }
    if (!Finish(bSync) || ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        // An errno recorded earlier, for instance by Finish, wins over rename's.
        if (m_nErrno == 0)
            m_nErrno = errno;
        Discard();
        return false;
    }
    // Clearing the path keeps the destructor's Discard from unlinking the file now at the target.
    m_strTemp.clear();
    return true;
}

// The target itself is tried first, then "name(1).ext", "name(2).ext" and so on, up to 100000
// names. For example, if "a.jpg" holds other bytes and "a(1).jpg" is free, the result is Saved
// with strFinal "a(1).jpg". No permissions are copied here.
CAtomicFile::EKeep CAtomicFile::CommitKeepExisting(bool bSync, std::string& strFinal)
{
    if (!Finish(bSync)) {
        Discard();
        return EKeep::Failed;
    }
    for (unsigned n = 0; n < 100000; ++n) {
        const std::string candidate = n == 0 ? m_strTarget : NumberedPath(m_strTarget, n);
        int err = RenameNoReplace(m_strTemp, candidate);
        if (err == 0) {
            m_strTemp.clear();
            strFinal = candidate;
            return EKeep::Saved;
        }
        if (err != EEXIST) {
            m_nErrno = err;
            break;
        }
        // A taken name holding exactly these bytes ends the search. The duplicate is dropped and
        // the existing file is reported.
        if (SameFileBytes(m_strTemp, candidate)) {
            Discard();
            strFinal = candidate;
            return EKeep::Identical;
        }
    }
    Discard();
    return EKeep::Failed;
}

// Empty once the file was committed or discarded. pread at explicit offsets leaves no shared file
// position. A file shorter than n gives fewer bytes.
std::string CAtomicFile::Head(size_t n) const
{
    // The writer's descriptor is write-only: read through a descriptor of our own.
    const int fd = m_strTemp.empty() ? -1 : ::open(m_strTemp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool CAtomicFile::SameBytesAs(const std::string& strPath) const
{
    return !m_strTemp.empty() && SameFileBytes(m_strTemp, strPath);
}

// Can be called any number of times. After a commit m_strTemp is empty, so the placed file is left
// alone.
void CAtomicFile::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_strTemp.empty())
        ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

namespace {

bool WriteAtomic(const std::string& strPath, std::string_view bytes, bool bSync, unsigned nMode, bool bFixMode)
{
    CAtomicFile file;
    if (bFixMode)
        file.FixMode(nMode);
    // errno is saved before Discard, whose close and unlink may overwrite it. Commit discards by
    // itself on failure.
    if (!file.Create(strPath, nMode) || !file.Write(bytes)) {
        int err = file.Errno();
        file.Discard();
        errno = err;
        return false;
    }
    if (!file.Commit(bSync)) {
        errno = file.Errno();
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string& strPath, std::string_view bytes, bool bSync, unsigned nMode)
{
    return WriteAtomic(strPath, bytes, bSync, nMode, false);
}

bool WritePrivateFileAtomic(const std::string& strPath, std::string_view bytes, bool bSync)
{
    return WriteAtomic(strPath, bytes, bSync, 0600, true);
}

// Examples: "/x/photo.jpg" with 2 gives "/x/photo(2).jpg", ".bashrc" gives ".bashrc(2)" and
// "README" gives "README(2)". The name goes through UTF-16 so that the cut falls on whole
// characters.
std::string NumberedPath(const std::string& strPath, unsigned nCounter)
{
    size_t slash = strPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = strPath.substr(nameStart);
    size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        dot = name.size();
    return strPath.substr(0, nameStart) +
           ToUtf8(NumberedName(FromUtf8(name.substr(0, dot)), nCounter, FromUtf8(name.substr(dot))));
}

std::u16string FitComponent(const std::u16string& strStem, size_t nSuffixBytes)
{
    // A suffix of 255 bytes or more leaves a budget of 0, which empties the stem.
    const size_t budget = nSuffixBytes >= kMaxNameBytes ? 0 : kMaxNameBytes - nSuffixBytes;
    if (Utf8Length(strStem) <= budget)
        return strStem;
    return CutToUtf8Bytes(strStem, budget);
}

// Example: a 300-byte ASCII stem with counter 3 and ".jpg" keeps 255 - 3 - 4 = 248 stem bytes.
std::u16string NumberedName(const std::u16string& strStem, unsigned nCounter, const std::u16string& strExt)
{
    const std::u16string strCounter = u"(" + AsciiToU16(std::to_string(nCounter)) + u")";
    return FitComponent(strStem, Utf8Length(strCounter) + Utf8Length(strExt)) + strCounter + strExt;
}

int RemoveStaleParts(const std::string& strFolder)
{
    DIR* dir = ::opendir(strFolder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    std::string base = strFolder;
    if (!base.empty())
        EnsureTrailingSlash(base);
    while (dirent* ent = ::readdir(dir)) {
        if (!IsTempName(ent->d_name))
            continue;
        const std::string path = base + ent->d_name;
        // O_NOFOLLOW makes the open fail on a symlink bearing a temporary name, so only the entry
        // itself is checked. Entries that cannot be opened are skipped.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat sb;
        // A live writer holds its lock for as long as the file is open.
        if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

// Different sizes, or a file that cannot be opened, give false without reading anything. Otherwise
// both files are compared in 64 KiB chunks, and the loop stops after the first short read.
bool SameFileBytes(const std::string& strA, const std::string& strB)
{
    struct stat sa, sb;
    if (::stat(strA.c_str(), &sa) != 0 || ::stat(strB.c_str(), &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    FILE* fa = std::fopen(strA.c_str(), "rb");
    FILE* fb = std::fopen(strB.c_str(), "rb");
    bool same = fa && fb;
    char ba[65536], bb[65536];
    while (same) {
        size_t na = std::fread(ba, 1, sizeof ba, fa);
        size_t nb = std::fread(bb, 1, sizeof bb, fb);
        if (na != nb || std::memcmp(ba, bb, na) != 0)
            same = false;
        if (na < sizeof ba)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}
