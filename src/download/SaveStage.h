// SaveStage: puts downloaded pictures in place off the download workers.
//
// A worker whose picture is whole in its temporary file hands it over with Submit and starts its
// next picture at once. A few stage threads then, for each picture: sync its data, put it in
// place without replacing anything (CAtomicFile::CommitKeepExisting), append and sync its line in
// the download record, and only then report it through the done function. So a picture under its
// final name is always whole on disk, and the record never names bytes that are not durable.
//
// Threads: Submit from any thread; the done function runs on a stage thread (or on the
// submitting thread when no stage thread could be started). Drain from the owner only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "text/AtomicFile.h"

class CDownRecord;

// A picture whose bytes are all in its temporary file.
struct ST_SAVEITEM {
    CAtomicFile file;
    std::u16string strUrl; // the job address, the record's key
    uint64_t qwBytes = 0;
    uint32_t nIndex = 0; // job index, handed back with the outcome
    // The path the picture had before its extension was fixed ("" when not fixed): the same
    // bytes there count as the picture already in place.
    std::string strBeforeFix;
    // The post's time (unix seconds, 0 = none): a picture this run puts in place is dated to it;
    // a file found already there keeps its time.
    int64_t nTime = 0;
};

// What became of it.
struct ST_SAVEDONE {
    uint32_t nIndex = 0;
    uint64_t qwBytes = 0;
    CAtomicFile::EKeep eKeep = CAtomicFile::EKeep::Failed;
    std::string strFinal; // path now holding the bytes (Saved, Identical)
    int nErrno = 0;       // why it failed (Failed)
};

class CSaveStage {
  public:
    // Called once for every submitted picture, placed or not; must not throw.
    using FnDone = std::function<void(const ST_SAVEDONE&)>;

    // nThreads stage threads (0: every picture is placed on the submitting thread).
    CSaveStage(CDownRecord& record, uint32_t nThreads, FnDone fnDone);
    ~CSaveStage() { Drain(); }
    CSaveStage(const CSaveStage&) = delete;
    CSaveStage& operator=(const CSaveStage&) = delete;

    // Queues the picture; blocks while the queue is full, so that open temporary files stay few.
    // When it throws, the picture was not taken.
    void Submit(ST_SAVEITEM item);

    // Returns once every submitted picture is reported, and ends the stage threads.
    void Drain();

  private:
    void Run();
    void Place(ST_SAVEITEM& item);

    CDownRecord& m_record;
    FnDone m_fnDone;
    size_t m_nMaxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_cvWork;  // an item or the end for the stage threads
    std::condition_variable m_cvSpace; // room in the queue
    std::deque<ST_SAVEITEM> m_queue;
    bool m_bEnding = false;
    std::vector<std::thread> m_threads;
};
