#include "download/DownProc.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/AlbumList.h"
#include "core/WindowHooks.h"
#include "download/DownFile.h"
#include "download/DownRecord.h"
#include "download/PicFix.h"
#include "download/PostMeta.h"
#include "download/SaveStage.h"
#include "net/RetryWait.h"
#include "net/URLSource2.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

constexpr uint32_t kSingleThreadPauseMs = 2000;

// Pictures put in place at the same time at most: syncs that overlap share the disk's flushes.
constexpr uint32_t kSaveThreads = 8;

// Slots whose worker has ended, handed from the workers to the manager, and wake-ups for a
// picture the save stage has finished.
struct CSlotEnds {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<uint32_t> ended;
    bool bWoken = false;

    void Push(uint32_t nSlot)
    {
        {
            std::lock_guard<std::mutex> lk(mutex);
            ended.push_back(nSlot);
        }
        cv.notify_one();
    }
    void Wake()
    {
        {
            std::lock_guard<std::mutex> lk(mutex);
            bWoken = true;
        }
        cv.notify_one();
    }
    // Waits without time limit for at least one ended slot or wake-up and takes the slots.
    std::deque<uint32_t> TakeAll()
    {
        std::unique_lock<std::mutex> lk(mutex);
        cv.wait(lk, [this] { return !ended.empty() || bWoken; });
        bWoken = false;
        std::deque<uint32_t> out;
        out.swap(ended);
        return out;
    }
};

void FetchPicture(ST_DOWNJOB& job, uint32_t nIndex, CSaveStage& stage);

// Starts the worker for picture nIndex in slot nSlot. A worker that cannot be started fails its
// picture and counts as finished at once, so its slot is free again.
void StartWorker(ST_DOWNJOB& job, std::vector<std::thread>& threads, uint32_t nSlot, uint32_t nIndex,
                 CSlotEnds& ends, CSaveStage& stage)
{
    try {
        threads[nSlot] = std::thread([&job, nSlot, nIndex, &ends, &stage] {
            FetchPicture(job, nIndex, stage);
            ends.Push(nSlot);
        });
    } catch (const std::system_error&) {
        // The picture could not run: it fails (reason other) with its event, so that every job
        // entry lands in exactly one count and the finished count still reaches the total.
        job.nFailed.fetch_add(1);
        try {
            ST_DOWNEVENT ev;
            ev.eKind = EDownEvent::PictureFailed;
            ev.eReason = EFailReason::Other;
            ev.nAlbum = job.nAlbum;
            ev.nIndex = nIndex;
            ev.strUrl = PrimaryAddress(job.arrUrl.at(nIndex));
            ev.strFile = job.arrName.at(nIndex);
            if (WindowHooks* pHooks = job.hNotifyWnd)
                pHooks->OnDownEvent(ev);
        } catch (...) {
        }
        job.nFinished.fetch_add(1);
        ends.Push(nSlot);
    }
}

// Waits unless the job's stop comes first; false when it did.
bool WaitUnlessStopped(const ST_DOWNJOB& job, uint32_t nMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!job.bStopDownload.load()) {
        if (std::chrono::steady_clock::now() >= until)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(nMs, 20)));
    }
    return false;
}

// The value of a header line of a raw response head ("" when absent).
std::string HeaderValue(const std::u16string& strHead, std::string_view name)
{
    const std::string head = ToUtf8(strHead);
    for (size_t pos = 0; pos < head.size();) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        const std::string_view line(head.data() + pos, end - pos);
        // name is lower case: the line's name matches in any case.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualsNoCaseAscii(line.substr(0, name.size()), name))
            return std::string(line.substr(name.size() + 1));
        pos = end + 2;
    }
    return {};
}

