#include "download/DownRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/AlbumList.h"
#include "download/DownFile.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

constexpr char kHeader[] = "# albumora download record 1: size, file name, address\n";

bool FileHasSize(const std::string& strPath, uint64_t qwSize)
{
    struct stat sb;
    return ::stat(strPath.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
           static_cast<uint64_t>(sb.st_size) == qwSize;
}

// A record far larger than any album's (a line per picture) is read no further.
constexpr size_t kMaxRecordBytes = 256u << 20;

// How often a waiting process looks at a busy album folder's lock again.
constexpr auto kLockPoll = std::chrono::milliseconds(100);
constexpr int kLockStopped = -2;

// True when fd is still the file at strPath: the holder removes the lock file before it lets go,
// so a lock won on a file already removed guards nothing.
bool StillAtPath(int fd, const std::string& strPath)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(strPath.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The lock's descriptor, -1 when the folder cannot hold the lock file, kLockStopped when fnStop
// ended the wait.
int TakeAlbumLock(const std::u16string& strFolder, const std::function<bool()>& fnStop,
                  const std::function<void()>& fnBusy)
{
    const std::string strPath = FsPath(strFolder + kAlbumLockName);
    for (bool bWaiting = false;;) {
        const int fd = OpenAlbumFile(strFolder, kAlbumLockName, O_RDWR | O_CREAT);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (StillAtPath(fd, strPath))
                return fd;
            ::close(fd);
            continue; // the holder has just removed it: take the next one
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR)
            return -1; // a file system without locks: go on as before
        if (!bWaiting && fnBusy)
            fnBusy();
        bWaiting = true;
        if (fnStop && fnStop())
            return kLockStopped;
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace

std::string CDownRecord::EscapeField(const std::string& strField)
{
    std::string out;
    out.reserve(strField.size());
    for (char c : strField) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string CDownRecord::UnescapeField(const std::string& strField)
{
    std::string out;
    out.reserve(strField.size());
    for (size_t i = 0; i < strField.size(); ++i) {
        char c = strField[i];
        if (c != '\\' || i + 1 == strField.size()) {
            out += c;
            continue;
        }
        char e = strField[++i];
        out += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    }
    return out;
}

bool CDownRecord::Open(const std::u16string& strFolder, bool bLoad, const std::function<bool()>& fnStop,
                       const std::function<void()>& fnBusy)
{
    Close();
    const int lockFd = TakeAlbumLock(strFolder, fnStop, fnBusy);
    if (lockFd == kLockStopped)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lockFd = lockFd;
    m_strFolder = strFolder;
    if (!bLoad)
        return true;
    std::istringstream in(ReadAlbumFile(strFolder, kDownRecordName, kMaxRecordBytes));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line torn by a crash has fewer fields (or a size that is no number): skipped.
        size_t t1 = line.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos || t1 == 0)
            continue;
        uint64_t qwSize = 0;
        bool bNumber = true;
        for (size_t i = 0; i < t1; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                bNumber = false;
                break;
            }
            qwSize = qwSize * 10 + static_cast<uint64_t>(line[i] - '0');
        }
        std::string strName = UnescapeField(line.substr(t1 + 1, t2 - t1 - 1));
        std::string strUrl = UnescapeField(line.substr(t2 + 1));
        if (!bNumber || strName.empty() || strUrl.empty() || strName.find('/') != std::string::npos)
            continue;
        m_mapSaved[FromUtf8(strUrl)] = SEntry{FromUtf8(strName), qwSize};
    }
    return true;
}

void CDownRecord::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // After the record's last line: the next process reads it whole. The lock file goes while
    // still locked, so the folder keeps only pictures and the record.
    if (m_lockFd >= 0) {
        ::unlink(FsPath(m_strFolder + kAlbumLockName).c_str());
        ::close(m_lockFd);
    }
    m_lockFd = -1;
    m_nWritten = 0;
    {
        std::lock_guard<std::mutex> lk(m_syncMutex);
        m_nSynced = 0;
        m_bSyncFailed = false;
    }
    m_mapSaved.clear();
    m_strFolder.clear();
}

std::u16string CDownRecord::SavedName(const std::u16string& strUrl) const
{
    auto it = m_mapSaved.find(PrimaryAddress(strUrl));
    if (it == m_mapSaved.end())
        return {};
    // Names in the record are plain names (checked when read): never a path out of the folder.
    if (!FileHasSize(FsPath(m_strFolder + it->second.strName), it->second.qwSize))
        return {};
    return it->second.strName;
}

bool CDownRecord::Append(const std::u16string& strUrl, const std::u16string& strName, uint64_t qwSize)
{
    const std::string line = std::to_string(qwSize) + "\t" + EscapeField(ToUtf8(strName)) + "\t" +
                             EscapeField(ToUtf8(PrimaryAddress(strUrl))) + "\n";
    const uint64_t nLine = WriteLine(line);
    return nLine != 0 && SyncThrough(nLine);
}

uint64_t CDownRecord::WriteLine(const std::string& strLine)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strFolder.empty())
        return 0;
    if (m_fd < 0) {
        m_fd = OpenAlbumFile(m_strFolder, kDownRecordName, O_WRONLY | O_CREAT | O_APPEND);
        if (m_fd < 0)
            return 0;
        struct stat sb;
        if (::fstat(m_fd, &sb) == 0 && sb.st_size == 0) {
            WriteAllFd(m_fd, kHeader);
        } else {
            // A line torn by a crash is ended first, so that it cannot swallow the next one.
            char last = '\n';
            int rfd = OpenAlbumFile(m_strFolder, kDownRecordName, O_RDONLY);
            if (rfd >= 0) {
                if (::pread(rfd, &last, 1, sb.st_size - 1) != 1)
                    last = '\n';
                ::close(rfd);
            }
            if (last != '\n')
                WriteAllFd(m_fd, "\n");
        }
    }
    // One write per line: an interrupted run leaves at most one torn last line, which is skipped.
    if (!WriteAllFd(m_fd, strLine))
        return 0;
    return ++m_nWritten;
}

bool CDownRecord::SyncThrough(uint64_t nLine)
{
    std::unique_lock<std::mutex> lk(m_syncMutex);
    while (m_nSynced < nLine && !m_bSyncFailed) {
        if (m_bSyncing) {
            m_cvSynced.wait(lk);
            continue;
        }
        // One sync covers every line written before it starts, whoever wrote it.
        m_bSyncing = true;
        lk.unlock();
        uint64_t nCovered = 0;
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            nCovered = m_nWritten;
            fd = m_fd;
        }
        const bool bOk = fd >= 0 && ::fdatasync(fd) == 0;
        lk.lock();
        m_bSyncing = false;
        // A failed sync leaves unknown which lines are durable: none written since counts as recorded.
        if (bOk)
            m_nSynced = std::max(m_nSynced, nCovered);
        else
            m_bSyncFailed = true;
        m_cvSynced.notify_all();
    }
    return m_nSynced >= nLine;
}

CDownRecord& RecordOf(ST_DOWNJOB& job)
{
    if (!job.pRecord)
        job.pRecord = std::make_shared<CDownRecord>();
    return *job.pRecord;
}

std::u16string PrimaryAddress(const std::u16string& strJobUrl)
{
    size_t crlf = strJobUrl.find(u"\r\n");
    return crlf == std::u16string::npos ? strJobUrl : strJobUrl.substr(0, crlf);
}
