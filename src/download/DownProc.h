// DownProc: the worker pool that fetches the pictures of the current job into the album folder.
//
// One manager thread per album (DownPicFunc) keeps up to nThreads worker threads busy,
// one short-lived thread per picture. The download thread starts the manager with
// StartDownPicFunc and joins it before it touches the job again. After a stop (job.bStopDownload)
// the manager starts no new picture and waits for the pictures in flight, so once it has ended
// no worker reads the job or writes into the album folder any more.
//
// A worker ends as soon as its picture is whole in a temporary file: a save stage (SaveStage.h)
// syncs it, puts it in place and records it, and only then reports it saved and counts it in
// job.nFinished. The manager ends after the stage has dealt with every picture handed to it.
#pragma once

#include <cstdint>
#include <thread>

struct ST_DOWNJOB;
struct ST_DOWNEVENT;

// Clears the job's stop request and starts the manager. The returned thread is not joinable when
// it could not be created; the caller joins it, and keeps the job alive until then.
std::thread StartDownPicFunc(ST_DOWNJOB& job, uint32_t nThreads);

// The manager: downloads every job entry on up to nThreads workers (at least one), shows
// "已下载%d/%d......" as the picture status whenever the finished count changes and, at the end,
// reports the elapsed seconds and the total through the job's hNotifyWnd (nothing is shown when
// it is null).
void DownPicFunc(ST_DOWNJOB& job, uint32_t nThreads);

// The album's counts for its AlbumFinished event, once its manager has ended with nFinished
// pictures done: saved, already there, failed, skipped (size limits), and the rest not tried.
void FillAlbumCounts(const ST_DOWNJOB& job, uint32_t nFinished, ST_DOWNEVENT& ev);