// One address, tried until it is saved or its failure is final: a transient failure (time-out,
// reset, 429, 5xx) gets the job's dwRetries more tries with doubling waits (Retry-After honoured up to a
// cap); any other failure gets the one second try it always had, except a full or read-only disk,
// which no try cures, and a size outside the limits, which the user chose. An answer that is a
// page and not a picture is a failure too: nothing of it is kept.
bool FetchWithRetries(const ST_DOWNJOB& job, ST_URLREQUEST& req, CURLSource2& resp, EFailReason& eReason)
{
    req.byTries = 1;
    req.byRetryDelay = 0;
    CRetryWait wait(job.dwRetryWaitMs.load());
    for (uint32_t nTry = 1;; ++nTry) {
        if (FetchUrl(req, resp, FETCH_CACHE_WRITE | FETCH_CACHE_READ)) {
            eReason = EFailReason::None;
            if (!IsPageNotPicture(HeaderValue(resp.strHeaders, "content-type"),
                                  resp.fileHeld.Head(kPicHeadBytes)))
                return true;
            resp.fileHeld.Discard();
            eReason = EFailReason::NotAPicture;
        } else {
            eReason = FailReasonOf(resp);
        }
        if (eReason == EFailReason::DiskFull || eReason == EFailReason::PermissionDenied ||
            eReason == EFailReason::SizeLimit)
            return false;
        const bool bTransient = IsTransient(eReason, resp.nStatus);
        const uint32_t nTries = bTransient ? 1 + job.dwRetries.load() : 2;
        if (nTry >= nTries)
            return false;
        if (!WaitUnlessStopped(job, bTransient ? wait.Next(resp.nRetryAfterSec) : 1000))
            return false;
    }
}

// The post of job entry nIndex, or null when the adapter gave none.
const ST_POSTINFO* PostOf(const ST_DOWNJOB& job, uint32_t nIndex)
{
    return nIndex < job.arrPost.size() ? &job.arrPost[nIndex] : nullptr;
}

// The sidecar of a picture that is on disk under strName, with the sidecar option; its failure
// never fails the picture.
void WriteSidecarOf(const ST_DOWNJOB& job, uint32_t nIndex, const std::u16string& strName)
{
    const ST_POSTINFO* pPost = PostOf(job, nIndex);
    if (job.meta.bWriteMeta && pPost != nullptr && !strName.empty())
        WritePostSidecar(job.strFolder + strName, *pPost);
}

void SendPictureEvent(const ST_DOWNJOB& job, ST_DOWNEVENT& ev)
{
    if (WindowHooks* pHooks = job.hNotifyWnd)
        pHooks->OnDownEvent(ev);
}

std::u16string ProgressText(int32_t nFinished, uint32_t nTotal)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%u......", nFinished, nTotal);
    return u"已下载" + AsciiToU16(buf);
}

// Counts a picture that was not saved in the event and the job: one outside the size limits as
// skipped, any other as failed. A full or read-only disk fails every picture after this one the
// same way, so it stops the album.
void CountFailure(ST_DOWNJOB& job, ST_DOWNEVENT& ev, EFailReason eReason)
{
    ev.eReason = eReason;
    if (eReason == EFailReason::SizeLimit) {
        ev.eKind = EDownEvent::PictureSkipped;
        job.nSkipped.fetch_add(1);
        return;
    }
    ev.eKind = EDownEvent::PictureFailed;
    job.nFailed.fetch_add(1);
    if (eReason == EFailReason::DiskFull || eReason == EFailReason::PermissionDenied) {
        uint8_t none = 0;
        job.byAbort.compare_exchange_strong(none, static_cast<uint8_t>(eReason));
        job.bStopDownload = true;
    }
}

// A picture the save stage has dealt with: it counts as saved only now that it is in place and
// recorded, and only now as finished.
void ReportPlaced(ST_DOWNJOB& job, const ST_SAVEDONE& done)
{
    try {
        ST_DOWNEVENT ev;
        ev.nAlbum = job.nAlbum;
        ev.nIndex = done.nIndex;
        ev.strUrl = PrimaryAddress(job.arrUrl.at(done.nIndex));
        if (done.eKeep == CAtomicFile::EKeep::Failed) {
            ev.strFile = job.arrName.at(done.nIndex);
            // Syncing or placing failed: the same reasons as a body that could not be written.
            CountFailure(job, ev, WriteFailReason(done.nErrno));
        } else {
            const bool bIdentical = done.eKeep == CAtomicFile::EKeep::Identical;
            const std::u16string strName = FileNameOf(done.strFinal);
            job.arrName.at(done.nIndex) = strName;
            ev.eKind = EDownEvent::PictureSaved;
            ev.strFile = strName;
            ev.qwBytes = done.qwBytes;
            ev.bAlready = bIdentical;
            (bIdentical ? job.nAlready : job.nSaved).fetch_add(1);
            WriteSidecarOf(job, done.nIndex, strName);
        }
        SendPictureEvent(job, ev);
    } catch (...) {
        // Out of memory for the event: the picture is still counted as finished.
    }
    job.nFinished.fetch_add(1);
}

} // namespace

