// Instagram adapter: the profile album and the page-by-page enumeration of its posts.

#include "sites/Instagram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "core/WorkState.h"
#include "download/PicJob.h"
#include "net/RetryWait.h"
#include "net/URLSource2.h"
#include "net/Url.h"
#include "sites/Collected.h"
#include "sites/InstagramAddress.h"
#include "sites/InstagramPage.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

// Header lines of every request; the query adds its own lines after them.
constexpr char16_t kAgentBlock[] =
    u"User-Agent: Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/30.0.1599.101 Safari/537.36\r\nAccept-Encoding: gzip, deflate\r\n"
    u"Accept-Language:zh-CN,zh;q=0.8";

// The query asks for the next 50 posts after a cursor; owner id first, cursor second.
constexpr char kQueryBodyFormat[] =
    "q=ig_user(%s)+%%7B+media.after(%s%%2C+50)+%%7B%%0A++count%%2C%%0A++nodes+%%7B%%0A++++"
    "caption%%2C%%0A++++code%%2C%%0A++++comments+%%7B%%0A++++++count%%0A++++%%7D%%2C%%0A++++"
    "comments_disabled%%2C%%0A++++date%%2C%%0A++++dimensions+%%7B%%0A++++++height%%2C%%0A++++++"
    "width%%0A++++%%7D%%2C%%0A++++display_src%%2C%%0A++++id%%2C%%0A++++is_video%%2C%%0A++++likes+"
    "%%7B%%0A++++++count%%0A++++%%7D%%2C%%0A++++owner+%%7B%%0A++++++id%%0A++++%%7D%%2C%%0A++++"
    "thumbnail_src%%2C%%0A++++video_views%%0A++%%7D%%2C%%0A++page_info%%0A%%7D%%0A+%%7D&ref=users"
    "%%3A%%3Ashow&query_id=17846611669135658";

// Said when a page or query answer is larger than any the service sends (a few MiB of text).
constexpr char16_t kPageTooLargeText[] = u"页面过大，已停止获取本相册：";

// The body buffer the query is built in, terminating NUL included.
constexpr size_t kBodyBuffer = 1024;

// Fixed pages of the service (below the web root).
constexpr char16_t kRefererPath[] = u"/instagram/";
// Photo host the service used before its content network; reached over plain http.
constexpr char16_t kFormerPhotoHost[] = u"http://photos-a.ak.instagram.com";

// Top-level paths of the service that are not profiles.
constexpr const char16_t* kReservedPaths[] = {u"p",         u"reel",         u"reels",  u"tv",    u"stories",
                                              u"explore",   u"accounts",     u"direct", u"about", u"legal",
                                              u"developer", u"graphql",      u"query",  u"web",   u"api",
                                              u"challenge", u"auth_platform"};

// Host (and port) of the web root: a root without a scheme is taken as starting with its host.
std::u16string HostOf(const std::u16string& strRoot)
{
    TUrlParts<char16_t> url;
    if (SplitUrl(strRoot, url))
        return std::u16string(url.authority);
    return strRoot.substr(0, strRoot.find(u'/'));
}

std::u16string FormerPhotoPrefix(const std::u16string& strRoot)
{
    if (strRoot == kInstagramDefaultRoot)
        return kFormerPhotoHost;
    return u"http://" + HostOf(strRoot);
}

// Why the last answer was not a page, in the terms of the album's outcome.
bool IsStopAsked(const CWorkState& st)
{
    return st.m_byDownState.load() == DOWN_STOP_ASKED;
}

// One page (or post view) with the listing's retries: a busy or broken service gets a few more
// tries with doubling waits, or the wait its Retry-After asks for. An error status is not a page.
bool FetchPage(CWorkState& st, CInstagramIo& io, ST_URLREQUEST& req, CURLSource2& src)
{
    req.dwReadPauseMs = st.g_pJob->dwReadPauseMs.load(); // the run's read pause
    CRetryWait wait(st.m_ExtSet.nRetryWaitMs);
    for (uint32_t nTry = 0;; ++nTry) {
        if (io.Fetch(req, src) && src.nStatus < 400)
            return true;
        if (nTry >= st.m_ExtSet.nRetries || !IsTransient(FailReasonOf(src), src.nStatus) || IsStopAsked(st))
            return false;
        // The listing reads Retry-After on a 429 only.
        io.Sleep(wait.Next(src.nStatus == 429 ? src.nRetryAfterSec : -1));
        // A stop asked during the wait is seen at once: no more tries.
        if (IsStopAsked(st))
            return false;
    }
}

