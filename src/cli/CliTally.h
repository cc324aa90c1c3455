// What a command-line run achieved, counted from the core's typed events only: pictures found,
// saved, already there and failed, how each address's listing ended, and from that the exit
// status. Take() may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/DownEvent.h"

// Exit statuses of albumora-cli.
inline constexpr int kExitDone = 0;          // everything found was saved (or already there)
inline constexpr int kExitSetUp = 1;         // set-up error, unreachable, not found, nothing found
inline constexpr int kExitUsage = 2;         // the command line itself is wrong
inline constexpr int kExitPartial = 3;       // some pictures failed, or a listing ended early
inline constexpr int kExitInterrupted = 130; // 128 + SIGINT; SIGTERM gives 143, SIGHUP 129

// How one address of the run ended.
enum class EAddressOutcome : uint8_t {
    Complete,        // everything found is on disk (or in the list file)
    Partial,         // failures, an early end of the listing, a disk or permission error
    SetUpError,      // the download could not start (save folder, bad address)
    Unreachable,     // the service could not be reached
    ProfileNotFound, // the profile does not exist
    NotAProfile,     // the address names nothing to enumerate
    NothingFound,    // the listing found nothing and did not say it was complete
};

struct ST_FAILEDPIC {
    std::string strWhere;  // album folder + file name, or the address when there is no file
    std::string strSlug;   // the reason's stable name ("timeout", "http-status", ...)
    std::string strReason; // its text ("timeout", "http 503")
    int nHttpStatus = 0;
};

class CCliTally {
  public:
    using Clock = std::chrono::steady_clock;

    // The failed pictures the summary names one by one.
    static constexpr size_t kListedFailures = 20;

    struct Progress {
        uint32_t nFound = 0; // found in the album being worked on
        uint32_t nSaved = 0; // of those: saved now (album being worked on)
        uint32_t nAlready = 0;
        uint32_t nFailed = 0;
        uint32_t nSkipped = 0;   // outside the size limits: the user's choice, not a failure
        uint32_t nFailedRun = 0; // failures of the whole run so far
        uint64_t qwBytes = 0;    // bytes saved in the whole run
        Clock::time_point tFirstByte{};
        Clock::time_point tListed{}; // when the album's pictures began to download (last found)
        std::string strAlbum;
    };

    struct Totals {
        int nAddresses = 0, nAlbums = 0;
        uint32_t nFound = 0, nSaved = 0, nAlready = 0, nFailed = 0;
        uint32_t nSkipped = 0;  // outside the size limits
        uint32_t nNotTried = 0; // never fetched: a stop, "no" to the question, a full disk
        uint64_t qwBytes = 0;
        bool bListOnly = false;
        std::vector<std::string> vecFolders;   // album folders, in order
        std::vector<std::string> vecListFiles; // --list-only files written
        std::vector<ST_FAILEDPIC> vecFailures; // the first kListedFailures
        uint32_t nUnlistedFailures = 0;        // failed pictures not in vecFailures
        std::vector<std::string> vecProblems;  // one line per address or album that did not end well
        std::vector<EAddressOutcome> vecOutcomes;
    };

    void BeginAddress(const std::string& strAddress);
    // bDownloadBegan: the save folder was made and albums were taken in hand.
    EAddressOutcome EndAddress(bool bDownloadBegan, int nAlbums);
    void Take(const ST_DOWNEVENT& ev);

    Progress GetProgress();
    Totals GetTotals();

    // From every address's outcome; a run stopped by a signal ends with 128 + its number.
    static int ExitStatus(const std::vector<EAddressOutcome>& vecOutcomes, int nStopSignal);

    // An AlbumFinished event's pictures by what became of them, from the events of the album
    // before it (call before Take of that event).
    struct AlbumCounts {
        uint32_t nFailed = 0, nSkipped = 0, nNotTried = 0;
    };
    AlbumCounts CountAlbum(const ST_DOWNEVENT& ev);

  private:
    void AddFailureLocked(ST_FAILEDPIC failure);
    AlbumCounts CountAlbumLocked(const ST_DOWNEVENT& ev) const;
    void NewAlbumLocked(std::string strAlbum);

    std::mutex m_mx;
    Progress m_prog;
    Totals m_tot;
    std::string m_strAddress;
    std::u16string m_strFolder; // of the album being worked on
    // The address being worked on.
    bool m_bListEndSeen = false;
    ST_DOWNEVENT m_evWorstEnd; // the worst ListingEnded (eListEnd Complete while none)
    bool m_bAlbumTrouble = false;
    uint32_t m_nFoundAddress = 0;
    uint32_t m_nOnDiskAddress = 0; // pictures of the address saved now or already there
    // The album being worked on, up to its AlbumFinished: failed and skipped pictures, and the
    // events of pictures of its job (not tried = what neither these nor saves account for).
    AlbumCounts m_album;
    uint32_t m_nAlbumPictureEvents = 0;
};
