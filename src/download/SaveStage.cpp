#include "download/SaveStage.h"

#include <system_error>

#include "download/DownFile.h"
#include "download/DownRecord.h"
#include "download/PostMeta.h"
#include "text/StringCtrl.h"

namespace {

// Pictures that may wait per stage thread: enough to ride out a slow sync, few open files.
constexpr size_t kWaitingPerThread = 4;

} // namespace

CSaveStage::CSaveStage(CDownRecord& record, uint32_t nThreads, FnDone fnDone)
    : m_record(record), m_fnDone(std::move(fnDone)), m_nMaxWaiting(kWaitingPerThread * nThreads)
{
    for (uint32_t i = 0; i < nThreads; ++i) {
        try {
            m_threads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break; // the threads already started carry the stage (or Submit places inline)
        }
    }
    m_nMaxWaiting = kWaitingPerThread * m_threads.size();
}

void CSaveStage::Submit(ST_SAVEITEM item)
{
    if (m_threads.empty()) {
        Place(item);
        return;
    }
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        m_cvSpace.wait(lk, [this] { return m_queue.size() < m_nMaxWaiting; });
        m_queue.push_back(std::move(item));
    }
    m_cvWork.notify_one();
}

void CSaveStage::Drain()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_bEnding = true;
    }
    m_cvWork.notify_all();
    // The threads leave only once the queue is empty, so joining them drains it.
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

void CSaveStage::Run()
{
    for (;;) {
        ST_SAVEITEM item;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            m_cvWork.wait(lk, [this] { return !m_queue.empty() || m_bEnding; });
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_cvSpace.notify_one();
        Place(item);
    }
}

void CSaveStage::Place(ST_SAVEITEM& item)
{
    ST_SAVEDONE done;
    done.nIndex = item.nIndex;
    done.qwBytes = item.qwBytes;
    try {
        if (!item.strBeforeFix.empty() && item.file.SameBytesAs(item.strBeforeFix)) {
            item.file.Discard();
            done.eKeep = CAtomicFile::EKeep::Identical;
            done.strFinal = item.strBeforeFix;
        } else {
            done.eKeep = item.file.CommitKeepExisting(true, done.strFinal);
            if (done.eKeep == CAtomicFile::EKeep::Saved)
                SetFileTimeToPost(done.strFinal, item.nTime);
        }
        done.nErrno = item.file.Errno();
        // The line goes in only after the bytes are durable under their name.
        if (done.eKeep != CAtomicFile::EKeep::Failed)
            m_record.Append(item.strUrl, FileNameOf(done.strFinal), item.qwBytes);
    } catch (...) {
        // Out of memory: a picture already in place stays there, unrecorded (fetched again next
        // time); one not yet in place loses only its temporary file.
        item.file.Discard();
    }
    m_fnDone(done);
}