// How the listing ends when a page could not be had.
EListEnd EndOfFailedPage(const CWorkState& st, const CURLSource2& src, bool bProfilePage)
{
    if (IsStopAsked(st))
        return EListEnd::StoppedByUser;
    if (bProfilePage && src.nStatus == 404)
        return EListEnd::ProfileNotFound;
    if (bProfilePage && src.nStatus == 0 && src.eFail == ENetFail::Connect)
        return EListEnd::Unreachable;
    return EListEnd::EarlyEnd;
}

// A profile page that holds neither the owner id nor a post of the query route's shape is
// today's page: the query route can read nothing from it.
bool HoldsQueryRouteMedia(const ST_IGPAGE& page)
{
    if (!page.strOwnerId.empty())
        return true;
    return std::any_of(page.vecPosts.begin(), page.vecPosts.end(),
                       [](const ST_IGPOST& post) { return !post.strPicture.empty(); });
}

// The profile name of a profile page address: its last path component.
std::u16string ProfileOfPage(const std::u16string& strPageUrl)
{
    std::u16string strPath = PageWithoutQuery(strPageUrl);
    while (!strPath.empty() && strPath.back() == u'/')
        strPath.pop_back();
    return strPath.substr(strPath.rfind(u'/') + 1);
}

void SwitchToBrowser(CWorkState& st, int nAlbum, const std::u16string& strPageUrl)
{
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::RouteSwitched;
    ev.nAlbum = nAlbum;
    ev.strUrl = strPageUrl;
    st.Hooks().OnDownEvent(ev);
    BrowserGetPics(st, nAlbum, strPageUrl, ProfileOfPage(strPageUrl));
}

} // namespace

std::u16string InstagramWebRoot(const CWorkState& st)
{
    std::u16string strRoot = st.m_ExtSet.strInstagramRoot;
    Trim(strRoot);
    while (!strRoot.empty() && strRoot.back() == u'/')
        strRoot.pop_back();
    return strRoot.empty() ? std::u16string(kInstagramDefaultRoot) : strRoot;
}

bool IsInstagramProfileName(const std::u16string& strProfile)
{
    if (strProfile.empty())
        return false;
    const std::u16string strLower = LowerAscii(strProfile);
    for (const char16_t* pszPath : kReservedPaths)
        if (strLower == pszPath)
            return false;
    return true;
}

bool InstagramQueryBody(const std::string& strOwnerId, const std::string& strCursor, std::string& strBody)
{
    // A body that does not fit is refused whole: sending a cut query would ask for the wrong
    // posts, and the buffer must never overflow.
    if (strOwnerId.find('\0') != std::string::npos || strCursor.find('\0') != std::string::npos)
        return false;
    char buf[kBodyBuffer];
    int n = std::snprintf(buf, sizeof buf, kQueryBodyFormat, strOwnerId.c_str(), strCursor.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf)
        return false;
    strBody.assign(buf, static_cast<size_t>(n));
    return true;
}

namespace {

// Adds the album of an address once start-up has finished, with its row in the grid.
void AddAddressAlbum(CWorkState& st, const std::u16string& strName, const std::u16string& strPageUrl,
                     const std::u16string& strProfile)
{
    ST_PERLISTRECORD rec;
    rec.strName = strName;
    rec.strAlbumUrl = strPageUrl;
    rec.nPicCount = -1;
    rec.nAttrib = 0;
    rec.nScore = 0;
    rec.nValue = 0;
    st.m_strProfile = strProfile;
    if (st.m_bReady.load() == 1) {
        int n = st.m_pAlbumList->AddAlbum(rec);
        if (n > 0) {
            // A collection kept under the same name is older than this listing.
            if (const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(n - 1))
                CollectedForget(st, pAlbum->strName);
            st.Hooks().AddAlbumRow(n - 1);
        }
    }
}

} // namespace