void FillAlbumCounts(const ST_DOWNJOB& job, uint32_t nFinished, ST_DOWNEVENT& ev)
{
    const uint32_t nTotal = static_cast<uint32_t>(job.Count());
    ev.nSaved = job.nSaved.load();
    ev.nAlready = job.nAlready.load();
    ev.nFailed = job.nFailed.load();
    ev.nSkipped = job.nSkipped.load();
    // A stop or a full disk ends an album before some pictures ran: they are not failures.
    ev.nNotTried = nTotal > nFinished ? nTotal - nFinished : 0;
}

std::thread StartDownPicFunc(ST_DOWNJOB& job, uint32_t nThreads)
{
    job.bStopDownload = false;
    try {
        return std::thread([&job, nThreads] { DownPicFunc(job, nThreads); });
    } catch (const std::system_error&) {
        return std::thread();
    }
}

void DownPicFunc(ST_DOWNJOB& job, uint32_t nThreadCount)
{
    WindowHooks* pHooks = job.hNotifyWnd;
    job.nFinished = 0;
    const uint32_t nTotal = static_cast<uint32_t>(job.arrUrl.size());
    // A thread count of 0 would download nothing and still report the album as done.
    const uint32_t nThreads = std::max<uint32_t>(nThreadCount, 1);
    const uint32_t nSlots = std::min(nThreads, nTotal);
    if (nSlots == 0)
        return;

    job.bDownloading = true;
    const auto tStart = std::chrono::steady_clock::now();
    CSlotEnds ends;
    // A worker hands its finished picture to the stage and frees its slot at once; the stage
    // counts the picture as finished once it is in place, and wakes the manager.
    CSaveStage stage(RecordOf(job), std::min(nSlots, kSaveThreads), [&job, &ends](const ST_SAVEDONE& done) {
        ReportPlaced(job, done);
        ends.Wake();
    });
    std::vector<std::thread> threads(nSlots);
    std::vector<uint32_t> picture(nSlots);
    for (uint32_t slot = 0; slot < nSlots; ++slot) {
        picture[slot] = slot;
        StartWorker(job, threads, slot, slot, ends, stage);
    }
    uint32_t nNext = nSlots;
    int64_t nShown = static_cast<int64_t>(nTotal) + 1;

    for (bool bLast = false; !bLast;) {
        std::deque<uint32_t> ended = ends.TakeAll();
        if (job.bStopDownload.load())
            break;
        for (uint32_t slot : ended) {
            if (threads[slot].joinable())
                threads[slot].join();
            if (nNext < nTotal) {
                if (nThreads == 1)
                    WaitUnlessStopped(job,
                                      kSingleThreadPauseMs); // the pause between pictures with one thread
                // After a stop no new picture starts; the pictures in flight are waited for below.
                if (job.bStopDownload.load())
                    break;
                picture[slot] = nNext;
                StartWorker(job, threads, slot, nNext, ends, stage);
                ++nNext;
            }
        }
        const int32_t nFinished = job.nFinished.load();
        if (nFinished >= static_cast<int32_t>(nTotal))
            bLast = true;
        if ((nFinished != nShown || bLast) && pHooks != nullptr) {
            pHooks->ShowStatus(EStatus::Picture, ProgressText(nFinished, nTotal));
        }
        nShown = nFinished;
        if (job.bStopDownload.load())
            break;
    }

    // Workers still running finish their picture before the job is emptied or any file of the
    // album is renamed or re-timed.
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
    // So do the pictures they handed over: the album ends only once they are in place and recorded.
    stage.Drain();

    if (pHooks != nullptr) {
        const auto nElapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tStart)
                .count();
        pHooks->DownNotify(static_cast<uint32_t>(nElapsed), nTotal);
    }
    job.bDownloading = false;
}

