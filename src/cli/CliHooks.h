// The terminal as the program's window: a WindowHooks over stdout/stderr for albumora-cli.
//
// What the user sees comes from the core's typed events (CCliTally counts them): a live
// progress line on a terminal, plain lines otherwise, JSON lines with --json. The status texts
// the core writes for the window are kept only so the core can read them back. Message boxes
// become lines on stderr; the grid is a list of album rows that are all selected. Every hook may
// be called from any thread; one lock keeps the output lines whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliTally.h"
#include "core/SoftDat.h"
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
    void RunDownloadCommand() override;
    void AddAlbumRow(int nAlbumPos) override;
    void FitRowHeights() override {}
    void RedrawGrid() override {}
    void SelectEverything() override;
    int GetRowCount() override;
    int GetColumnCount() override { return 1; }
    int GetFixedRowCount() override { return 1; }
    int GetFixedColumnCount() override { return 0; }
    int NextSelectedRow(int nAfterRow) override;
    int CellData(int nRow, int nCol) override;
    bool IsCellSelected(int nRow, int nCol) override;
    std::u16string GetControlText(int nId) override;
    void SetControlText(int nId, const std::u16string& strText) override;
    bool IsControlVisible(int) override { return false; }
    int GetComboSelection(int) override { return -1; }
    void ResetEntries(int) override {}
    void AddEntry(int, const std::u16string&) override {}
    int MessageBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle) override;
    void OpenFolder(const std::u16string& strPath) override;
    void DownNotify(uint32_t, uint32_t) override {}
    void OnDownEvent(const ST_DOWNEVENT& ev) override;

  private:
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
    std::map<int, std::u16string> m_Texts;
    struct Row {
        int nAlbum;
        bool bSelected;
    };
    std::vector<Row> m_Rows;
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bDownloadBegan{false};
    std::thread m_Download;
    // The working site's stored records while this run's settings are applied (download thread
    // running); joined and put back by JoinDownload.
    std::optional<std::pair<ST_DOWNPARAM, ST_SITESET>> m_oStored;
    std::string m_strAddress;
    std::u16string m_strFolder; // of the album being worked on
    int m_nAddress = 0, m_nAddresses = 1;
    int m_nAlbumBase = 0;                // albums of the earlier addresses
    std::vector<ST_DOWNEVENT> m_vecHeld; // saved pictures waiting for the album's format pass
    bool m_bListing = false;
    int64_t m_nCollected = -1; // items the browser collected for this address; -1: not collecting
    // Output state.
    bool m_bLiveShown = false;
    std::chrono::steady_clock::time_point m_tLastDraw{};
};
