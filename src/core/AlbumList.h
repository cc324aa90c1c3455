// The album list (what a listing found, shown in the grid) and the picture job (the pictures of
// the one album being downloaded, with the run state of the engine that downloads them).
//
// The album list is written by the list thread and read by the download thread and the grid;
// the two commands never run at once, so it has no lock. The working state owns one job
// (CWorkState::g_pJob). Its arrays are filled by the download thread before an album's manager
// starts and touched again only after the manager has ended; workers read them. Counters and
// flags touched by several threads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/DownEvent.h"
#include "core/PostInfo.h"
#include "core/RunRequest.h"
#include "net/URLSource2.h"
#include <unordered_map>
#include <vector>

class WindowHooks;
class CDownRecord; // download/DownRecord.h

// One album.
struct ST_PERLISTRECORD {
    std::u16string strName;       // unique within the list; folder and list-file names; escape ?1
    std::u16string strAlbumUrl;   // album page (Instagram: the profile page)
    std::u16string strCoverUrl;   // cover picture, the thumbnail in preview mode
    std::u16string strCreateTime; // creation time as text (album-folder escape ?5, site 0 only)
    std::u16string strSpare;      // carried along, read by nothing
    int32_t nPicCount = -1;       // pictures in the album, -1 = unknown ("未知")
    int32_t nAttrib = 0;          // 0x1 password, 0x2 private, 0x4 friends only
    int32_t nScore = 0;           // score ordering key; escape ?4
    int32_t nValue = 0;           // escape ?5
    int32_t nIndex = 0;           // position when added; survives reorderings; escapes ?3 ?9
    int32_t nImage = -1;          // thumbnail in the grid's image list, -1 = none yet
};

// Access-attribute bits of nAttrib.
inline constexpr int32_t ALBUM_ATTR_PASSWORD = 0x1;
inline constexpr int32_t ALBUM_ATTR_PRIVATE = 0x2;
inline constexpr int32_t ALBUM_ATTR_FRIENDS = 0x4;

// The album list; owns its records. Grid cells carry positions in vecAlbums, so whoever
// reorders vecAlbums rebuilds the grid afterwards.
struct ST_ALBUMLIST {
    std::vector<std::unique_ptr<ST_PERLISTRECORD>> vecAlbums;
    int32_t nSelected = 0; // albums chosen for the current download run; escape ?6

    ST_ALBUMLIST() = default;
    ST_ALBUMLIST(const ST_ALBUMLIST&) = delete;
    ST_ALBUMLIST& operator=(const ST_ALBUMLIST&) = delete;
    ~ST_ALBUMLIST() { ClearAlbums(); }

    // Adds a copy of src: name cleaned into a valid folder name (time stamp when nothing is
    // left), made unique with " (1)", " (2)", ... (exact, case-sensitive); nIndex = position,
    // nImage = -1. Returns the new number of albums (the new album is at that number - 1).
    int AddAlbum(const ST_PERLISTRECORD& src);
    // 0 when an album with exactly this name exists, -1 otherwise.
    int FindAlbumName(const std::u16string& strName) const;
    // Destroys every record, last first.
    void ClearAlbums();
    // The record at nPos of vecAlbums, or nullptr when nPos is out of range.
    ST_PERLISTRECORD* GetAlbum(int nPos) const;
    int Count() const { return static_cast<int>(vecAlbums.size()); }
};

// The picture job of the album being processed. Entry i of the three arrays is picture i + 1.
struct ST_DOWNJOB {
    // Picture addresses; an entry may hold "primary\r\nalternate".
    std::vector<std::u16string> arrUrl;
    // File names relative to strFolder.
    std::vector<std::u16string> arrName;
    // Extra request headers per picture, CR LF separated (may be empty).
    std::vector<std::u16string> arrHeader;
    // Folder of this album's pictures, always ending in '/'.
    std::u16string strFolder;
    // Receives the progress text and the completion notice. Set once at start-up.
    WindowHooks* hNotifyWnd = nullptr;
    // Kept by the naming step beside arrName so that a name lookup costs constant time:
    // the name with ASCII letters folded to lower case -> its first index in arrName.
    std::unordered_map<std::u16string, int> mapNameIndex;
    // For each name that needed a counter: the highest counter taken so far. Every counter below
    // it is taken too (entries are never removed while the album is named), so the next search
    // starts after it; without this, an album of many equal captions would rescan 1, 2, 3, ...
    // Keyed by the ASCII-lowercased name and extension, as the name comparison ignores that case.
    std::unordered_map<std::u16string, uint32_t> mapCounter;
    // Beside arrUrl: 1 when the download record shows the picture already on disk under
    // arrName (it is not fetched again), else 0.
    std::vector<uint8_t> arrAlready;
    // Beside arrUrl: the post each picture comes from (empty records where the adapter knew none).
    std::vector<ST_POSTINFO> arrPost;
    // The post-metadata options for this album, taken with the naming rules at its first picture.
    ST_METASET meta;
    // The extension fix is on for this album: a picture is put in place under the extension its
    // first bytes call for, so that a body already there under that name is found identical.
    bool bFixExt = false;
    // The album is a whole profile's listing: only then is the marker of the last download read
    // (where "skip downloaded" stops) and moved. A post, a tab, stories or a highlight saved into
    // the same folder neither stops at it nor moves it. Set by the controller per album.
    bool bMarker = true;

