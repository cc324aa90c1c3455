// The store of profiles collected in the browser, and their way into the picture job.

#include "sites/Collected.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/WorkState.h"
#include "download/PicJob.h"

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
