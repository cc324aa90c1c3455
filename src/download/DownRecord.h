// DownRecord: the per-album download record, ".albumora-record" beside the pictures.
//
// One line per saved picture, appended as it lands and synced, so it survives a crash:
//     SIZE <TAB> FILE NAME <TAB> ADDRESS <LF>
// (UTF-8; backslash, tab, CR and LF inside a field are written as \\ \t \r \n; the first line is
// a "#" comment naming the format). A later line for the same address wins. A re-run reads it to
// skip the pictures that are still on disk with their recorded size, and fetches the rest.
//
// Threads: Open, Lookup and Close on the download thread while no worker runs; Append from any
// worker at the same time. Appends that meet share one sync (a group commit): each still returns
// only once its own line is durable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

inline constexpr char16_t kDownRecordName[] = u".albumora-record";

class CDownRecord {
  public:
    // Reads the record of the album folder (ends in '/'), unless bLoad is false (a re-download:
    // the old lines are ignored but new ones are still appended).
    void Open(const std::u16string& strFolder, bool bLoad);
    void Close();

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
    uint64_t m_nWritten = 0; // lines written through m_fd

    std::mutex m_syncMutex; // may be taken under m_mutex, never the other way round
    std::condition_variable m_cvSynced;
    bool m_bSyncing = false;
    uint64_t m_nSynced = 0; // lines known durable
    bool m_bSyncFailed = false;
};

// The record of the album being downloaded.
CDownRecord& JobRecord();

// The address a record line is kept under: the primary address of a job entry (the part before
// an alternate's CR LF).
std::u16string PrimaryAddress(const std::u16string& strJobUrl);
