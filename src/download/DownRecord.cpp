#include "download/DownRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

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

void CDownRecord::Open(const std::u16string& strFolder, bool bLoad)
{
    Close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strFolder = strFolder;
    if (!bLoad)
        return;
    std::ifstream in(FsPath(strFolder + kDownRecordName), std::ios::binary);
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
}

void CDownRecord::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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
        const std::string path = FsPath(m_strFolder + kDownRecordName);
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return 0;
        struct stat sb;
        if (::fstat(m_fd, &sb) == 0 && sb.st_size == 0) {
            WriteAllFd(m_fd, kHeader);
        } else {
            // A line torn by a crash is ended first, so that it cannot swallow the next one.
            char last = '\n';
            int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

CDownRecord& JobRecord()
{
    static CDownRecord s_record;
    return s_record;
}

std::u16string PrimaryAddress(const std::u16string& strJobUrl)
{
    size_t crlf = strJobUrl.find(u"\r\n");
    return crlf == std::u16string::npos ? strJobUrl : strJobUrl.substr(0, crlf);
}
