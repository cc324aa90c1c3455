// The store of profiles collected in the browser, and their way into the picture job.

#include "sites/Collected.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "core/WorkState.h"
#include "download/PicJob.h"
#include "text/StringCtrl.h"

namespace {

struct ST_COLLECTED {
    std::u16string strPageUrl;
    std::vector<ST_WEBMEDIA> vecItems;
};

std::mutex g_mxCollected;
// Shared pointers: a download reading one profile never sees it replaced under its feet.
std::map<std::u16string, std::shared_ptr<const ST_COLLECTED>> g_mapCollected;

std::shared_ptr<const ST_COLLECTED> FindCollected(const ST_PERLISTRECORD* pAlbum)
{
    if (!pAlbum)
        return nullptr;
    std::lock_guard lock(g_mxCollected);
    auto it = g_mapCollected.find(pAlbum->strName);
    // A profile listed later through the query route under the same name has another address.
    if (it == g_mapCollected.end() || it->second->strPageUrl != pAlbum->strAlbumUrl)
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
    std::lock_guard lock(g_mxCollected);
    // Keyed by the name the list gave the album (cleaned, made unique).
    g_mapCollected[pAlbum->strName] = std::move(pEntry);
    return nPos;
}

bool IsCollectedAlbum(const CWorkState& st, int nAlbum)
{
    return FindCollected(st.m_pAlbumList->GetAlbum(nAlbum)) != nullptr;
}

void CollectedGetPics(CWorkState& st, int nAlbum)
{
    const std::shared_ptr<const ST_COLLECTED> pEntry = FindCollected(st.m_pAlbumList->GetAlbum(nAlbum));
    if (!pEntry) {
        ReportListEnd(st, nAlbum, EListEnd::NotAProfile);
        return;
    }
    for (const ST_WEBMEDIA& item : pEntry->vecItems) {
        AddPicToJob(st, item.strUrl, item.strCaption, u"", nAlbum);
        const uint8_t byState = st.m_byDownState.load();
        if (byState == DOWN_ALBUM_DONE) {
            ReportListEnd(st, nAlbum, EListEnd::StoppedByMarker);
            return;
        }
        if (byState == DOWN_STOP_ASKED) {
            ReportListEnd(st, nAlbum, EListEnd::StoppedByUser);
            return;
        }
    }
    ReportListEnd(st, nAlbum, EListEnd::Complete);
}

void CollectedClear()
{
    std::lock_guard lock(g_mxCollected);
    g_mapCollected.clear();
}

std::u16string WebOrigin(const std::u16string& strUrl)
{
    const size_t nScheme = strUrl.find(u"://");
    if (nScheme == std::u16string::npos || nScheme == 0)
        return {};
    const size_t nEnd = strUrl.find_first_of(u"/?#", nScheme + 3);
    std::u16string str = strUrl.substr(0, nEnd);
    for (char16_t& c : str)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return str;
}

namespace {

// First path components of the service's own pages that are no profile.
constexpr std::array<const char16_t*, 11> kNotProfiles = {
    u"accounts", u"challenge", u"auth_platform", u"explore", u"p",      u"reel",
    u"reels",    u"stories",   u"api",           u"direct",  u"graphql"};

} // namespace

bool IsOnWebHost(const std::u16string& strUrl, const std::u16string& strRoot)
{
    const std::u16string strOrigin = WebOrigin(strRoot);
    return !strOrigin.empty() && WebOrigin(strUrl) == strOrigin;
}

std::u16string PageWithoutQuery(const std::u16string& strUrl)
{
    return strUrl.substr(0, strUrl.find_first_of(u"?#"));
}

std::u16string ProfileFromPageUrl(const std::u16string& strUrl, const std::u16string& strRoot)
{
    if (!IsOnWebHost(strUrl, strRoot))
        return {};
    std::u16string strPath = PageWithoutQuery(strUrl).substr(WebOrigin(strUrl).size());
    while (!strPath.empty() && strPath.front() == u'/')
        strPath.erase(0, 1);
    std::u16string strName = strPath.substr(0, strPath.find(u'/'));
    for (const char16_t* pszReserved : kNotProfiles)
        if (strName == pszReserved)
            return {};
    return strName;
}
