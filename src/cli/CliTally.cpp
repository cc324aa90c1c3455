#include "cli/CliTally.h"

#include <algorithm>

#include "cli/CliText.h"
#include "text/StringCtrl.h"

namespace {

// Listing ends by how bad they are for the run: a later, worse end replaces an earlier one.
int Severity(EListEnd eEnd)
{
    switch (eEnd) {
    case EListEnd::Unreachable:
        return 5;
    case EListEnd::ProfileNotFound:
    case EListEnd::PageNotFound:
    case EListEnd::LoginWall:
    case EListEnd::NoBrowser:
    case EListEnd::SecurityCheck:
    case EListEnd::PageChanged:
        return 4;
    case EListEnd::NotAProfile:
    case EListEnd::RateLimited:
        return 3;
    case EListEnd::EarlyEnd:
        return 2;
    case EListEnd::StoppedByUser:
        return 1;
    case EListEnd::Complete:
    case EListEnd::StoppedByMarker:
        break;
    }
    return 0;
}

} // namespace

void CCliTally::BeginAddress(const std::string& strAddress)
{
    std::lock_guard lk(m_mx);
    m_strAddress = strAddress;
    m_bListEndSeen = false;
    m_evWorstEnd = {};
    m_bAlbumTrouble = false;
    m_nFoundAddress = 0;
    m_nOnDiskAddress = 0;
    m_album = {};
    m_nAlbumPictureEvents = 0;
    ++m_tot.nAddresses;
    NewAlbumLocked({});
}

// The album counts start afresh; the run's failures and bytes go on.
void CCliTally::NewAlbumLocked(std::string strAlbum)
{
    m_prog = Progress{.nFailedRun = m_prog.nFailedRun,
                      .qwBytes = m_prog.qwBytes,
                      .tFirstByte = m_prog.tFirstByte,
                      .strAlbum = std::move(strAlbum)};
}

EAddressOutcome CCliTally::EndAddress(bool bDownloadBegan, int nAlbums)
{
    std::lock_guard lk(m_mx);
    m_tot.nAlbums += nAlbums;
    EAddressOutcome e = EAddressOutcome::Complete;
    std::string strProblem;
    const EListEnd eWorst = m_evWorstEnd.eListEnd;
    if (nAlbums == 0) {
        e = EAddressOutcome::NotAProfile;
        strProblem = ListEndText(EListEnd::NotAProfile, 0);
    } else if (!bDownloadBegan) {
        e = EAddressOutcome::SetUpError;
    } else if (eWorst == EListEnd::Unreachable) {
        e = EAddressOutcome::Unreachable;
    } else if (eWorst == EListEnd::ProfileNotFound || eWorst == EListEnd::PageNotFound) {
        e = EAddressOutcome::ProfileNotFound;
    } else if (eWorst == EListEnd::NotAProfile) {
        e = EAddressOutcome::NotAProfile;
    } else if (eWorst == EListEnd::LoginWall || eWorst == EListEnd::NoBrowser ||
               eWorst == EListEnd::SecurityCheck || eWorst == EListEnd::PageChanged ||
               (eWorst == EListEnd::RateLimited && m_nOnDiskAddress == 0)) {
        // Nothing of the profile could be read until the user acts (logs in, confirms the account,
        // installs the engine, waits), or the page is no longer understood: a scheduled run must
        // not take that for success. A rate limit after some pictures were saved is partly done.
        e = EAddressOutcome::SetUpError;
        strProblem = ListEndText(m_evWorstEnd);
    } else if (m_nFoundAddress == 0 && !m_bListEndSeen) {
        // Nothing came back and nothing said the profile is empty: most likely the service
        // did not answer as a profile should.
        e = EAddressOutcome::NothingFound;
        strProblem = Tr("nothing found (the service may be unreachable or the profile empty)",
                        "什么也没有获取到（可能无法访问服务，或该用户没有图片）");
    } else if (m_bAlbumTrouble || eWorst == EListEnd::EarlyEnd || eWorst == EListEnd::RateLimited) {
        e = EAddressOutcome::Partial;
    }
    if (e == EAddressOutcome::Unreachable || e == EAddressOutcome::ProfileNotFound ||
        e == EAddressOutcome::NotAProfile)
        if (strProblem.empty())
            strProblem = ListEndText(m_evWorstEnd);
    if (eWorst == EListEnd::EarlyEnd || eWorst == EListEnd::RateLimited)
        strProblem = ListEndText(m_evWorstEnd);
    if (!strProblem.empty())
        m_tot.vecProblems.push_back(m_strAddress + ": " + strProblem);
    m_tot.vecOutcomes.push_back(e);
    return e;
}

void CCliTally::AddFailureLocked(ST_FAILEDPIC failure)
{
    if (m_tot.vecFailures.size() < kListedFailures)
        m_tot.vecFailures.push_back(std::move(failure));
}

