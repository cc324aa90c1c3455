#include "download/PicJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "core/WorkState.h"
#include "download/DownFile.h"
#include "download/DownList.h"
#include "download/DownRecord.h"
#include "text/Ascii.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

std::u16string Dec(long long n)
{
    return AsciiToU16(std::to_string(n));
}

std::u16string Dec04(long long n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld", n);
    return AsciiToU16(buf);
}

void ReplaceEscape(std::u16string& text, char16_t digit, const std::u16string& value)
{
    const char16_t esc[] = {u'?', digit, 0};
    StrReplace(text, esc, value);
}

std::u16string CounterKey(const std::u16string& strName, const std::u16string& strExt)
{
    // '/' never occurs in a cleaned name, so name and extension cannot run into each other.
    return LowerAscii(strName) + u'/' + LowerAscii(strExt);
}

} // namespace

bool HasPicExt(const std::u16string& strName)
{
    size_t dot = strName.rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    std::u16string ext = LowerAscii(std::u16string_view(strName).substr(dot));
    return ext == u".jpeg" || ext == u".jpg" || ext == u".bmp" || ext == u".gif" || ext == u".png" ||
           ext == u".tif";
}

int FindJobName(const ST_DOWNJOB& job, const std::u16string& strName)
{
    const auto& index = job.mapNameIndex;
    auto it = index.find(LowerAscii(strName));
    return it == index.end() ? -1 : it->second;
}

void SetDirTime(const std::u16string& strFolder, time_t tTime)
{
    if (tTime == 0)
        return;
    timespec times[2] = {{tTime, 0}, {tTime, 0}};
    ::utimensat(AT_FDCWD, FsPath(strFolder).c_str(), times, 0);
}

// The lines said when a file or folder of an album is refused.
constexpr char16_t kForeignFolderText[] = u"文件夹属于其他用户，不保存到这里：";
constexpr char16_t kLinkRefusedText[] = u"相册文件夹中的符号链接不予使用：";

std::u16string ReadLastMark(const std::u16string& strFolder)
{
    // One address: a marker larger than this is none of ours.
    const std::string bytes = ReadAlbumFile(strFolder, u"pic.nvx", 64 * 1024);
    std::u16string mark;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (c == u'\n')
            break;
        mark.push_back(c);
    }
    return mark;
}

void WriteLastMark(const std::u16string& strUrl, const std::u16string& strFolder)
{
    // A complete re-run leaves the marker it found untouched, like the pictures.
    if (ReadLastMark(strFolder) == strUrl)
        return;
    WriteWholeFile(strFolder + u"pic.nvx", Utf16LeBytes(strUrl));
}

std::u16string AlbumFolderName(const ST_SITESET& set, const ST_ALBUMLIST& list, const ST_PERLISTRECORD& album,
                               int nSiteType)
{
    const int nCount = list.Count();
    std::u16string strDir = set.byAlbumDirType != 0 ? std::u16string() : album.strName;
    strDir = SzGet(set.szAlbumPrefix) + strDir + SzGet(set.szAlbumSuffix);
    ReplaceEscape(strDir, u'1', album.strName);
    ReplaceEscape(strDir, u'3', Dec(static_cast<long long>(album.nIndex) + 1));
    ReplaceEscape(strDir, u'4', Dec(static_cast<long long>(nCount) - album.nIndex));
    if (nSiteType == 0)
        ReplaceEscape(strDir, u'5', album.strCreateTime);
    ReplaceEscape(strDir, u'9', Dec04(static_cast<long long>(album.nIndex) + 1));
    MakeValidName(strDir, 0, false);
    // A folder name must fit one file-name component as well.
    return FitComponent(strDir, 0);
}