    // ---- outcome of the album being processed ----
    int32_t nAlbum = -1;                    // its position in the album list
    EListEnd eListEnd = EListEnd::Complete; // how its enumeration ended
    int32_t nListStatus = 0;                // HTTP status behind eListEnd, 0 = none
    std::atomic<uint32_t> nSaved{0};        // saved in this run
    std::atomic<uint32_t> nAlready{0};      // on disk from an earlier run
    std::atomic<uint32_t> nFailed{0};       // failed (in the job or dropped while listing)
    std::atomic<uint32_t> nSkipped{0};      // outside the size limits: the user's choice
    std::atomic<uint8_t> byAbort{0};        // an EFailReason that ends the album at once

    // ---- run state of the engine; Reset leaves it alone ----
    // The download record of the album folder (RecordOf in download/DownRecord.h makes it on
    // first use, on the download thread or a manager it waits for).
    std::shared_ptr<CDownRecord> pRecord;
    // The run's overrides (ST_RUNREQUEST::over), set by the download thread when the run starts:
    // the naming step lays them over the settings it takes at an album's first picture.
    ST_RUNOVERRIDES over;
    // Pause after every body read of the run's transfers, ms (the INI's value or the run's).
    std::atomic<uint32_t> dwReadPauseMs{NET_DEFAULT_READ_PAUSE_MS};
    // The last save or album folder refused as another user's (said once, not for every picture).
    std::u16string strRefusedFolder;
    // The largest file one picture may be, bytes (the INI's value; 0 = no cap).
    std::atomic<uint64_t> qwMaxFileBytes{URL_DEFAULT_SAVE_CAP};
    std::atomic<bool> bStopDownload{false}; // stop request; cleared when a manager starts
    std::atomic<bool> bDownloading{false};  // true while an album's manager runs
    std::atomic<int32_t> nFinished{0};      // workers of the current album that have ended
    // Copy of the site's download parameters, taken at the start of each album (the thread count
    // goes to the manager as its argument).
    std::atomic<uint32_t> dwMinSizeK{0};
    std::atomic<uint32_t> dwMaxSizeK{0};
    std::atomic<uint32_t> dwTimeoutSec{30};
    // Transient failures of a picture (time-out, reset, 429, 5xx) get this many more tries, the
    // first after dwRetryWaitMs, each later one after twice the wait before it.
    std::atomic<uint32_t> dwRetries{3};
    std::atomic<uint32_t> dwRetryWaitMs{1000};

    // Empties the arrays, the name index and the outcome; the folder becomes strBaseFolder.
    void Reset(const std::u16string& strBaseFolder)
    {
        arrUrl.clear();
        arrName.clear();
        arrHeader.clear();
        arrAlready.clear();
        arrPost.clear();
        mapNameIndex.clear();
        mapCounter.clear();
        strFolder = strBaseFolder;
        nAlbum = -1;
        eListEnd = EListEnd::Complete;
        nListStatus = 0;
        nSaved = 0;
        nAlready = 0;
        nFailed = 0;
        nSkipped = 0;
        byAbort = 0;
        bFixExt = false;
        bMarker = true;
    }
    // True when the album's run can count as complete: everything listed, nothing failed. A
    // skipped picture is not on disk either, so a later run must still reach it.
    bool Complete() const
    {
        return nFailed.load() == 0 && nSkipped.load() == 0 && byAbort.load() == 0 &&
               (eListEnd == EListEnd::Complete || eListEnd == EListEnd::StoppedByMarker);
    }
    int Count() const { return static_cast<int>(arrUrl.size()); }
};
