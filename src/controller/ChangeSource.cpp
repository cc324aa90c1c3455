// The album-list and download controller.

#include "controller/ChangeSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/WorkState.h"
#include "download/DownFile.h"
#include "download/DownList.h"
#include "download/DownProc.h"
#include "download/DownRecord.h"
#include "download/PicFix.h"
#include "download/PicJob.h"
#include "sites/Collected.h"
#include "sites/Instagram.h"
#include "sites/InstagramAddress.h"
#include "text/Ascii.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

std::u16string Format1(const char16_t* pszBefore, int n, const char16_t* pszAfter)
{
    return pszBefore + AsciiToU16(std::to_string(n)) + pszAfter;
}

// A sub-folder name an adapter set: one clean component followed by "/".
void CleanSubDir(std::u16string& s)
{
    MakeValidName(s, 0, false);
    if (!s.empty())
        EnsureTrailingSlash(s);
}

bool ExistsOrCreate(const std::u16string& strPath)
{
    const std::string strUtf8 = ToUtf8(strPath);
    struct stat sb;
    if (::stat(strUtf8.c_str(), &sb) == 0)
        return true;
    return ::mkdir(strUtf8.c_str(), 0777) == 0 || errno == EEXIST;
}

// The end of album nAlbum as the job shows it: name, folder, size and how its listing ended.
ST_DOWNEVENT AlbumFinishedEvent(CWorkState& st, int nAlbum)
{
    const ST_DOWNJOB& job = *st.g_pJob;
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::AlbumFinished;
    ev.nAlbum = nAlbum;
    if (const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum))
        ev.strAlbum = pAlbum->strName;
    ev.strFolder = job.strFolder;
    ev.nCount = static_cast<uint32_t>(job.Count());
    ev.eListEnd = job.eListEnd;
    ev.nHttpStatus = job.nListStatus;
    return ev;
}

// Reports the album's outcome; pictures that never ran (a stop, a full disk) are not tried.
void FinishAlbum(CWorkState& st, int nAlbum, uint32_t nFinished)
{
    ST_DOWNJOB& job = *st.g_pJob;
    const uint32_t nTotal = static_cast<uint32_t>(job.Count());
    ST_DOWNEVENT ev = AlbumFinishedEvent(st, nAlbum);
    FillAlbumCounts(job, nFinished, ev);
    ev.eReason = static_cast<EFailReason>(job.byAbort.load());
    if (ev.eReason == EFailReason::None && nTotal > nFinished && nFinished > 0)
        ev.eReason = EFailReason::Stopped;
    if (ev.eReason == EFailReason::DiskFull)
        st.Hooks().ShowStatus(EStatus::Picture, u"保存失败：磁盘已满");
    else if (ev.eReason == EFailReason::PermissionDenied)
        st.Hooks().ShowStatus(EStatus::Picture, u"保存失败：没有写入权限");
    RecordOf(job).Close();
    st.Hooks().OnDownEvent(ev);
}

// The address list for a download manager instead of the pictures.
void WriteAlbumList(CWorkState& st, int nAlbum)
{
    ST_DOWNJOB& job = *st.g_pJob;
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    // Cut like the caption file, so a long album name still gets its list.
    const std::u16string strFile = FitComponent(pAlbum ? pAlbum->strName : std::u16string(), 4) + u".lst";
    const bool bWritten = WriteDownList(job, job.strFolder + strFile);
    ST_DOWNEVENT ev = AlbumFinishedEvent(st, nAlbum);
    ev.strFile = strFile;
    ev.bListOnly = true;
    ev.eReason = bWritten ? EFailReason::None : EFailReason::WriteError;
    RecordOf(job).Close();
    st.Hooks().OnDownEvent(ev);
}

} // namespace

// The one rule for the marker of the last download: it belongs to a profile's whole listing,
// newest first. One post or reel saved into the owner's folder, a tab, stories or a highlight
// neither stops at it nor moves it, or a later "skip downloaded" run of the profile would stop
// at that item and miss the newer posts.
bool AlbumUsesMarker(const CWorkState& st, int nAlbum)
{
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    return pAlbum && ClassifyInstagramAddress(pAlbum->strAlbumUrl).eKind == EIgKind::Profile;
}

std::u16string ProfileFromAddress(std::u16string strAddress)
{
    CutAfter(strAddress, u"com/", true);
    CutBefore(strAddress, u"/");
    CutBefore(strAddress, u"?");
    CutBefore(strAddress, u"#");
    return strAddress;
}