ST_PICNAME NamePicture(const ST_SITESET& set, const ST_ALBUMLIST& list, const ST_PERLISTRECORD& album,
                       const std::u16string& strSubDir1, const ST_DOWNJOB& job, const std::u16string& strUrl,
                       const std::u16string& strCaption, const std::u16string& strLead)
{
    const size_t n = job.arrUrl.size();
    // The caption is remote text: it is always cleaned into one name, never taken as a path.
    bool bNumbered = false;
    std::u16string strBase;
    size_t slash = strUrl.rfind(u'/');
    if (set.byNameType == 0) {
        strBase = strCaption;
        MakeValidName(strBase, 0, false);
        if (strBase.empty())
            strBase = album.strName;
    } else if (set.byNameType == 2 && slash != std::u16string::npos && slash >= 1) {
        strBase = strUrl.substr(slash + 1);
    } else {
        strBase = Dec(static_cast<long long>(n) + 1);
        bNumbered = true;
    }

    std::u16string strName = SzGet(set.szPrefix) + strBase + SzGet(set.szSuffix);
    ReplaceEscape(strName, u'1', album.strName);
    if (strName.find(u"?2") != std::u16string::npos)
        bNumbered = true;
    ReplaceEscape(strName, u'2', Dec(static_cast<long long>(n) + 1));
    ReplaceEscape(strName, u'3', Dec(static_cast<long long>(album.nIndex) + 1));
    ReplaceEscape(strName, u'4', Dec(album.nScore));
    ReplaceEscape(strName, u'5', Dec(album.nValue));
    ReplaceEscape(strName, u'6', Dec(list.nSelected));
    ReplaceEscape(strName, u'7', Dec(list.Count()));
    ReplaceEscape(strName, u'8', strSubDir1);
    ReplaceEscape(strName, u'9', Dec04(static_cast<long long>(album.nIndex) + 1));
    ReplaceList(strName, SzGet(set.szReplaceFrom), SzGet(set.szReplaceTo));
    strName = strLead + strName;
    MakeValidName(strName, VALIDNAME_TIME, true);

    std::u16string strExt = u".jpg";
    if (HasPicExt(strName)) {
        size_t dot = strName.rfind(u'.');
        strExt = strName.substr(dot);
        strName.resize(dot);
    }
    // One name may hold 255 bytes of UTF-8 here; the folder's length does not matter, so
    // numbered names keep their numbers whatever the folder.
    strName = FitComponent(strName, Utf8Length(strExt));

    ST_PICNAME out;
    out.strFile = strName + strExt;
    if (n > 0 && !bNumbered && FindJobName(job, out.strFile) >= 0) {
        out.strCounterKey = CounterKey(strName, strExt);
        auto it = job.mapCounter.find(out.strCounterKey);
        out.nCounter = it == job.mapCounter.end() ? 0 : it->second;
        do
            out.strFile = NumberedName(strName, ++out.nCounter, strExt);
        while (FindJobName(job, out.strFile) >= 0);
    }
    return out;
}

bool PrepareAlbumFolder(CWorkState& st, int nAlbum)
{
    ST_DOWNJOB& job = *st.g_pJob;
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    if (pAlbum == nullptr)
        return false;
    const std::u16string strBaseFolder = job.strFolder;
    job.bFixExt = (st.m_JobSet.wFlags & SSF_FIX_FORMAT) != 0;
    const std::u16string strDir =
        AlbumFolderName(st.m_JobSet, *st.m_pAlbumList, *pAlbum, st.m_nSiteType.load());
    if (!strDir.empty())
        job.strFolder += strDir + u"/";
    std::error_code ec;
    if (FolderIsOurs(strBaseFolder))
        std::filesystem::create_directory(std::filesystem::path(FsPath(job.strFolder)), ec);
    // Another user could swap files or links in a folder of theirs under the run: nothing is
    // saved there. Said once per folder (every next picture of the album lands here again).
    for (const std::u16string& strCheck : {strBaseFolder, job.strFolder}) {
        if (FolderIsOurs(strCheck))
            continue;
        if (job.strRefusedFolder != strCheck) {
            job.strRefusedFolder = strCheck;
            st.Hooks().Notify(ENotice::UnsafeAlbumFile, kForeignFolderText + strCheck);
        }
        job.strFolder = strBaseFolder;
        return false;
    }
    SetDirTime(job.strFolder, std::time(nullptr));
    // Another process downloading into this folder is waited for, so that its record and
    // marker are read once it is done and nothing is fetched twice; a stop ends the wait,
    // and the album then starts afresh at its next picture.
    const bool bOpen = RecordOf(job).Open(
        job.strFolder, !st.m_bIgnoreRecord.load(),
        [&st] { return st.m_byDownState.load() == DOWN_STOP_ASKED; },
        [&st, &job, nAlbum] {
            st.Hooks().ShowStatus(EStatus::Picture, u"另一个程序正在下载这个相册，等待它完成......");
            ST_DOWNEVENT ev;
            ev.eKind = EDownEvent::AlbumBusy;
            ev.nAlbum = nAlbum;
            ev.strFolder = job.strFolder;
            st.Hooks().OnDownEvent(ev);
        });
    if (!bOpen) {
        job.strFolder = strBaseFolder;
        return false;
    }
    // The files the program keeps here are never opened through a link (OpenAlbumFile); one
    // planted under their names is named once, and the pictures are saved as always.
    const std::u16string strAlbumName = FitComponent(pAlbum->strName, 4);
    const uint16_t wFlags = st.m_JobSet.wFlags;
    for (const std::u16string& strName :
         {std::u16string(kDownRecordName), std::u16string(kAlbumLockName), std::u16string(u"pic.nvx"),
          (wFlags & SSF_ORIGNAME_FILE) ? strAlbumName + u".txt" : std::u16string(),
          (wFlags & SSF_THUNDER_ONLY) ? strAlbumName + u".lst" : std::u16string()})
        if (!strName.empty() && IsLinkInFolder(job.strFolder, strName))
            st.Hooks().Notify(ENotice::UnsafeAlbumFile, kLinkRefusedText + job.strFolder + strName);
    st.m_strLastMark = job.bMarker ? ReadLastMark(job.strFolder) : std::u16string();
    // Left-overs of a run that was killed mid-picture; a live writer's files are locked.
    RemoveStaleParts(FsPath(job.strFolder));
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::AlbumStarted;
    ev.nAlbum = nAlbum;
    ev.strAlbum = pAlbum->strName;
    ev.strFolder = job.strFolder;
    st.Hooks().OnDownEvent(ev);
    return true;
}