void InstagramAddProfile(CWorkState& st, const std::u16string& strProfile)
{
    st.m_strSubDir1.clear();
    if (!IsInstagramProfileName(strProfile)) {
        ReportListEnd(st, -1, EListEnd::NotAProfile);
        return;
    }
    // The page both routes open: on the web root, whatever host the typed address named, so a
    // stand-in can take the service's place (with the default root it is the typed profile).
    AddAddressAlbum(st, strProfile, InstagramWebRoot(st) + u"/" + strProfile + u"/", strProfile);
}

void InstagramAddPage(CWorkState& st, const ST_IGADDRESS& addr)
{
    if (addr.eKind == EIgKind::Profile) {
        InstagramAddProfile(st, addr.strName);
        return;
    }
    st.m_strSubDir1.clear();
    if (addr.eKind == EIgKind::None) {
        ReportListEnd(st, -1, EListEnd::NotAProfile);
        return;
    }
    AddAddressAlbum(st, InstagramAlbumName(addr, u"", u"", std::time(nullptr)),
                    InstagramPageUrl(InstagramWebRoot(st), addr), addr.strName);
}

bool CInstagramIo::Fetch(ST_URLREQUEST& req, CURLSource2& src)
{
    return FetchUrl(req, src, 0);
}

std::u16string CInstagramIo::Cookie(const std::u16string& strUrl)
{
    return GetUrlCookie(strUrl);
}

void CInstagramIo::Sleep(uint32_t dwMs)
{
    // In short steps, so a stop does not wait out a long Retry-After.
    constexpr uint32_t kStepMs = 100;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMs);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        if (m_pbyDownState && m_pbyDownState->load() == DOWN_STOP_ASKED)
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kStepMs)));
    }
}

void InstagramGetPics(CWorkState& st, int nAlbum)
{
    CInstagramIo io(&st.m_byDownState);
    InstagramGetPics(st, nAlbum, io);
}

