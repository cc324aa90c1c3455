// The store of profiles collected in the browser, and their way into the picture job.

#include "sites/Collected.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "core/WorkState.h"
#include "download/PicJob.h"
#include "net/Url.h"
#include "sites/Instagram.h"
#include "sites/InstagramAddress.h"
#include "sites/PageCollector.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

struct ST_COLLECTED {
    std::u16string strPageUrl;
    std::vector<ST_WEBMEDIA> vecItems;
};

} // namespace

// The working state's store, keyed by album name. Shared pointers: a download reading one
// profile never sees it replaced under its feet.
struct ST_COLLECTEDPROFILES {
    std::map<std::u16string, std::shared_ptr<const ST_COLLECTED>> map;
};

namespace {

// The state's store under st.m_mxCollected, made on first use.
ST_COLLECTEDPROFILES& ProfilesLocked(CWorkState& st)
{
    if (!st.m_pCollected)
        st.m_pCollected = std::make_shared<ST_COLLECTEDPROFILES>();
    return *st.m_pCollected;
}

std::shared_ptr<const ST_COLLECTED> FindCollected(CWorkState& st, const ST_PERLISTRECORD* pAlbum)
{
    if (!pAlbum)
        return nullptr;
    std::lock_guard lock(st.m_mxCollected);
    const auto& map = ProfilesLocked(st).map;
    auto it = map.find(pAlbum->strName);
    // A profile listed later through the query route under the same name has another address.
    if (it == map.end() || it->second->strPageUrl != pAlbum->strAlbumUrl)
        return nullptr;
    return it->second;
}

} // namespace

int CollectedAddProfile(CWorkState& st, const std::u16string& strProfile, const std::u16string& strPageUrl,
                        const std::vector<ST_WEBMEDIA>& vecItems)
{
    ST_PERLISTRECORD rec;
    rec.strName = strProfile;
    rec.strAlbumUrl = strPageUrl;
    rec.nPicCount = static_cast<int32_t>(vecItems.size());
    const int nPos = st.m_pAlbumList->AddAlbum(rec) - 1;
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nPos);
    if (!pAlbum)
        return -1;
    auto pEntry = std::make_shared<ST_COLLECTED>();
    pEntry->strPageUrl = strPageUrl;
    pEntry->vecItems = vecItems;
    std::lock_guard lock(st.m_mxCollected);
    // Keyed by the name the list gave the album (cleaned, made unique).
    ProfilesLocked(st).map[pAlbum->strName] = std::move(pEntry);
    return nPos;
}

bool IsCollectedAlbum(CWorkState& st, int nAlbum)
{
    return FindCollected(st, st.m_pAlbumList->GetAlbum(nAlbum)) != nullptr;
}

namespace {

// Feeds items into the job in page order, with the post's caption, until the marker (state 2)
// or, with bStopEnds, a stop (state 3). Returns the state that ended it, or STATE_BUSY when every
// item went in.
uint8_t FeedItems(CWorkState& st, int nAlbum, const std::vector<ST_WEBMEDIA>& vecItems, bool bStopEnds)
{
    const std::u16string strRoot = InstagramWebRoot(st);
    for (size_t i = 0; i < vecItems.size(); ++i) {
        const ST_WEBMEDIA& item = vecItems[i];
        ST_POSTINFO info;
        info.strCode = FromUtf8(item.strCode);
        info.strPostUrl = item.strCode.empty() ? std::u16string() : strRoot + u"/p/" + info.strCode + u"/";
        info.strOwner = item.strUser;
        info.nTakenAt = item.nTakenAt;
        info.strCaption = item.strCaption;
        info.strMediaUrl = item.strUrl;
        info.nWidth = item.nWidth;
        info.nHeight = item.nHeight;
        info.bVideo = item.bVideo;
        // A carousel's children come one after another under their post's code.
        if (!item.strCode.empty()) {
            size_t first = i, last = i;
            while (first > 0 && vecItems[first - 1].strCode == item.strCode)
                --first;
            while (last + 1 < vecItems.size() && vecItems[last + 1].strCode == item.strCode)
                ++last;
            if (last > first) {
                info.nPlace = static_cast<uint32_t>(i - first + 1);
                info.nPlaces = static_cast<uint32_t>(last - first + 1);
            }
        }
        AddPicToJob(st, item.strUrl, item.strCaption, u"", nAlbum, info);
        const uint8_t byState = st.m_byDownState.load();
        if (byState == DOWN_ALBUM_DONE || (bStopEnds && byState == DOWN_STOP_ASKED))
            return byState;
    }
    return STATE_BUSY;
}

// The longest wait between two tries of a page that would not load.
constexpr uint32_t kMaxCollectWaitMs = 60000;

// A post's album goes by its owner, a highlight's by its owner and title: known only now. The
// folder is made at the first picture, so it takes this name; a re-run lands in it again.
void NameCollectedAlbum(ST_PERLISTRECORD& album, const ST_COLLECTRESULT& result)
{
    const ST_IGADDRESS addr = ClassifyInstagramAddress(album.strAlbumUrl);
    if (addr.eKind != EIgKind::Post && addr.eKind != EIgKind::Reel && addr.eKind != EIgKind::Highlight)
        return;
    if (result.strOwner.empty())
        return;
    std::u16string strName = InstagramAlbumName(addr, result.strOwner, result.strTitle, std::time(nullptr));
    // Remote text: cleaned into one folder name as every album name is.
    MakeValidName(strName, VALIDNAME_TIME, true);
    album.strName = std::move(strName);
}

// The listing end after feeding: the marker is the caller's to report. pResult: the collect's
// counts and wait, for a browser collect.
void ReportFed(CWorkState& st, int nAlbum, uint8_t byFed, EListEnd eEnd, const ST_COLLECTRESULT* pResult = nullptr)
{
    if (byFed == DOWN_ALBUM_DONE)
        return;
    const EListEnd eSaid = byFed == DOWN_STOP_ASKED ? EListEnd::StoppedByUser : eEnd;
    if (!pResult) {
        ReportListEnd(st, nAlbum, eSaid);
        return;
    }
    ReportListEnd(st, nAlbum, eSaid, 0, static_cast<uint32_t>(std::max(pResult->nRetryAfterSec, 0)),
                  pResult->nStatedPosts, static_cast<uint32_t>(std::max(pResult->nCollectedPosts, 0)));
}

} // namespace