void AddPicToJob(CWorkState& st, const std::u16string& strUrl, const std::u16string& strCaption,
                 const std::u16string& strHeader, int nAlbum, const ST_POSTINFO& post)
{
    ST_DOWNJOB& job = *st.g_pJob;
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    if (pAlbum == nullptr)
        return;
    const size_t n = job.arrUrl.size();
    if (n == 0) {
        // One copy of the settings per album: a change in the window applies from the next album.
        st.TakeJobSettings(job.over);
        job.meta = st.TakeMetaSettings(job.over);
        // A new album: whatever emptied the job, the name index and counters start afresh.
        job.mapNameIndex.clear();
        job.mapCounter.clear();
        if (!PrepareAlbumFolder(st, nAlbum))
            return;
    }
    const ST_SITESET& set = st.m_JobSet;
    const std::u16string strLead = job.meta.bDateInName ? PostDatePrefix(post.nTakenAt) : std::u16string();
    ST_PICNAME name =
        NamePicture(set, *st.m_pAlbumList, *pAlbum, st.m_strSubDir1, job, strUrl, strCaption, strLead);

    if ((set.wFlags & SSF_SKIP_DOWNLOADED) && !st.m_strLastMark.empty() && strUrl == st.m_strLastMark) {
        st.m_byDownState = DOWN_ALBUM_DONE;
        return;
    }

    // A picture an earlier run saved, still on disk as recorded, keeps its file and is not
    // fetched again.
    const std::u16string strSaved = RecordOf(job).SavedName(strUrl);
    if (!strSaved.empty())
        name.strFile = strSaved;

    job.arrUrl.push_back(strUrl);
    job.arrName.push_back(name.strFile);
    job.arrHeader.push_back(strHeader);
    job.arrAlready.push_back(strSaved.empty() ? 0 : 1);
    job.arrPost.push_back(post);
    job.mapNameIndex.emplace(LowerAscii(name.strFile), static_cast<int>(n));
    if (name.nCounter > 0)
        job.mapCounter[name.strCounterKey] = name.nCounter;

    char buf[64];
    std::snprintf(buf, sizeof buf, "%d", job.Count());
    st.Hooks().ShowStatus(EStatus::Picture, u"已获取到" + AsciiToU16(buf) + u"张图片信息");
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::PictureFound;
    ev.nAlbum = nAlbum;
    ev.nIndex = static_cast<uint32_t>(n);
    ev.nCount = static_cast<uint32_t>(job.Count());
    ev.strUrl = PrimaryAddress(strUrl);
    ev.strFile = name.strFile;
    st.Hooks().OnDownEvent(ev);

    if (set.wFlags & SSF_ORIGNAME_FILE)
        AppendPicName(job.strFolder, pAlbum->strName, strCaption, job.Count() < 2);
}

void RebuildJobNameIndex(ST_DOWNJOB& job)
{
    job.mapNameIndex.clear();
    job.mapCounter.clear();
    for (size_t i = 0; i < job.arrName.size(); ++i)
        job.mapNameIndex.emplace(LowerAscii(job.arrName[i]), static_cast<int>(i));
}