void CCliTally::Take(const ST_DOWNEVENT& ev)
{
    std::lock_guard lk(m_mx);
    switch (ev.eKind) {
    case EDownEvent::AlbumStarted:
        NewAlbumLocked(ToUtf8(ev.strAlbum));
        m_strFolder = ev.strFolder;
        break;
    case EDownEvent::PictureFound:
        m_prog.nFound = std::max(m_prog.nFound, ev.nCount);
        m_prog.tListed = Clock::now();
        break;
    case EDownEvent::PictureSaved:
        ++(ev.bAlready ? m_prog.nAlready : m_prog.nSaved);
        // Bytes fetched, also when they matched the file already there (--redownload).
        if (m_prog.qwBytes == 0 && ev.qwBytes > 0)
            m_prog.tFirstByte = Clock::now();
        m_prog.qwBytes += ev.qwBytes;
        break;
    case EDownEvent::PictureSkipped:
    case EDownEvent::PictureFailed:
        if (ev.nIndex != UINT32_MAX)
            ++m_nAlbumPictureEvents;
        if (ev.eKind == EDownEvent::PictureSkipped || ev.eReason == EFailReason::SizeLimit) {
            ++m_prog.nSkipped;
            ++m_album.nSkipped;
            break;
        }
        ++m_album.nFailed;
        ++m_prog.nFailed;
        ++m_prog.nFailedRun;
        AddFailureLocked(
            {ev.strFile.empty() ? ToUtf8(ev.strUrl)
                                : ToUtf8((ev.strFolder.empty() ? m_strFolder : ev.strFolder) + ev.strFile),
             FailReasonName(ev.eReason), ReasonText(ev.eReason, ev.nHttpStatus), ev.nHttpStatus});
        break;
    case EDownEvent::ListingEnded:
        m_bListEndSeen = true;
        if (Severity(ev.eListEnd) > Severity(m_evWorstEnd.eListEnd))
            m_evWorstEnd = ev;
        break;
    case EDownEvent::AlbumBusy:
    case EDownEvent::RouteSwitched:
    case EDownEvent::Collected: // the browser's count: the pictures are counted as they are found
        break;
    case EDownEvent::AlbumFinished: {
        m_nFoundAddress += ev.nCount;
        m_nOnDiskAddress += ev.bListOnly ? 0 : ev.nSaved + ev.nAlready;
        m_tot.nFound += ev.nCount;
        m_tot.nSaved += ev.nSaved;
        m_tot.nAlready += ev.nAlready;
        // Only a folder that holds something of the album: after "no" to the question after a
        // stop, or a full disk at once, nothing is there (the folder may not even exist).
        if (!ev.strFolder.empty() && (ev.nSaved + ev.nAlready > 0 || (ev.bListOnly && ev.eReason == EFailReason::None)))
            m_tot.vecFolders.push_back(ToUtf8(ev.strFolder));
        if (ev.bListOnly) {
            m_tot.bListOnly = true;
            if (ev.eReason == EFailReason::None)
                m_tot.vecListFiles.push_back(
                    ToUtf8((ev.strFolder.empty() ? m_strFolder : ev.strFolder) + ev.strFile));
        }
        const AlbumCounts n = CountAlbumLocked(ev);
        m_tot.nFailed += n.nFailed;
        m_tot.nSkipped += n.nSkipped;
        m_tot.nNotTried += n.nNotTried;
        const bool bStopped = ev.eReason == EFailReason::Stopped;
        if (n.nFailed > 0 || n.nNotTried > 0 || (ev.eReason != EFailReason::None && !bStopped)) {
            m_bAlbumTrouble = true;
            if (ev.eReason != EFailReason::None && !bStopped)
                m_tot.vecProblems.push_back(
                    (ev.strFolder.empty() ? m_strAddress : ToUtf8(ev.strFolder)) + ": " +
                    (ev.bListOnly ? Tr("the list file could not be written: ", "无法写入列表文件：")
                                  : Tr("saving stopped: ", "保存中止：")) +
                    ReasonText(ev.eReason, 0));
        }
        m_album = {};
        m_nAlbumPictureEvents = 0;
        break;
    }
    }
}

CCliTally::Progress CCliTally::GetProgress()
{
    std::lock_guard lk(m_mx);
    return m_prog;
}

CCliTally::Totals CCliTally::GetTotals()
{
    std::lock_guard lk(m_mx);
    Totals t = m_tot;
    t.qwBytes = m_prog.qwBytes;
    // Failures listed one by one are capped; the rest are counted.
    const uint32_t nListed = static_cast<uint32_t>(t.vecFailures.size());
    t.nUnlistedFailures = t.nFailed > nListed ? t.nFailed - nListed : 0;
    return t;
}

CCliTally::AlbumCounts CCliTally::CountAlbum(const ST_DOWNEVENT& ev)
{
    std::lock_guard lk(m_mx);
    return CountAlbumLocked(ev);
}

// Failed and skipped pictures each have their event; pictures that never ran have none (the
// album's failed count includes them): they are what the events do not account for.
CCliTally::AlbumCounts CCliTally::CountAlbumLocked(const ST_DOWNEVENT& ev) const
{
    AlbumCounts n;
    if (ev.bListOnly)
        return n;
    n.nFailed = m_album.nFailed;
    n.nSkipped = m_album.nSkipped;
    const uint64_t nAccounted = uint64_t{ev.nSaved} + ev.nAlready + m_nAlbumPictureEvents;
    n.nNotTried = ev.nCount > nAccounted ? static_cast<uint32_t>(ev.nCount - nAccounted) : 0;
    return n;
}

int CCliTally::ExitStatus(const std::vector<EAddressOutcome>& vecOutcomes, int nStopSignal)
{
    if (nStopSignal > 0)
        return 128 + nStopSignal;
    int nExit = kExitDone;
    for (EAddressOutcome e : vecOutcomes) {
        if (e == EAddressOutcome::Partial)
            nExit = std::max(nExit, kExitPartial);
        else if (e != EAddressOutcome::Complete)
            return kExitSetUp;
    }
    return nExit;
}
