// The terminal as the program's window: a WindowHooks over stdout/stderr for albumora-cli.
//
// What the user sees comes from the core's typed events (CCliTally counts them): a live
// progress line on a terminal, plain lines otherwise, JSON lines with --json; the window's status
// texts are not shown. Message boxes become lines on stderr. The listing's album rows are
// remembered so that its download takes every one of them. Every hook may be called from any
// thread; one lock keeps the output lines whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliTally.h"
#include "core/RunRequest.h"
#include "core/WindowHooks.h"

class CWorkState;

class CCliHooks : public WindowHooks {
  public:
    CCliHooks(CWorkState& st, const ST_CLIOPTIONS& opt, bool bTerminal);
    ~CCliHooks() override;

    // A new address of the run (nIndex from 0 of nTotal): the grid is emptied.
    void BeginAddress(const std::u16string& strAddress, int nIndex, int nTotal);
    // Closes the address's outcome once its listing and download have ended.
    EAddressOutcome EndAddress();

    // Ctrl-C (or SIGTERM, SIGHUP: nSignal): asks the running download to stop as a second press
    // of "下载" does; before the download has started it keeps it from starting.
    void RequestStop(int nSignal = 0);
    bool StopRequested() const { return m_bStopRequested.load(); }
    // Waits for the download thread, if one was started.
    void JoinDownload();
    // Redraws the live line (elapsed time, speed); called by a ticker.
    void Tick();
    // An error of the command line itself (stderr; also a JSON line with --json).
    void Error(const std::string& strMessage);
    // Leaves the final progress line on screen before the summary.
    void FinishOutput();

    CCliTally& Tally() { return m_tally; }
    int64_t ElapsedSeconds() const;

    // ---- WindowHooks ----
    void BeginListUI() override;
    void EndListUI() override;
    void BeginDownloadUI() override;
    void EndDownloadUI() override;
    // Starts DownAlbumFunc on the download thread with the listing's request (its folder and this
    // run's overrides) for every album row of the listing.
    void RunDownloadCommand(const ST_RUNREQUEST& listing) override;
    void AddAlbumRow(int nAlbumPos) override;
    void FitRowHeights() override {}
    void RedrawGrid() override {}
    void SelectEverything() override;
    void ShowStatus(EStatus, const std::u16string&) override {}
    void ResetHistory(EHistory) override {}
    void AddHistoryEntry(EHistory, const std::u16string&) override {}
    void Notify(ENotice eNotice, const std::u16string& strDetail) override;
    bool Ask(EQuestion eQuestion) override;
    int MessageBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle) override;
    void OpenFolder(const std::u16string& strPath) override;
    void DownNotify(uint32_t, uint32_t) override {}
    void OnDownEvent(const ST_DOWNEVENT& ev) override;

  private:
    // Asks on the terminal, or answers as --yes/--no or the lack of a terminal say; true = yes.
    bool Question(const std::string& strMessage);
    void PrintLineLocked(std::FILE* f, const std::string& strLine);
    void DrawLocked(bool bForce);
    std::string ProgressLineLocked();
    void OutputEventLocked(const ST_DOWNEVENT& ev, const CCliTally::AlbumCounts& counts);
    std::string EventLine(const ST_DOWNEVENT& ev, const CCliTally::AlbumCounts& counts) const;

    CWorkState& m_st;
    const ST_CLIOPTIONS& m_opt;
    const bool m_bLive; // a progress line redrawn in place on the terminal
    const std::chrono::steady_clock::time_point m_tStart = std::chrono::steady_clock::now();
    CCliTally m_tally;

    std::mutex m_mx;
    std::vector<int> m_vecRows;   // album positions of the address's rows, in order
    std::vector<int> m_vecChosen; // the rows SelectEverything ticked
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bDownloadBegan{false};
    std::thread m_Download;
    std::string m_strAddress;
    std::u16string m_strFolder; // of the album being worked on
    int m_nAddress = 0, m_nAddresses = 1;
    int m_nAlbumBase = 0;                // albums of the earlier addresses
    bool m_bListing = false;
    int64_t m_nCollected = -1; // items the browser collected for this address; -1: not collecting
    // Output state.
    bool m_bLiveShown = false;
    std::chrono::steady_clock::time_point m_tLastDraw{};
};
