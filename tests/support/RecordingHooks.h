// A WindowHooks for tests: records every call, keeps the texts shown and the history entries
// under the ids of the window's controls they go to, keeps the album rows and which of them are
// ticked, and answers message boxes from a script. Thread-safe: workers may call it while the
// test inspects it or waits for a call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/RunRequest.h"
#include "core/WindowHooks.h"
#include "core/WorkState.h"
#include "shell/ControlIds.h"

class RecordingHooks : public WindowHooks {
  public:
    struct Call {
        std::string strName;    // hook name, e.g. "SetControlText"
        int nId = 0;            // control id, row, album position, elapsed seconds ...
        int nArg = 0;           // column, style, total ...
        std::u16string strText; // text argument
        std::u16string strCaption;
    };

    // With a state attached, Begin/End hooks set its list and download states as the window does.
    explicit RecordingHooks(CWorkState* pState = nullptr) : m_pState(pState) {}
    void Attach(CWorkState* pState)
    {
        std::lock_guard lk(m_mx);
        m_pState = pState;
    }

    // ---- scripting ----
    // Answers for the next message boxes, in order; afterwards the default answer.
    void QueueAnswer(int nAnswer)
    {
        std::lock_guard lk(m_mx);
        m_Answers.push_back(nAnswer);
    }
    void SetDefaultAnswer(int nAnswer)
    {
        std::lock_guard lk(m_mx);
        m_nDefaultAnswer = nAnswer;
    }
    // Called (outside the lock, on the caller's thread) by RunDownloadCommand, with the listing's
    // request for the ticked rows, as a front end builds it.
    void OnRunDownload(std::function<void(const ST_RUNREQUEST&)> fn)
    {
        std::lock_guard lk(m_mx);
        m_fnRunDownload = std::move(fn);
    }

    // An empty album list, as the window shows before a new listing.
    void ClearRows()
    {
        std::lock_guard lk(m_mx);
        m_Rows.clear();
    }

    // ---- inspection ----
    std::vector<Call> Calls() const
    {
        std::lock_guard lk(m_mx);
        return m_Calls;
    }
    std::vector<Call> CallsNamed(const std::string& strName) const
    {
        std::lock_guard lk(m_mx);
        std::vector<Call> v;
        for (const auto& c : m_Calls)
            if (c.strName == strName)
                v.push_back(c);
        return v;
    }
    int Count(const std::string& strName) const { return static_cast<int>(CallsNamed(strName).size()); }
    // Every text set into control nId, in order.
    std::vector<std::u16string> TextsSet(int nId) const
    {
        std::vector<std::u16string> v;
        for (const auto& c : CallsNamed("SetControlText"))
            if (c.nId == nId)
                v.push_back(c.strText);
        return v;
    }
    std::u16string Text(int nId) const
    {
        std::lock_guard lk(m_mx);
        auto it = m_Texts.find(nId);
        return it == m_Texts.end() ? std::u16string() : it->second;
    }
    // The album positions of the ticked rows, in row order.
    std::vector<int> ChosenAlbums() const
    {
        std::lock_guard lk(m_mx);
        std::vector<int> v;
        for (const Row& r : m_Rows)
            if (r.bSelected)
                v.push_back(r.nAlbum);
        return v;
    }
    // Entries of a history combo after ResetEntries/AddEntry.
    std::vector<std::u16string> Entries(int nComboId) const
    {
        std::lock_guard lk(m_mx);
        auto it = m_Entries.find(nComboId);
        return it == m_Entries.end() ? std::vector<std::u16string>() : it->second;
    }
    // Waits until the hook has been called at least nCount times; false after the time limit.
    bool WaitFor(const std::string& strName, int nCount = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        std::unique_lock lk(m_mx);
        return m_cv.wait_for(lk, limit, [&] {
            int n = 0;
            for (const auto& c : m_Calls)
                n += c.strName == strName;
            return n >= nCount;
        });
    }