void CollectedGetPics(CWorkState& st, int nAlbum)
{
    const std::shared_ptr<const ST_COLLECTED> pEntry = FindCollected(st, st.m_pAlbumList->GetAlbum(nAlbum));
    if (!pEntry) {
        ReportListEnd(st, nAlbum, EListEnd::NotAProfile);
        return;
    }
    ReportFed(st, nAlbum, FeedItems(st, nAlbum, pEntry->vecItems, true), EListEnd::Complete);
}

void BrowserGetPics(CWorkState& st, int nAlbum, const std::u16string& strPageUrl,
                    const std::u16string& strProfile)
{
    IPageCollector* pCollector = st.m_pCollector;
    if (!pCollector || !pCollector->Ready()) {
        ReportListEnd(st, nAlbum, EListEnd::NoBrowser);
        return;
    }
    WindowHooks& hooks = st.Hooks();
    const auto fnProgress = [&hooks, nAlbum](int nCount) {
        ST_DOWNEVENT ev;
        ev.eKind = EDownEvent::Collected;
        ev.nAlbum = nAlbum;
        ev.nCount = static_cast<uint32_t>(std::max(nCount, 0));
        hooks.ShowStatus(EStatus::Picture, u"已收集" + AsciiToU16(std::to_string(ev.nCount)) + u"张");
        hooks.OnDownEvent(ev);
    };
    // A page that could not be loaded at all gets the query route's tries: a busy or broken
    // service is tried again after doubling waits (a stop ends the waiting).
    ST_COLLECTRESULT result;
    CInstagramIo io(&st.m_byDownState);
    uint32_t dwWait = std::min(st.m_ExtSet.nRetryWaitMs, kMaxCollectWaitMs);
    for (uint32_t nTry = 0;; ++nTry) {
        result = pCollector->Collect(strPageUrl, strProfile, &st.m_byDownState, fnProgress);
        if (result.eEnd != ECollectEnd::Failed || !result.vecItems.empty() || nTry >= st.m_ExtSet.nRetries)
            break;
        io.Sleep(dwWait);
        dwWait = std::min(dwWait * 2, kMaxCollectWaitMs);
        if (st.m_byDownState.load() == DOWN_STOP_ASKED)
            break;
    }

    // The count the grid shows: what the collect found, unless it found nothing to trust (a
    // login wall, an unknown profile, a page that never loaded), and the count stays unknown.
    const bool bKnown = result.eEnd == ECollectEnd::Complete ||
                        ((result.eEnd == ECollectEnd::Stopped || result.eEnd == ECollectEnd::Failed ||
                          result.eEnd == ECollectEnd::RateLimited) &&
                         !result.vecItems.empty());
    if (ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum); pAlbum && bKnown) {
        pAlbum->nPicCount = static_cast<int32_t>(result.vecItems.size());
        NameCollectedAlbum(*pAlbum, result);
    }
    if (result.eEnd == ECollectEnd::Failed && !result.strDetail.empty())
        hooks.ShowStatus(EStatus::Picture, FromUtf8(result.strDetail));

    switch (result.eEnd) {
    case ECollectEnd::LoginWall:
        ReportListEnd(st, nAlbum, EListEnd::LoginWall);
        return;
    case ECollectEnd::NotFound:
        // Only a profile's page missing means there is no such user.
        ReportListEnd(st, nAlbum,
                      ClassifyInstagramAddress(strPageUrl).eKind == EIgKind::Profile
                          ? EListEnd::ProfileNotFound
                          : EListEnd::PageNotFound,
                      404);
        return;
    case ECollectEnd::Complete:
        // Fewer posts than the page states: the rest was never listed, so the run is no
        // complete one (no marker; a re-run fetches the rest). A profile stating 0 stays empty.
        ReportFed(st, nAlbum, FeedItems(st, nAlbum, result.vecItems, true),
                  result.nStatedPosts >= 0 && result.nCollectedPosts < result.nStatedPosts ? EListEnd::EarlyEnd
                                                                                           : EListEnd::Complete,
                  &result);
        return;
    case ECollectEnd::Stopped:
        // Everything collected before the stop is found, as in a listing stopped midway; the
        // question after it decides whether it is downloaded.
        ReportFed(st, nAlbum, FeedItems(st, nAlbum, result.vecItems, false), EListEnd::StoppedByUser, &result);
        return;
    case ECollectEnd::SecurityCheck:
        ReportListEnd(st, nAlbum, EListEnd::SecurityCheck, 0, 0, result.nStatedPosts, 0);
        return;
    case ECollectEnd::NoKnownItems:
        ReportListEnd(st, nAlbum, EListEnd::PageChanged, 0, 0, result.nStatedPosts, 0);
        return;
    case ECollectEnd::RateLimited:
        ReportFed(st, nAlbum, FeedItems(st, nAlbum, result.vecItems, true), EListEnd::RateLimited, &result);
        return;
    case ECollectEnd::Failed:
        // Nothing loaded: the service (or the engine) could not be reached; else only a part.
        // A stop while waiting to try again is the user's.
        if (result.vecItems.empty() && st.m_byDownState.load() == DOWN_STOP_ASKED) {
            ReportListEnd(st, nAlbum, EListEnd::StoppedByUser);
            return;
        }
        ReportFed(st, nAlbum, FeedItems(st, nAlbum, result.vecItems, true),
                  result.vecItems.empty() ? EListEnd::Unreachable : EListEnd::EarlyEnd, &result);
        return;
    }
}

