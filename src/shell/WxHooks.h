// CWxHooks: the main window's side of the core's window hooks.
//
// Every hook may be called from any thread. Work for the window is run on the UI thread
// (CallAfter); a hook that returns something, and every album-row hook (so the album list a
// worker is filling is never read by two threads at once), waits until the UI thread has run it. Called on
// the UI thread itself, a hook runs at once. The UI thread never waits for a worker.
//
// Questions (message boxes) from workers go through one queue, so two modal boxes never stack.
// Status line 2 texts are coalesced: the latest text wins and is shown on the next timer tick.
//
// The object lives as long as the process: the window calls Detach() when it goes, after which
// every hook is dropped (questions answered IDNO, reads answered empty) and nothing touches the
// window again.
#pragma once

#include "core/WindowHooks.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CVelloriaDlg;

class CWxHooks : public WindowHooks {
  public:
    explicit CWxHooks(CVelloriaDlg* pDlg);

    // The window is going: drop every later hook, answer waiting questions IDNO.
    void Detach();
    bool IsAttached() const { return m_bAlive.load(); }
    // The window is closing: every question from now on is answered IDNO without being shown,
    // while the other hooks keep working until Detach.
    void AnswerNoFromNowOn() { m_bAnswerNo = true; }

    // Runs fn on the UI thread and waits for it (at once when called there). False when the
    // window was gone before fn could run (fn then did not run).
    bool RunOnUi(const std::function<void(CVelloriaDlg&)>& fn);
    // Runs fn on the UI thread later; dropped when the window is gone by then.
    void PostToUi(std::function<void(CVelloriaDlg&)> fn);

    // Shows a message box on the UI thread (the window's own questions use it too) and returns
    // IDOK, IDYES, IDNO or IDCANCEL.
    int ShowBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle);
    // Tests answer the boxes themselves (UI thread); unset, a real modal box is shown.
    std::function<int(const std::u16string& strText, const std::u16string& strCaption, int nStyle)>
        m_fnShowBox;

    void BeginListUI() override;
    void EndListUI() override;
    void BeginDownloadUI() override;
    void EndDownloadUI() override;
    // The window builds its own request from its folder box and the ticked albums.
    void RunDownloadCommand(const ST_RUNREQUEST& listing) override;

    void AddAlbumRow(int nAlbumPos) override;
    void FitRowHeights() override;
    void RedrawGrid() override;
    void SelectEverything() override;

    void ShowStatus(EStatus eWhere, const std::u16string& strText) override;
    void ResetHistory(EHistory eList) override;
    void AddHistoryEntry(EHistory eList, const std::u16string& strText) override;

    int MessageBox(const std::u16string& strText, const std::u16string& strCaption = u"",
                   int nStyle = MB_OK) override;

    void OpenFolder(const std::u16string& strPath) override;
    void DownNotify(uint32_t nElapsedSec, uint32_t nTotal) override;

    // Counts the pictures of the current download run that were saved and that failed (not
    // those a stop left untried) and keeps the first listing that ended short of its album (an
    // early end, a profile the service does not know, no connection, a login wall, no browser);
    // EndDownloadUI shows them. The end of an album's listing also shows the album's count in
    // its grid row (posted to the UI thread). Any thread, several at once; nothing is posted per
    // picture.
    void OnDownEvent(const ST_DOWNEVENT& ev) override;
    uint32_t FailedPictures() const { return m_nFailedPictures.load(); }
    // The run's progress for the window's bar: pictures queued (found, less those a stop left
    // untried) and finished (saved, found on disk, failed or skipped), bytes fetched, and the
    // steady-clock time in ms of the first picture found (0: none yet).
    struct ST_PROGRESS {
        uint32_t nTotal = 0, nDone = 0;
        uint64_t qwBytes = 0;
        int64_t nFirstMs = 0;
    };
    ST_PROGRESS Progress() const;
    // The text of a collect in progress: "正在收集… 已收集N张", with "/M" when the profile's
    // count is known (M < 0: not known).
    static std::u16string CollectText(uint32_t nCollected, int32_t nStated);
    // Pictures of the current run that are on disk (saved now or found there from before).
    uint32_t SavedPictures() const { return m_nSavedPictures.load(); }

    // The save folder the window's download starts with (never removed, even when empty).
    void SetBaseFolder(const std::u16string& strFolder);

  private:
    struct Question;
    void CountProgress(const ST_DOWNEVENT& ev);
    void AskNext(); // UI thread: shows the next queued question when none is showing
    void FlushStatus2();

    CVelloriaDlg* const m_pDlg;
    std::atomic<bool> m_bAlive{true};
    std::atomic<bool> m_bAnswerNo{false};
    // Failed pictures since the last BeginDownloadUI.
    std::atomic<uint32_t> m_nFailedPictures{0};
    std::atomic<uint32_t> m_nSavedPictures{0};
    // The EListEnd of the first listing since then that ended short; Complete (0) = none.
    std::atomic<uint8_t> m_byListProblem{0};
    std::atomic<uint32_t> m_nWaitSec{0}; // the wait a rate limit asked for
    std::atomic<uint32_t> m_nQueued{0}, m_nDone{0};
    std::atomic<uint64_t> m_qwBytes{0};
    std::atomic<int64_t> m_nFirstMs{0};
    std::atomic<int32_t> m_nStated{-1};  // the collected profile's stated count (-1: not known)
    std::atomic<bool> m_bCollectShown{false}; // status line 1 shows a collect's count

    std::mutex m_mtx;
    std::u16string m_strStatus2;
    std::u16string m_strRunText;
    std::u16string m_strBaseFolder;    // ends in '/'
    std::u16string m_strStartedFolder; // the album folder the last AlbumStarted named // status line 1 as the run set it, shown again after a collect
    bool m_bStatus2Pending = false;
    std::deque<Question*> m_Questions;
    bool m_bAsking = false;
};