void GetListFunc(CWorkState& st, const ST_RUNREQUEST& req)
{
    WindowHooks& hooks = st.Hooks();
    st.ReadExtIni();
    st.m_nSiteType = SITE_INSTAGRAM;
    st.m_strSubDir1.clear();
    st.m_strSubDir2.clear();

    std::u16string strAddress = req.strAddress;
    Trim(strAddress);
    if (strAddress.empty()) {
        hooks.Notify(ENotice::EmptyAddress);
        st.m_byListState = STATE_IDLE;
        return;
    }
    hooks.BeginListUI();

    bool bAutoDownload = false;
    // The scheme in any letter case, as a browser takes it ("HTTPS://WWW.INSTAGRAM.COM/NAME/").
    const std::u16string strLower = LowerAscii(strAddress);
    if (strLower.find(u"http://") == std::u16string::npos && strLower.find(u"https://") == std::u16string::npos) {
        hooks.Notify(ENotice::NoScheme);
    } else {
        if (req.nQQSubType)
            st.m_nQQSubType = *req.nQQSubType;
        if (st.m_nSiteType.load() == SITE_INSTAGRAM) {
            st.m_strSiteBase = strAddress;
            CutBefore(st.m_strSiteBase, u".com/");
            // A page is what its path names on any host (the web root's own included); only an
            // address that names none keeps the long-standing reading after "com/".
            const ST_IGADDRESS addr = ClassifyInstagramAddress(strAddress);
            if (addr.eKind != EIgKind::None)
                InstagramAddPage(st, addr);
            else
                InstagramAddProfile(st, ProfileFromAddress(strAddress));
            bAutoDownload = true;
        }
    }

    CleanSubDir(st.m_strSubDir1);
    CleanSubDir(st.m_strSubDir2);

    hooks.FitRowHeights();
    hooks.RedrawGrid();
    const int n = st.m_pAlbumList->Count();
    hooks.ShowStatus(EStatus::ListTitle, Format1(u"相册列表(共", n, u"个)"));
    hooks.ShowStatus(EStatus::Run, Format1(u"获取相册列表完成，共", n, u"个"));
    hooks.EndListUI();

    if (n > 0) {
        if (st.AddHistory(HISTORY_URL, strAddress)) {
            hooks.AddHistoryEntry(EHistory::Address, strAddress);
            st.SaveSoftDat();
        }
        if (bAutoDownload) {
            hooks.SelectEverything();
            hooks.RunDownloadCommand(req);
        }
    }
}

bool CreateSaveDir(CWorkState& st, std::u16string& strPath)
{
    Trim(strPath);
    EnsureTrailingSlash(strPath);
    // A leading "/" is the root here, so the walk starts after it instead of dropping it.
    size_t nPos = strPath[0] == u'/' ? 1 : 0;
    for (;;) {
        const size_t nSlash = strPath.find(u'/', nPos);
        if (nSlash == std::u16string::npos)
            return true;
        if (nSlash >= 1) {
            const std::u16string strPrefix = strPath.substr(0, nSlash);
            if (!ExistsOrCreate(strPrefix)) {
                st.Hooks().Notify(ENotice::FolderNotCreated, strPrefix);
                return false;
            }
        }
        nPos = nSlash + 1;
    }
}