void CollectedClear(CWorkState& st)
{
    std::lock_guard lock(st.m_mxCollected);
    ProfilesLocked(st).map.clear();
}

void CollectedForget(CWorkState& st, const std::u16string& strAlbumName)
{
    std::lock_guard lock(st.m_mxCollected);
    ProfilesLocked(st).map.erase(strAlbumName);
}

std::u16string WebOrigin(const std::u16string& strUrl)
{
    TUrlParts<char16_t> url;
    if (!SplitUrl(strUrl, url) || url.scheme.empty())
        return {};
    return LowerAscii(url.scheme) + u"://" + LowerAscii(url.authority);
}

bool IsOnWebHost(const std::u16string& strUrl, const std::u16string& strRoot)
{
    const std::u16string strOrigin = WebOrigin(strRoot);
    return !strOrigin.empty() && WebOrigin(strUrl) == strOrigin;
}

std::u16string PageWithoutQuery(const std::u16string& strUrl)
{
    return std::u16string(UrlWithoutQuery(strUrl));
}

std::u16string ProfileFromPageUrl(const std::u16string& strUrl, const std::u16string& strRoot)
{
    if (!IsOnWebHost(strUrl, strRoot))
        return {};
    std::u16string strPath = PageWithoutQuery(strUrl).substr(WebOrigin(strUrl).size());
    while (!strPath.empty() && strPath.front() == u'/')
        strPath.erase(0, 1);
    std::u16string strName = strPath.substr(0, strPath.find(u'/'));
    // The service's own pages (login, post, stories...) are no profile.
    return IsInstagramProfileName(strName) ? strName : std::u16string();
}

bool AlbumListsNewestFirst(const CWorkState& st, int nAlbum)
{
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    return !pAlbum || !IsStoryKind(ClassifyInstagramAddress(pAlbum->strAlbumUrl).eKind);
}
