// DownRecord: the per-album download record, ".albumora-record" beside the pictures.
//
// One line per saved picture, appended as it lands and synced, so it survives a crash:
//     SIZE <TAB> FILE NAME <TAB> ADDRESS <LF>
// (UTF-8; backslash, tab, CR and LF inside a field are written as \\ \t \r \n; the first line is
// a "#" comment naming the format). A later line for the same address wins. A re-run reads it to
// skip the pictures that are still on disk with their recorded size, and fetches the rest.
//
// One process per album folder: Open takes an advisory lock (flock) on ".albumora-lock" beside
// the record and Close lets it go, so a second process on the same folder waits until the first
// is done with the album, then reads the record the first one wrote. flock locks belong to an
// open file description, so two records in one process exclude each other as well.
//
// Threads: Open, Lookup and Close on the download thread while no worker runs; Append from any
// worker at the same time. Appends that meet share one sync (a group commit): each still returns
// only once its own line is durable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

inline constexpr char16_t kDownRecordName[] = u".albumora-record";
inline constexpr char16_t kAlbumLockName[] = u".albumora-lock";

class CDownRecord {
  public:
    // Takes the album folder's lock, then reads the record of the folder (ends in '/'), unless
    // bLoad is false (a re-download: the old lines are ignored but new ones are still appended).
    // While another process holds the lock, fnBusy is called once and the lock is polled until it
    // is free or fnStop says stop; then nothing is opened and the result is false. A folder that
    // cannot hold the lock file is opened without it (nothing can be saved there anyway).
    bool Open(const std::u16string& strFolder, bool bLoad, const std::function<bool()>& fnStop = {},
              const std::function<void()>& fnBusy = {});
    void Close();
    ~CDownRecord() { Close(); }

    // The recorded file name of the address when that file is still in the folder with the
    // recorded size; "" otherwise.
    std::u16string SavedName(const std::u16string& strUrl) const;

    // Adds a line for a picture now on disk and returns once the line is synced. False when the
    // record cannot be written (the picture itself is still fine; it is only fetched again next
    // time).
    bool Append(const std::u16string& strUrl, const std::u16string& strName, uint64_t qwSize);

    // The escaped form of one field, and back (exposed for tests).
    static std::string EscapeField(const std::string& strField);
    static std::string UnescapeField(const std::string& strField);

  private:
    struct SEntry {
        std::u16string strName;
        uint64_t qwSize = 0;
    };
    // Writes the line unsynced; its number in the file's write order, 0 when it failed.
    uint64_t WriteLine(const std::string& strLine);
    // Returns once every line up to nLine is synced, syncing itself or waiting for a sync under way.
    bool SyncThrough(uint64_t nLine);

    std::mutex m_mutex;
    std::u16string m_strFolder;
    std::unordered_map<std::u16string, SEntry> m_mapSaved;
    int m_fd = -1;
    int m_lockFd = -1;       // holds the album folder's lock while open
    uint64_t m_nWritten = 0; // lines written through m_fd

    std::mutex m_syncMutex; // may be taken under m_mutex, never the other way round
    std::condition_variable m_cvSynced;
    bool m_bSyncing = false;
    uint64_t m_nSynced = 0; // lines known durable
    bool m_bSyncFailed = false;
};

struct ST_DOWNJOB;

// The record of the job's album, made on first use. First reached on the download thread (or a
// manager it has started and joins), never by two threads at once.
CDownRecord& RecordOf(ST_DOWNJOB& job);

// The address a record line is kept under: the primary address of a job entry (the part before
// an alternate's CR LF).
std::u16string PrimaryAddress(const std::u16string& strJobUrl);