void InstagramGetPics(CWorkState& st, int nAlbum, CInstagramIo& io)
{
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    if (!pAlbum) {
        ReportListEnd(st, nAlbum, EListEnd::NotAProfile);
        return;
    }
    const std::u16string strAlbumUrl = pAlbum->strAlbumUrl;
    // Only a profile page was ever read by the query route.
    if (const ST_IGADDRESS addr = ClassifyInstagramAddress(strAlbumUrl); IsBrowserOnlyKind(addr.eKind)) {
        BrowserGetPics(st, nAlbum, strAlbumUrl, addr.strName);
        return;
    }
    if (st.m_bBrowserRoute.load()) {
        BrowserGetPics(st, nAlbum, strAlbumUrl, ProfileOfPage(strAlbumUrl));
        return;
    }
    const std::u16string strRoot = InstagramWebRoot(st);
    const std::u16string strFormerHost = FormerPhotoPrefix(strRoot);
    const uint8_t bySource = st.m_ExtSet.byInstagramPicSource;

    ST_URLREQUEST req(u"", u"", 20000);
    req.strHeaders = kAgentBlock;
    // The listing's own retries pause; the request record must not add a pause of its own.
    req.byRetryDelay = 0;
    CURLSource2 src;

    std::u16string strCursor, strOwner;
    std::string strPrevBody; // the last query body sent (GBK); empty = all zero
    int nPage = 0;
    int nErrors = 0;
    EListEnd eEnd = EListEnd::Complete;
    int nEndStatus = 0; // the status of the page that ended the listing early

    for (;;) {
        if (nErrors >= 3) {
            eEnd = EListEnd::EarlyEnd;
            nEndStatus = src.nStatus;
            break;
        }
        if (nPage == 0) {
            req.strUrl = strAlbumUrl;
        } else {
            std::u16string strToken = io.Cookie(strRoot + u"/");
            CutAfter(strToken, u"csrftoken=", true);
            CutBefore(strToken, u";");
            req.strHeaders = std::u16string(kAgentBlock) + u"\r\nreferer:" + strRoot + kRefererPath +
                             u"\r\nx-csrftoken:" + strToken +
                             u"\r\nx-instagram-ajax:1\r\nx-requested-with:XMLHttpRequest\r\naccept:*/*"
                             u"\r\ncontent-type:application/x-www-form-urlencoded";
            req.strUrl = strRoot + u"/query/";
            req.strVerb = u"POST";
            const std::string strCursorGbk = ToGbk(strCursor);
            // The same cursor twice (or none) means the profile is exhausted, unless the
            // service refused the last query: then what follows it was never seen.
            if (strPrevBody.find(strCursorGbk) != std::string::npos) {
                if (nErrors > 0) {
                    eEnd = EListEnd::EarlyEnd;
                    nEndStatus = src.nStatus;
                }
                break;
            }
            std::string strBody;
            if (!InstagramQueryBody(ToGbk(strOwner), strCursorGbk, strBody)) {
                eEnd = EListEnd::EarlyEnd;
                break;
            }
            strPrevBody = strBody;
            req.SetPostData(strBody);
        }

        if (!FetchPage(st, io, req, src)) {
            eEnd = EndOfFailedPage(st, src, nPage == 0);
            nEndStatus = src.nStatus;
            break;
        }
        std::u16string strText;
        const bool bText = src.GetText(strText, TEXT_UNZIP | TEXT_UTF8);
        if (bText && strText.empty()) {
            eEnd = EListEnd::EarlyEnd;
            nEndStatus = src.nStatus;
            break;
        }
        ST_IGPAGE page;
        if (bText)
            page = ParseInstagramPage(std::move(strText));
        if (!bText || page.bTooLarge) {
            // What was found before stays in the job; the rest of the album is not guessed at.
            st.Hooks().ShowStatus(EStatus::Picture, kPageTooLargeText + req.strUrl);
            eEnd = EListEnd::EarlyEnd;
            nEndStatus = src.nStatus;
            break;
        }
        if (page.bSyntaxError) {
            ++nErrors;
            io.Sleep(5000);
            continue;
        }
        if (nPage == 0 && !HoldsQueryRouteMedia(page)) {
            SwitchToBrowser(st, nAlbum, strAlbumUrl);
            return;
        }
        ++nPage;
        nErrors = 0;
        strCursor = page.strCursor;
        strOwner = page.strOwnerId;
        if (!page.bSplit)
            break;

        for (const ST_IGPOST& post : page.vecPosts) {
            if (post.strPicture.empty())
                continue;
            // The first query continues after the last post the profile page showed.
            if (nPage == 1)
                strCursor = post.strId;

            std::u16string strPic = post.strPicture;
            bool bListed = true;
            if (post.bVideo) {
                req.strUrl = strRoot + u"/p/" + post.strCode + u"/?taken-by=" + st.m_strProfile + u"&__a=1";
                req.SetPostData("");
                req.strVerb = u"GET";
                req.strHeaders = kAgentBlock;
                if (FetchPage(st, io, req, src)) {
                    std::u16string strView;
                    src.GetText(strView, TEXT_UNZIP | TEXT_UTF8);
                    std::u16string strVideo = InstagramVideoAddress(std::move(strView));
                    if (!strVideo.empty())
                        strPic = std::move(strVideo);
                    io.Sleep(1000);
                } else {
                    // The poster is not the video: saving it under the video's turn would
                    // pass a still picture off as the post and move the marker past it.
                    ReportUnlistedFailure(st, nAlbum, req.strUrl, FailReasonOf(src), src.nStatus);
                    bListed = false;
                }
            } else {
                strPic = InstagramPictureAddress(std::move(strPic), strFormerHost, bySource);
            }

            if (bListed) {
                ST_POSTINFO info;
                info.strPostUrl = post.strCode.empty() ? std::u16string() : strRoot + u"/p/" + post.strCode + u"/";
                info.strCode = post.strCode;
                info.strOwner = st.m_strProfile;
                info.nTakenAt = post.nTakenAt;
                info.strCaption = post.strCaption;
                info.strMediaUrl = strPic;
                info.bVideo = post.bVideo && strPic != post.strPicture;
                AddPicToJob(st, strPic, post.strCaption, u"", nAlbum, info);
            }
            const uint8_t byState = st.m_byDownState.load();
            if (byState == DOWN_ALBUM_DONE)
                return; // the caller reports the marker
            if (byState == DOWN_STOP_ASKED) {
                ReportListEnd(st, nAlbum, EListEnd::StoppedByUser);
                return;
            }
        }
        io.Sleep(static_cast<uint32_t>((nPage % 2 + 3) * 1000));
    }
    ReportListEnd(st, nAlbum, eEnd, nEndStatus);
}