    // ---- WindowHooks ----
    void BeginListUI() override { SetState(&CWorkState::m_byListState, 1, "BeginListUI"); }
    void EndListUI() override { SetState(&CWorkState::m_byListState, 0, "EndListUI"); }
    void BeginDownloadUI() override { SetState(&CWorkState::m_byDownState, 1, "BeginDownloadUI"); }
    void EndDownloadUI() override { SetState(&CWorkState::m_byDownState, 0, "EndDownloadUI"); }
    void RunDownloadCommand(const ST_RUNREQUEST& listing) override
    {
        std::function<void(const ST_RUNREQUEST&)> fn;
        ST_RUNREQUEST req = listing;
        {
            std::lock_guard lk(m_mx);
            fn = m_fnRunDownload;
        }
        req.vecAlbums = ChosenAlbums();
        Record("RunDownloadCommand");
        if (fn)
            fn(req);
    }
    void AddAlbumRow(int nAlbumPos) override
    {
        {
            std::lock_guard lk(m_mx);
            m_Rows.push_back({nAlbumPos, false});
        }
        Record("AddAlbumRow", nAlbumPos);
    }
    void FitRowHeights() override { Record("FitRowHeights"); }
    void RedrawGrid() override { Record("RedrawGrid"); }
    void SelectEverything() override
    {
        {
            std::lock_guard lk(m_mx);
            for (Row& r : m_Rows)
                r.bSelected = true;
        }
        Record("SelectEverything");
    }
    // Recorded as the window's control texts, under the id of the control that shows them.
    void ShowStatus(EStatus eWhere, const std::u16string& strText) override
    {
        const int nId = eWhere == EStatus::Run         ? IDC_STATUS1
                        : eWhere == EStatus::ListTitle ? IDC_ALBUM_GROUP
                                                       : IDC_STATUS2;
        {
            std::lock_guard lk(m_mx);
            m_Texts[nId] = strText;
        }
        Record("SetControlText", nId, 0, strText);
    }
    void ResetHistory(EHistory eList) override
    {
        const int nComboId = ComboOf(eList);
        {
            std::lock_guard lk(m_mx);
            m_Entries[nComboId].clear();
        }
        Record("ResetEntries", nComboId);
    }
    void AddHistoryEntry(EHistory eList, const std::u16string& strText) override
    {
        const int nComboId = ComboOf(eList);
        {
            std::lock_guard lk(m_mx);
            m_Entries[nComboId].push_back(strText);
        }
        Record("AddEntry", nComboId, 0, strText);
    }
    int MessageBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle) override
    {
        int nAnswer;
        {
            std::lock_guard lk(m_mx);
            if (!m_Answers.empty()) {
                nAnswer = m_Answers.front();
                m_Answers.pop_front();
            } else {
                nAnswer = m_nDefaultAnswer;
            }
        }
        Record("MessageBox", nAnswer, nStyle, strText, strCaption);
        return nAnswer;
    }
    void OpenFolder(const std::u16string& strPath) override { Record("OpenFolder", 0, 0, strPath); }
    void DownNotify(uint32_t nElapsedSec, uint32_t nTotal) override
    {
        Record("DownNotify", static_cast<int>(nElapsedSec), static_cast<int>(nTotal));
    }

  private:
    struct Row {
        int nAlbum = 0;
        bool bSelected = false;
    };
    static int ComboOf(EHistory eList) { return eList == EHistory::Address ? IDC_URL_BOX : IDC_PATH_BOX; }

    void Record(std::string strName, int nId = 0, int nArg = 0, std::u16string strText = {},
                std::u16string strCaption = {})
    {
        Call c{std::move(strName), nId, nArg, std::move(strText), std::move(strCaption)};
        {
            std::lock_guard lk(m_mx);
            m_Calls.push_back(std::move(c));
        }
        m_cv.notify_all();
    }
    void SetState(std::atomic<uint8_t> CWorkState::*member, uint8_t value, const char* name)
    {
        CWorkState* p;
        {
            std::lock_guard lk(m_mx);
            p = m_pState;
        }
        if (p)
            (p->*member).store(value);
        Record(name);
    }
    mutable std::mutex m_mx;
    mutable std::condition_variable m_cv;
    CWorkState* m_pState = nullptr;
    std::vector<Call> m_Calls;
    std::deque<int> m_Answers;
    int m_nDefaultAnswer = IDOK;
    std::map<int, std::u16string> m_Texts;
    std::map<int, std::vector<std::u16string>> m_Entries;
    std::function<void(const ST_RUNREQUEST&)> m_fnRunDownload;
    std::vector<Row> m_Rows;
};