void DownAlbumFunc(CWorkState& st, const ST_RUNREQUEST& req)
{
    WindowHooks& hooks = st.Hooks();
    st.ReadExtIni();

    std::u16string strBase = req.strFolder;
    Trim(strBase);
    if (strBase.empty()) {
        hooks.Notify(ENotice::NoSaveFolder);
        st.m_byDownState = STATE_IDLE;
        return;
    }
    EnsureTrailingSlash(strBase);
    strBase += st.m_strSubDir1 + st.m_strSubDir2;
    if (!CreateSaveDir(st, strBase)) {
        hooks.Notify(ENotice::SaveFolderUnusable);
        st.m_byDownState = STATE_IDLE;
        return;
    }

    SetDirTime(strBase, std::time(nullptr));
    hooks.BeginDownloadUI();
    ST_DOWNJOB& job = *st.g_pJob;
    job.strFolder = strBase;
    job.dwRetries = st.m_ExtSet.nRetries;
    job.dwRetryWaitMs = st.m_ExtSet.nRetryWaitMs;
    job.dwReadPauseMs = req.over.dwReadPauseMs.value_or(st.m_ExtSet.nReadPauseMs);
    job.qwMaxFileBytes = st.m_ExtSet.qwMaxFileBytes;
    job.over = req.over;

    // Only positions the album list still has: a stale position would name no album.
    const int nAlbums = st.m_pAlbumList->Count();
    std::vector<int> vecChosen;
    for (int nAlbum : req.vecAlbums)
        if (nAlbum >= 0 && nAlbum < nAlbums)
            vecChosen.push_back(nAlbum);
    const int nChosen = static_cast<int>(vecChosen.size());
    st.m_pAlbumList->nSelected = nChosen;
    if (nChosen == 0)
        hooks.Notify(ENotice::NoAlbumChosen);

    uint32_t nQueued = 0;
    bool bConfirmed = false;
    for (int i = 0; i < nChosen; ++i) {
        if (st.m_byDownState.load() == DOWN_STOP_ASKED)
            break;
        const int nAlbum = vecChosen[i];
        job.Reset(strBase);
        job.nAlbum = nAlbum;
        job.bMarker = AlbumUsesMarker(st, nAlbum);
        // Settings changed in the window from here on apply from the next album.
        const ST_DOWNPARAM param = st.TakeJobSettings(req.over);
        job.dwMinSizeK = param.wMinSizeK;
        job.dwMaxSizeK = param.wMaxSizeK;
        job.dwTimeoutSec = param.wTimeoutSec;
        st.m_byDownState = STATE_BUSY;
        hooks.ShowStatus(EStatus::Run, u"正在下载第" + AsciiToU16(std::to_string(i + 1)) + u"/" +
                                           AsciiToU16(std::to_string(nChosen)) + u"个图集");
        hooks.ShowStatus(EStatus::Picture, u"......");

        const int nSite = st.m_nSiteType.load();
        if (nSite == SITE_INSTAGRAM)
            IsCollectedAlbum(st, nAlbum) ? CollectedGetPics(st, nAlbum) : InstagramGetPics(st, nAlbum);
        else if (nSite > SITE_MAX_CLASSIFIED)
            hooks.Notify(ENotice::UnknownSite);
        if (st.m_byDownState.load() == DOWN_ALBUM_DONE)
            ReportListEnd(st, nAlbum, EListEnd::StoppedByMarker);

        const bool bHasPics = job.Count() > 0;
        if (st.m_byDownState.load() == DOWN_STOP_ASKED && bHasPics && !bConfirmed) {
            if (hooks.Ask(EQuestion::KeepStoppedPictures))
                bConfirmed = true;
        }
        if (!bHasPics || (st.m_byDownState.load() == DOWN_STOP_ASKED && !bConfirmed)) {
            FinishAlbum(st, nAlbum, 0);
            continue;
        }

        nQueued += static_cast<uint32_t>(job.Count());
        const uint16_t wFlags = st.m_JobSet.wFlags;
        if (wFlags & SSF_THUNDER_ONLY) {
            WriteAlbumList(st, nAlbum);
            continue;
        }
        hooks.ShowStatus(EStatus::Picture, u"已开始下载图片");
        std::thread manager = StartDownPicFunc(job, param.wThreads);
        if (!manager.joinable()) {
            hooks.Notify(ENotice::ThreadFailed);
            FinishAlbum(st, nAlbum, 0);
            continue;
        }
        manager.join();
        const uint32_t nFinished = static_cast<uint32_t>(std::max(job.nFinished.load(), 0));
        // The marker moves only past an album that is whole on disk: a picture that failed now
        // must be fetched by the next run that stops at the marker.
        if (job.bMarker && st.m_byDownState.load() != DOWN_STOP_ASKED && job.Complete() &&
            nFinished >= static_cast<uint32_t>(job.Count()))
            WriteLastMark(job.arrUrl[0], job.strFolder);
        if (wFlags & SSF_FIX_FORMAT)
            FixJobFormat(job);
        if (wFlags & SSF_FIX_ORDER)
            FixJobOrder(job);
        FinishAlbum(st, nAlbum, nFinished);
    }

    hooks.EndDownloadUI();
    if (nQueued > 0 && (st.m_JobSet.wFlags & SSF_OPEN_FOLDER))
        hooks.OpenFolder(job.strFolder);
}
