/*
 * Loads the settings image and refills the address and folder history lists from it, re-reads the
 * INI and post-metadata options, and reports album outcomes through the window hooks.
 * ReportListEnd stores the first end other than Complete or StoppedByMarker in the current job and
 * always sends a ListingEnded event.
 */
#include "core/WorkState.h"

bool CWorkState::LoadSoftDat()
{
    bool bExisted = ::LoadSoftDat(m_SoftDat, m_strAppDir);
    // Clears the list, then adds only non-empty entries in array order, so blank slots leave no
    // gaps.
    auto fill = [&](EHistory eList, const char16_t(*entries)[HISTORY_UNITS]) {
        Hooks().ResetHistory(eList);
        for (int i = 0; i < HISTORY_ENTRIES; ++i) {
            std::u16string s = SzGet(entries[i]);
            if (!s.empty())
                Hooks().AddHistoryEntry(eList, s);
        }
    };
    fill(EHistory::Address, m_SoftDat.szUrlHistory);
    fill(EHistory::Folder, m_SoftDat.szPathHistory);
    return bExisted;
}

void CWorkState::ReadExtIni()
{
    ::ReadExtIni(m_ExtSet, m_strAppDir);
    // Read before taking the lock, so only the assignment is guarded.
    const ST_METASET meta = LoadMetaSet(m_strAppDir);
    std::lock_guard<std::mutex> lock(m_mxSoftDat);
    m_MetaSet = meta;
}

void ReportListEnd(CWorkState& st, int nAlbum, EListEnd eEnd, int nHttpStatus)
{
    // No wait, posts not stated (-1), none collected.
    ReportListEnd(st, nAlbum, eEnd, nHttpStatus, 0, -1, 0);
}

void ReportListEnd(CWorkState& st, int nAlbum, EListEnd eEnd, int nHttpStatus, uint32_t nWaitSec,
                   int32_t nStatedPosts, uint32_t nCollectedPosts)
{
    ST_DOWNJOB& job = *st.g_pJob;
    // A later end overwrites only Complete or StoppedByMarker, so an earlier failure sticks.
    if (job.eListEnd == EListEnd::Complete || job.eListEnd == EListEnd::StoppedByMarker) {
        job.eListEnd = eEnd;
        job.nListStatus = nHttpStatus;
    }
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::ListingEnded;
    ev.nAlbum = nAlbum;
    ev.eListEnd = eEnd;
    ev.nHttpStatus = nHttpStatus;
    ev.nCount = static_cast<uint32_t>(job.Count());
    ev.nWaitSec = nWaitSec;
    ev.nStatedPosts = nStatedPosts;
    ev.nCollectedPosts = nCollectedPosts;
    st.Hooks().OnDownEvent(ev);
}

void ReportUnlistedFailure(CWorkState& st, int nAlbum, const std::u16string& strUrl, EFailReason eReason,
                           int nHttpStatus)
{
    // Counted as failed without touching the finished count.
    st.g_pJob->nFailed.fetch_add(1);
    ST_DOWNEVENT ev;
    ev.eKind = EDownEvent::PictureFailed;
    ev.nAlbum = nAlbum;
    ev.nIndex = UINT32_MAX; // not in the job
    ev.strUrl = strUrl;
    ev.eReason = eReason;
    ev.nHttpStatus = nHttpStatus;
    st.Hooks().OnDownEvent(ev);
}