namespace {

// The post's metadata written into a JPEG before it goes in place; a picture that cannot take
// it (no JPEG, a file that cannot be rewritten) is saved as it came.
void EmbedInto(ST_SAVEITEM& item, const ST_POSTINFO& post)
{
    if (!LooksLikeJpeg(item.file.Head(3)))
        return;
    std::string bytes = item.file.Head(static_cast<size_t>(item.qwBytes));
    if (bytes.size() != item.qwBytes || !EmbedPostMeta(bytes, post))
        return;
    if (!item.file.Truncate() || !item.file.Write(bytes)) {
        // Half rewritten: the picture fails this time rather than landing torn.
        item.file.Discard();
        return;
    }
    item.qwBytes = bytes.size();
}

// One picture up to its whole body in a temporary file, which goes to the stage; a picture that
// fails is reported and finished here.
void FetchPicture(ST_DOWNJOB& job, uint32_t nIndex, CSaveStage& stage)
{
    ST_DOWNEVENT ev;
    ev.nAlbum = job.nAlbum;
    ev.nIndex = nIndex;
    ev.eKind = EDownEvent::PictureFailed;
    ev.eReason = EFailReason::Other;
    try {
        // at(): a job whose arrays disagree in length fails this picture instead of reading past them.
        const std::u16string& strAddress = job.arrUrl.at(nIndex);
        ev.strUrl = PrimaryAddress(strAddress);
        ev.strFile = job.arrName.at(nIndex);
        if (nIndex < job.arrAlready.size() && job.arrAlready[nIndex]) {
            // A picture an earlier run kept under its address's extension takes its true one
            // now, so that its event names the file as it stays.
            if (job.bFixExt && FixJobPictureFormat(job, nIndex))
                ev.strFile = job.arrName.at(nIndex);
            job.nAlready.fetch_add(1);
            ev.eKind = EDownEvent::PictureSaved;
            ev.bAlready = true;
            WriteSidecarOf(job, nIndex, ev.strFile);
            SendPictureEvent(job, ev);
            job.nFinished.fetch_add(1);
            return;
        }

        ST_URLREQUEST req(u"", u"", 20000);
        CURLSource2 resp;
        // An alternate address after a CR LF is the general rule; this edition's site never gives one.
        std::u16string strAlternate;
        size_t crlf = strAddress.find(u"\r\n");
        if (crlf != std::u16string::npos) {
            req.strUrl = strAddress.substr(0, crlf);
            strAlternate = strAddress.substr(crlf + 2);
        } else {
            req.strUrl = strAddress;
        }
        if (!job.arrHeader.empty())
            req.strHeaders = job.arrHeader.at(nIndex);
        // Names come only from the naming step, which never yields a path, so the picture
        // always lands in the album folder; a different picture already there is never replaced.
        req.strSavePath = job.strFolder + job.arrName.at(nIndex);
        req.bKeepExisting = true;
        req.bHoldFile = true;
        req.dwReadTimeout = job.dwTimeoutSec.load() * 1000;
        req.dwMinSizeKB = job.dwMinSizeK.load();
        req.dwMaxSizeKB = job.dwMaxSizeK.load();
        req.dwReadPauseMs = job.dwReadPauseMs.load();
        req.qwMaxSaveBytes = job.qwMaxFileBytes.load();

        EFailReason eReason = EFailReason::None;
        bool bOk = FetchWithRetries(job, req, resp, eReason);
        const bool bDiskProblem =
            eReason == EFailReason::DiskFull || eReason == EFailReason::PermissionDenied;
        if (!strAlternate.empty() && !bDiskProblem && !job.bStopDownload.load()) {
            size_t topitme = strAlternate.find(u".topitme.");
            const bool bTooSmall =
                bOk && topitme != std::u16string::npos && topitme > 0 && resp.qwBodyLen < 600;
            if (!bOk || bTooSmall) {
                // The small answer of the primary host is a placeholder, not the picture.
                resp.fileHeld.Discard();
                req.strUrl = strAlternate;
                bOk = FetchWithRetries(job, req, resp, eReason);
            }
        }

        if (bOk) {
            ST_SAVEITEM item;
            item.file = std::move(resp.fileHeld);
            if (job.bFixExt) {
                // Placed under the name the extension fix gives, so that the same body already
                // there under that name is found identical instead of landing beside it.
                const std::u16string strFixed =
                    NameForHead(job.arrName.at(nIndex), item.file.Head(kPicHeadBytes));
                if (strFixed != job.arrName.at(nIndex)) {
                    item.strBeforeFix = item.file.Target();
                    item.file.Retarget(FsPath(job.strFolder + strFixed));
                }
            }
            item.strUrl = strAddress;
            item.qwBytes = resp.qwBodyLen;
            item.nIndex = nIndex;
            if (const ST_POSTINFO* pPost = PostOf(job, nIndex)) {
                item.nTime = pPost->nTakenAt;
                if (job.meta.bEmbedMeta)
                    EmbedInto(item, *pPost);
            }
            stage.Submit(std::move(item));
            return; // reported by the stage once it is in place
        }
        ev.nHttpStatus = resp.nStatus;
        CountFailure(job, ev, eReason);
    } catch (...) {
        // One picture's failure ends only that picture.
        job.nFailed.fetch_add(1);
        ev.eKind = EDownEvent::PictureFailed;
    }
    SendPictureEvent(job, ev);
    job.nFinished.fetch_add(1);
}

} // namespace
